import '../x.dart';
import 'lib/a.dart';

void main() => run();
