import 'package:app/src/a.dart';
