package m

import "example.com/m/b"

func Run() { b.F() }
