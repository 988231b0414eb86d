import core.v1.inner.models
