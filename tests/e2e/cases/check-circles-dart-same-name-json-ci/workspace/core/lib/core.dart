import 'package:shared/shared.dart';

class Core {}
