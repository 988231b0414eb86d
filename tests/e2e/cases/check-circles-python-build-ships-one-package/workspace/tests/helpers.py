from tests.fixtures import *


def make():
    pass
