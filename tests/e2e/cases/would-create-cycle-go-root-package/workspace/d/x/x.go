package x

import "myapp"
