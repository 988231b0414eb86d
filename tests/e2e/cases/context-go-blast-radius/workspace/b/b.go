package b

import "example.com/m/c"

var B = c.C
