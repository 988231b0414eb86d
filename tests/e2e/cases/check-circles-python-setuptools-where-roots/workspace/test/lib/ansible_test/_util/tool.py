from ansible_test._internal.util import run
