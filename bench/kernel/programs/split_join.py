def run():
    words = []
    for i in range(500000): words.append("w" + str(i % 1000))
    text = " ".join(words)
    total = 0
    for round in range(4):
        parts = text.split(" ")
        text = " ".join(parts)
        total += len(parts) + len(text)
    return total
print(run())
