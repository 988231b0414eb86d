package d

import "myapp/d/y"

var _ = y.Y
