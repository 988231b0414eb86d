package wire

import (
	"fmt"

	"example.com/shop/cart"
)

func Encode(v int) string { return fmt.Sprint(v) }

func Checkout() string { return cart.Total() }
