# Shadows the standard library's logging at the root.
LEVEL = 1
