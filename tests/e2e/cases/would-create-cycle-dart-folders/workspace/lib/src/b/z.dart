import '../c/w.dart';

void z() => w();
