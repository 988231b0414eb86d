import core.v1.service
