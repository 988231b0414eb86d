module example.com/otel/metric

go 1.22
