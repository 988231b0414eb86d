from .. import cart


def charge(order):
    return cart.checkout
