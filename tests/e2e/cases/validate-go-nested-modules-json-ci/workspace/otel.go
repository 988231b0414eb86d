package otel

import "example.com/otel/metric"

var _ metric.Meter
