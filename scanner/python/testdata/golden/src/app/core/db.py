import sqlalchemy
from typing import Any


class Session:
    engine: Any = None
