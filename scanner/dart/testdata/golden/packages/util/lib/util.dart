part 'src/helpers.dart';

int util() => helper();
