package model

import (
	"testing"

	"example.com/shop"
)

func TestItem(t *testing.T) { _ = shop.Version }
