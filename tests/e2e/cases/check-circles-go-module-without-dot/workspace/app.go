package myapp

import "myapp/a"

var _ = a.A
