class B {
  int get size => 1;
}
