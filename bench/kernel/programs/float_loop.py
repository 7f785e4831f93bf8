def update():
    x = 0.0
    y = 1.0
    for i in range(5000000):
        x = x * 0.999 + y
        y = y * 0.5 + 0.75
    return x + y
print(int(update() * 1000))
