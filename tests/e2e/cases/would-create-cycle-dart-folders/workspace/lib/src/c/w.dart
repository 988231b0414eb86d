void w() {}
