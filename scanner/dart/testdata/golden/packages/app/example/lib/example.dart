import 'package:app/src/c.dart';

final example = C();
