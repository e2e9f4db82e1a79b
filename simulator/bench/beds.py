#!/usr/bin/env python3
"""Accuracy per cost of the two bed models on one case: for each grid, the
reactors' outlet temperatures, C5+ RON, C5+ LV % and H2 yield against the
unknowns and the solve's time, each grid twice as fine as the one before;
then per model the Richardson-extrapolated value and the observed order from
its three finest grids; then further grids, outside the extrapolation.
Prints a Markdown table.

    beds.py --host build/ci/simulator/reformer-host [--case FILE]
            [--tanks 10,20,40,80] [--collocation 4x3:4,8x3:2,...] [--also 3x3:3,2x5:5]

The collocation grids' default halve every element: E elements graded by g,
then 2E by sqrt(g).
"""
import argparse
import json
import math
import subprocess
import tempfile

COLUMNS = [("R1 out T/K", lambda d: d["reactors"][0]["outlet T"]),
           ("R2 out T/K", lambda d: d["reactors"][1]["outlet T"]),
           ("R3 out T/K", lambda d: d["reactors"][2]["outlet T"]),
           ("C5+ RON", lambda d: d["products"]["C5+ RON"]),
           ("C5+ LV %", lambda d: d["products"]["C5+ LV %"]),
           ("H2 wt %", lambda d: d["products"]["H2 yield wt %"])]


def solve(host, case, bed):
    with tempfile.TemporaryDirectory() as out:
        command = [host, "solve", "--bed", bed, "--out", out] + (["--case", case] if case else [])
        subprocess.run(command, check=True, stdout=subprocess.DEVNULL)
        with open(f"{out}/results.json") as f:
            d = json.load(f)
    return [get(d) for _, get in COLUMNS], d["solve"]["unknowns"], d["solve"]["seconds"]


def richardson(f1, f2, f3, order=None):
    """The limit and the observed order of three values on grids refined by 2."""
    if order is None:
        d1, d2 = f1 - f2, f2 - f3
        order = math.log2(d1 / d2) if d2 != 0 and d1 / d2 > 0 else float("nan")
    if not math.isfinite(order):
        return f3, order
    return f3 + (f3 - f2) / (2 ** order - 1), order


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--host", required=True)
    p.add_argument("--case", default="")
    p.add_argument("--tanks", default="10,20,40,80")
    p.add_argument("--collocation", default=",".join(f"{4 * 2 ** k}x3:{4 ** (0.5 ** k)!r}" for k in range(4)))
    p.add_argument("--also", default="3x3:3,2x5:5")
    a = p.parse_args()
    models = [("tanks", [f"tanks:{n}" for n in a.tanks.split(",")]),
              ("collocation", [f"collocation:{g}" for g in a.collocation.split(",")])]
    print("| bed | unknowns | solve, s | " + " | ".join(c for c, _ in COLUMNS) + " |")
    print("|---|---:|---:|" + "---:|" * len(COLUMNS))
    for name, beds in models:
        values = []
        for bed in beds:
            v, unknowns, seconds = solve(a.host, a.case, bed)
            values.append(v)
            print(f"| {bed} | {unknowns:,} | {seconds:.2f} | " + " | ".join(f"{x:.4f}" for x in v) + " |")
        limits, orders = zip(*(richardson(*(values[k][c] for k in range(-3, 0)))
                               for c in range(len(COLUMNS))))
        print(f"| {name}, extrapolated | | | " + " | ".join(f"{x:.4f}" for x in limits) + " |")
        print(f"| {name}, observed order | | | " + " | ".join(f"{x:.2f}" for x in orders) + " |")
    for bed in (f"collocation:{g}" for g in a.also.split(",") if g):
        v, unknowns, seconds = solve(a.host, a.case, bed)
        print(f"| {bed} | {unknowns:,} | {seconds:.2f} | " + " | ".join(f"{x:.4f}" for x in v) + " |")


if __name__ == "__main__":
    main()
