package x

import "example.com/app/tools/y"
