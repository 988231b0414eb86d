package y

import "myapp/d/x"

var Y = 1
