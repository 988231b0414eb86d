# -*- coding: latin-1 -*-
from setuptools import setup

setup(
    name="SetupPyLatin1",
    author="Jérôme",
)
