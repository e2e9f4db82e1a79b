#!/usr/bin/env python3
"""Writes the committed seed corpora: one seed per entry point and mode (and,
for the rate routine, a few reaction types), with random bytes for the rest."""
import os
import random

here = os.path.dirname(os.path.abspath(__file__))
random.seed(1)


def w2(v):
    return bytes([(v >> 8) & 255, v & 255])


def write(target, name, body):
    os.makedirs(os.path.join(here, "corpus", target), exist_ok=True)
    with open(os.path.join(here, "corpus", target, name), "wb") as f:
        f.write(body)


for entry in range(4):
    for mode in range(12):
        for t in ([1, 2, 5, 8, 11] if entry == 0 else [1]):
            body = bytes([random.randrange(2)]) + w2(entry) + w2(mode) + w2(t + 1)
            body += bytes([0xFF, 0, 0, 0xFF]) + w2(random.randrange(11)) + w2(random.randrange(11))
            body += bytes(random.randrange(256) for _ in range(600))
            write("kinetics", f"seed-{entry}-{mode}-{t}", body)

for model in range(8):
    for mode in range(8):
        body = w2(model) + w2(4) + bytes(random.randrange(256) for _ in range(40))
        body += bytes(random.choice([9, 10, 11, 12, 13, 14, 15, 0, 7]) for _ in range(900))
        write("calculators", f"seed-{model}-{mode}", body)
