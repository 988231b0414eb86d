from app.sub.b import B
import app.sub.deep.c

A = 1
