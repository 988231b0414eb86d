import decimal


class Invoice:
    fee = decimal.Decimal("0.5")
