package cart

import (
	"example.com/api/wire"
	"example.com/shop/money"
)

func Total() string { return wire.Encode(money.Add(1, 2)) }
