from tests.helpers import make
