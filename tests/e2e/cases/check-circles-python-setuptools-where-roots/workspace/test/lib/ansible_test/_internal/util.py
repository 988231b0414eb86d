from .._util import tool
