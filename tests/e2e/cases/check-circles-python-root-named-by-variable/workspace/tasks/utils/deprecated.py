from tasks import exceptions


def warn(message):
    raise exceptions.TaskError(message)
