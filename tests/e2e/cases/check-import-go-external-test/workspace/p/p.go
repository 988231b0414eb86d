package p

func P() {}
