import 'package:app/src/c.dart';

void generate(C c) {}
