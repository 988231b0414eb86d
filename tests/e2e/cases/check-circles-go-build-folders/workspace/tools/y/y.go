package y

import "example.com/app/build/x"
