package money

func Add(a, b int) int { return a + b }
