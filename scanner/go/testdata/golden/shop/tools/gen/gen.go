package gen

import "example.com/shop/internal/model"

var _ = model.Item{}
