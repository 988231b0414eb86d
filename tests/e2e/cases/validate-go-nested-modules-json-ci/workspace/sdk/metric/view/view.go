package view

type View struct{}
