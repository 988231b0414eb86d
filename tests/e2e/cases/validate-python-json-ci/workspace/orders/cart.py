from . import money
from billing.invoice import Invoice


def total(items):
    return money.add(sum(items), Invoice.fee)
