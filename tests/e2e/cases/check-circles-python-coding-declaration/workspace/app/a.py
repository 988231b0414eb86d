# -*- coding: latin-1 -*-
from app import b

GREETING = "grüße"
