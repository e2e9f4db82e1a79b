"""Every picture reformer-host writes is well-formed XML and has its CSV beside it.

Small runs of solve, sweep, transient, diagnose, optimise and estimate on the built-in
case renamed so that the case's name, which every caption carries, holds
& < > and ": each caption must read back as the name.

usage: pictures_test.py HOST BUILTIN_CASE MEASUREMENTS OUT_DIR WITH_OPTIMISE(0|1)
"""
import csv
import json
import pathlib
import shutil
import subprocess
import sys
import xml.etree.ElementTree as ET
from decimal import Decimal

SVG_TEXT = "{http://www.w3.org/2000/svg}text"


def round_number(d):
    """Whether d is 1, 2 or 5 times a power of ten."""
    digits = d.normalize().as_tuple().digits
    return digits in ((1,), (2,), (5,))


def tick_faults(root):
    """The tick labels of each axis, read as decimals: consecutive ticks a
    round step apart and each a whole multiple of it, or on a decade axis
    every tick itself round."""
    faults = []
    for axis in ("x", "y"):
        texts = [t.text for t in root.iter(SVG_TEXT) if t.get("class") == f"{axis}-tick"]
        try:
            values = [Decimal(t) for t in texts]
        except Exception:
            faults.append(f"{axis} ticks {texts} are not numbers")
            continue
        if len(values) < 2:
            faults.append(f"{axis} axis has {len(values)} ticks")
            continue
        steps = {b - a for a, b in zip(values, values[1:])}
        if len(steps) == 1 and round_number(steps.pop()):
            step = values[1] - values[0]
            if all((v / step) == (v / step).to_integral_value() for v in values):
                continue
        if all(v > 0 and round_number(v) for v in values):
            continue  # a decade axis
        faults.append(f"{axis} ticks {texts} are not a round step apart")
    return faults

host, builtin, measurements, out, with_optimise = sys.argv[1:6]
out = pathlib.Path(out)
shutil.rmtree(out, ignore_errors=True)
out.mkdir(parents=True)

NAME = 'A&B <test> "quoted"'
case = json.loads(pathlib.Path(builtin).read_text())
case["name"] = NAME
case_file = out / "case.json"
case_file.write_text(json.dumps(case))

common = ["--case", str(case_file), "--tanks", "2"]
runs = {
    "solve": (["solve", "--quiet"], {0}, {"temperature", "pna", "hydrogen", "convergence", "approach",
                                         "reformate", "heater_duty", "heater_wall"}),
    "sweep": (["sweep", "--var", "*.T out", "--from", "770", "--to", "776", "--steps", "2"], {0},
              {"yield_octane", "outlet_temperatures", "hydrogen_purity", "coke"}),
    "transient": (["transient", "--step", "*.T out:+5", "--until", "0.002", "--outputs", "3"], {0},
                  {"transient_temperatures", "transient_ron", "transient_beds"}),
    "diagnose": (["diagnose"], {0}, {"structure"}),
}
if with_optimise == "1":
    # A few iterations suffice: the pictures are written whether or not Ipopt finishes.
    runs["optimise"] = (["optimise", "--quiet", "--max-iter", "3"], {0, 4},
                        {"objective", "infeasibility", "temperature-optimum"})
    runs["estimate"] = (["estimate", "--quiet", "--max-iter", "2", "--data", measurements], {0, 4},
                        {"objective", "infeasibility", "parity-K", "parity-dimensionless",
                         "parity-LV___of_feed", "parity-mol__", "parity-wt___of_feed"})

failures = []
for command, (args, codes, pictures) in runs.items():
    folder = out / command
    folder.mkdir()
    # diagnose draws one picture to the file it is given; the others write into a folder.
    where = ["--picture", str(folder / "structure.svg")] if command == "diagnose" else ["--out", str(folder)]
    done = subprocess.run([host] + args + common + where, capture_output=True, text=True)
    if done.returncode not in codes:
        failures.append(f"{command}: exit {done.returncode}\n{done.stderr[-2000:]}")
        continue
    written = {p.stem for p in folder.glob("*.svg")}
    if not pictures <= written:
        failures.append(f"{command}: no {sorted(pictures - written)}")
    for svg in sorted(folder.glob("*.svg")):
        try:
            root = ET.parse(svg).getroot()
        except ET.ParseError as e:
            failures.append(f"{svg}: not XML: {e}")
            continue
        texts = [t.text or "" for t in root.iter(SVG_TEXT)]
        failures += [f"{svg}: {fault}" for fault in tick_faults(root)]
        if not any(NAME in t for t in texts):
            failures.append(f"{svg}: no caption names the case {NAME!r}")
        data = svg.with_suffix(".csv")
        if not data.is_file():
            failures.append(f"{svg}: no {data.name} beside it")
            continue
        with data.open(newline="") as f:
            rows = list(csv.reader(f))
        if len(rows) < 2 or any(len(r) != len(rows[0]) for r in rows):
            failures.append(f"{data}: not a table with a header and rows")

print("\n".join(failures) if failures else f"{len(runs)} commands' pictures are XML with their CSV")
sys.exit(1 if failures else 0)
