def MakeCounter():
    n = 0
    def count():
        nonlocal n
        n += 1
        return n
    return count
def run():
    counter = MakeCounter()
    last = 0
    for i in range(5000000): last = counter()
    items = []
    for i in range(1000000): items.append(i)
    kept = list(filter(lambda x: x % 3 == 0, map(lambda x: x * 2, items)))
    return last + len(kept)
print(run())
