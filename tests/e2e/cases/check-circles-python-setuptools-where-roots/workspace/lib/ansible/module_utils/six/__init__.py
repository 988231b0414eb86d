from ansible.utils import helpers
