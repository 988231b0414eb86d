package api

import "example.com/api/types/wire"

// Name names the API.
const Name = "api"

var _ = wire.Encode
