from .charge import charge
