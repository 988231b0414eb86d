package metric

type Meter interface{}
