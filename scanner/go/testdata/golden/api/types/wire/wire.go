package wire

import "fmt"

// Encode writes a value for the wire.
func Encode(v any) string { return fmt.Sprint(v) }
