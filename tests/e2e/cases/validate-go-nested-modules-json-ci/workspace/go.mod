module example.com/otel

go 1.22
