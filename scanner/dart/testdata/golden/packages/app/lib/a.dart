library app;

import '../tool/gen.dart';
import 'package:app/src/c.dart';
import 'src/c.dart';

void run() => generate(C());
