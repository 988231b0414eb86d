from setuptools import setup

setup(
    name='example-tasks',
    version='1.0',
)
