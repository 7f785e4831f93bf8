def run():
    h = {}
    for i in range(1000000): h["k" + str(i)] = i
    total = 0
    for i in range(1000000): total += h["k" + str(i)]
    return total + len(h)
print(run())
