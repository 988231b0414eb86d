from shop import payments, VERSION_NAME


def checkout(cart):
    return payments.charge(cart)
