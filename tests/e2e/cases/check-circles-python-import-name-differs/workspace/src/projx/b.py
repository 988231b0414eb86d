import projx.a


def helper():
    return projx.a
