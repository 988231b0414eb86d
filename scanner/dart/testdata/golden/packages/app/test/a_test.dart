import 'package:app/src/a.dart';
import 'package:test/test.dart';

void main() => test('a', () => A());
