package main

import (
	"fmt"
	"os/exec"

	"example.com/shop/internal/db"
)

func main() {
	fmt.Println(db.Open(), exec.Command("true"))
}
