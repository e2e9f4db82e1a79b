"""The diagnosis's Matrix Market file reads as a coordinate matrix whose
every entry lies in range and is finite, with one named row and column per
index in the CSV files beside it.

usage: matrix_market_check.py FILE.mtx
"""
import csv
import math
import sys

path = sys.argv[1]
with open(path) as f:
    header = f.readline().split()
    assert header == ["%%MatrixMarket", "matrix", "coordinate", "real", "general"], header
    line = f.readline()
    while line.startswith("%"):
        line = f.readline()
    m, n, nnz = map(int, line.split())
    entries = [l.split() for l in f if l.strip()]
assert len(entries) == nnz, (len(entries), nnz)
seen = set()
for i, j, v in entries:
    i, j, v = int(i), int(j), float(v)
    assert 1 <= i <= m and 1 <= j <= n and math.isfinite(v), (i, j, v)
    assert (i, j) not in seen, (i, j)
    seen.add((i, j))
for suffix, size, head in ((".rows.csv", m, ["row", "name", "residual"]), (".columns.csv", n, ["column", "name", "value"])):
    with open(path + suffix, newline="") as f:
        rows = list(csv.reader(f))
    assert rows[0] == head, rows[0]
    assert [int(r[0]) for r in rows[1:]] == list(range(1, size + 1)), suffix
    assert all(r[1] for r in rows[1:]), suffix
print(f"{m} x {n} with {nnz} entries, every row and column named")
