"""Serializers: a module the views import by name from their package."""
from ..core import db
