package db

import (
	"database/sql"

	m "example.com/shop/internal/model"
)

import "example.com/shop/internal/model"

// Open opens the store.
func Open() *sql.DB {
	_ = m.Item{}
	_ = model.Item{}
	return nil
}
