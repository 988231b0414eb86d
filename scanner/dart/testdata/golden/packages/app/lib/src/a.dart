import 'dart:async';
import 'b.dart';
import 'package:util/util.dart';
import 'package:meta/meta.dart';
import 'stub.dart'
    if (dart.library.io) 'io.dart';
import 'b.dart' as again;
export
    'package:app/src/c.dart'
    show C;

part 'a.g.dart';

@immutable
class A {
  final Future<int> value = Future.value(B().size + util());
}
