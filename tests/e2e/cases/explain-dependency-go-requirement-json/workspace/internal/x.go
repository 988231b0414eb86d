package internal

const X = 1
