def test_a():
    import app.a
