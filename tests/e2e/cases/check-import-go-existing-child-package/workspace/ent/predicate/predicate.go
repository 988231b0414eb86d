package predicate

import "example.com/app/ent/sql"

type User func(*sql.Selector)
