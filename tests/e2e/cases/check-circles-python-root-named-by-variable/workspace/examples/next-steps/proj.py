from tasks import exceptions
