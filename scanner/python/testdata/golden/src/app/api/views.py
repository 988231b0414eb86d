"""Views of the app.

Docstring lines count as code.
"""
from __future__ import annotations

import os.path
import logging
import requests
import app.core.db
from app import models
from . import serializers, schemas as sc
from .models import User
from ..core import db
import manage
import scripts.run
from importlib import import_module as load_module

# Comments and blank lines do not count.


def plugin(name):
    if name == "alpha":
        return load_module("plugins.alpha")
    return load_module(f"plugins.{name}")


import app.core.db
