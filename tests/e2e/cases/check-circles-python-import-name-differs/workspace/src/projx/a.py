from projx.b import helper


def run():
    return helper()
