package q

import "example.com/m/p"

func Q() { p.P() }
