from app.sub.a import A

B = 1
