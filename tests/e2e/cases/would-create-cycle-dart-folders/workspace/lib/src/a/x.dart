import '../b/y.dart';

void x() => y();
