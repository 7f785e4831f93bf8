def loop():
    s = 0
    for i in range(20000000): s = s + i % 7
    return s
print(loop())
