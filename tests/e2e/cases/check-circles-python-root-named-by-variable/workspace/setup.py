import os

NAME = "tasks"

setup(
    name=NAME,
    packages=["tasks", "tasks.utils"],
)
