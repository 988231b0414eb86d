package metric

import "example.com/otel/metric/instrument"

var _ instrument.Int64
