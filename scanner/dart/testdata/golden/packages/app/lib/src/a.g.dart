part of 'a.dart';

import 'package:util/never.dart';
