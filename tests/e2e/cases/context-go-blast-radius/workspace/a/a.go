package a

import "example.com/m/b"

var _ = b.B
