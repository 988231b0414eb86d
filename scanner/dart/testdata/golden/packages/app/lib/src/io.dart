import 'dart:io';

String platform() => Platform.operatingSystem;
