from ansible_test._internal import util
