import 'package:util/format.dart';
import 'money.dart';

String total() => format(add(1, 2));
