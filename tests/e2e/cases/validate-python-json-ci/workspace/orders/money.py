from .cart import total


def add(a, b):
    return a + b
