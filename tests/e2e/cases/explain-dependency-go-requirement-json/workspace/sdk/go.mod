module corp.io/otel/sdk

go 1.22
