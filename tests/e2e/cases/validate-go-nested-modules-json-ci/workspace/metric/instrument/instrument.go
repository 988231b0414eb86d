package instrument

import "example.com/otel/sdk/metric/view"

var _ view.View
