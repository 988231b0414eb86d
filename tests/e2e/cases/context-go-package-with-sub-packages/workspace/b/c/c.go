package c

import (
	"example.com/m/b"
	"example.com/m/util"
)

func C() { b.F(); util.U() }
