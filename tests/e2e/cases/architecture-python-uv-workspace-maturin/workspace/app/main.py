from app_core import validators


def main():
    return validators.check(1)
