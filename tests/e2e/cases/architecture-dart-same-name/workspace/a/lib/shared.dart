import 'package:core/core.dart';

class A {}
