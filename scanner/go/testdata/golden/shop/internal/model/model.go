package model

type Item struct {
	ID   int
	Name string
}
