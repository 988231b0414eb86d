import sys

from app.api import views

if __name__ == "__main__":
    sys.exit(views.plugin("alpha") is None)
