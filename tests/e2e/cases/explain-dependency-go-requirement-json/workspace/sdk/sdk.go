package sdk

const Y = 2
