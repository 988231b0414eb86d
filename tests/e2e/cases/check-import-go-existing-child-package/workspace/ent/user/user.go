package user

import "example.com/app/ent/predicate"

const Label = "user"

var _ predicate.User
