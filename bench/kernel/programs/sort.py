from functools import cmp_to_key
def run():
    items = []
    x = 12345
    for i in range(300000):
        x = (x * 1103515245 + 12345) % 2147483648
        items.append(x)
    items.sort(key=cmp_to_key(lambda a, b: a - b))
    return items[0] + items[150000] + items[299999]
print(run())
