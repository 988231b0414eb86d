part of '../util.dart';

int helper() => 2;
