"""The app package."""

from .api import views
