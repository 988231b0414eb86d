from tasks.utils.deprecated import warn


class TaskError(Exception):
    pass
