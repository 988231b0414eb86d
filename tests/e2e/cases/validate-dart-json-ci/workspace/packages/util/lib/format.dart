import 'package:app/src/cart.dart';

String format(int value) => '$value';
String checkout() => total();
