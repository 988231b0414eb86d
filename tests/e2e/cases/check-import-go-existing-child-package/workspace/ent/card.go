package ent

import "example.com/app/ent/user"

var _ = user.Label
