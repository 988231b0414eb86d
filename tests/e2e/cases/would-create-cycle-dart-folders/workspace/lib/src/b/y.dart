void y() {}
