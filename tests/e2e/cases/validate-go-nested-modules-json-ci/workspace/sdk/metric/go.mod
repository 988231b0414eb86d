module example.com/otel/sdk/metric

go 1.22

require example.com/otel/metric v1.0.0

replace example.com/otel/metric => ../../metric
