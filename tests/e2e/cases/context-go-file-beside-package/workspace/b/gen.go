//go:build ignore

package main

import "myapp/d"

func main() {}
