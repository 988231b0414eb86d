package p_test

import (
	"testing"

	"example.com/m/p"
)

func TestP(t *testing.T) { p.P() }
