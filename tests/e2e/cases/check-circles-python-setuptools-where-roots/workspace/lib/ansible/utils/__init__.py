from ansible.module_utils.six.moves import collections_abc
