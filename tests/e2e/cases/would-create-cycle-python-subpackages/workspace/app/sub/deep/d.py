import app.sub.deep.c

D = 1
