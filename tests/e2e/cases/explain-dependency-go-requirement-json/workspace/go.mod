module corp.io/otel

go 1.22

require go.opentelemetry.io/auto/sdk v1.0.0
