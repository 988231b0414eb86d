package otel

import "corp.io/otel/internal"

var _ = internal.X
