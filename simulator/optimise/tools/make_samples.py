#!/usr/bin/env python3
"""Writes the folder's sample measurement files from the current host.

The plant is the host itself (the built-in case, 10 tanks per reactor) at
known tuning inputs, each instrument read with seeded Gaussian noise of its
sigma: measurements.sample.json (one test run), campaign.sample.json (runs A
and B, fitted together) and heldout.sample.json (run C, for predict).

    python3 simulator/optimise/tools/make_samples.py build/ci/simulator/reformer-host

The host's values at the known inputs come from `estimate --max-iter 0
--start ...`, whose "fitted" column is the model at its start.
"""
import json
import random
import subprocess
import sys
import tempfile
from pathlib import Path

HERE = Path(__file__).resolve().parent.parent
FIT = ["dehydrogenation", "hydrocracking", "dehydrocyclisation", "RON bias"]
TRUTH = [0.2, -0.3, 0.15, 0.5]
INSTRUMENTS = [  # tag, quantity, sigma
    ("TI-1105", "R1 outlet T", 1.0), ("TI-1205", "R2 outlet T", 1.0), ("TI-1305", "R3 outlet T", 1.0),
    ("LAB-C5PLUS", "C5+ LV %", 0.3), ("LAB-RON", "C5+ RON", 0.2), ("AI-1401", "recycle H2 purity", 0.3),
    ("LAB-H2", "H2 yield", 0.05),
]
RUNS = {  # the unit's log: A at the case's conditions, B hotter, less feed, later; C between
    "A": {},
    "B": {"reactors": {"inlet_temperature_K": [783.15, 783.15, 783.15], "time_on_stream_h": 2220},
          "feed": {"rate_kmol_h": 595}},
    "C": {"reactors": {"inlet_temperature_K": [778.15, 778.15, 778.15], "time_on_stream_h": 1500},
          "feed": {"rate_kmol_h": 650}},
}


def plant(host, name, changes):
    with tempfile.TemporaryDirectory() as tmp:
        data = Path(tmp) / "run.json"
        data.write_text(json.dumps({"runs": [{"name": name, "case": changes, "measurements": [
            {"name": tag, "quantity": q, "value": 0.0, "sigma": s} for tag, q, s in INSTRUMENTS]}]}))
        subprocess.run([host, "estimate", "--quiet", "--data", str(data), "--fit", ",".join(FIT),
                        "--start", ",".join(map(str, TRUTH)), "--max-iter", "0", "--out", tmp],
                       check=False, capture_output=True)
        return [m["fitted"] for m in json.loads((Path(tmp) / "estimate.json").read_text())["measurements"]]


def run(name, changes, values, noise):
    out = {"name": name}
    if changes:
        out["case"] = changes
    out["measurements"] = [{"name": tag, "quantity": q, "value": round(v + s * noise.gauss(0, 1), 4), "sigma": s}
                           for (tag, q, s), v in zip(INSTRUMENTS, values)]
    return out


def main():
    host = sys.argv[1]
    noise = random.Random(30)
    values = {name: plant(host, name, changes) for name, changes in RUNS.items()}
    note = f"made by tools/make_samples.py: the host at {dict(zip(FIT, TRUTH))}, noise at each sigma"
    one = run("A", {}, values["A"], noise)
    (HERE / "measurements.sample.json").write_text(json.dumps(
        {"description": "One test run, " + note, "measurements": one["measurements"]}, indent=1) + "\n")
    (HERE / "campaign.sample.json").write_text(json.dumps(
        {"description": "Runs A and B, " + note,
         "runs": [run(n, RUNS[n], values[n], noise) for n in ("A", "B")]}, indent=1) + "\n")
    (HERE / "heldout.sample.json").write_text(json.dumps(
        {"description": "Run C, held out, " + note, "runs": [run("C", RUNS["C"], values["C"], noise)]}, indent=1) + "\n")


if __name__ == "__main__":
    main()
