package util

import "example.com/m/b/c"

func U() { _ = c.C }
