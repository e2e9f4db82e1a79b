"""Every JSON output names what made it: the program's version as --version
prints it, the command line as given, and the hash of the resolved case as
`reformer-host case` prints it (FNV-1a, 64 bits), for the built-in case and for
a partial case over it.

usage: provenance_check.py HOST OUT_DIR
"""
import json
import pathlib
import shutil
import subprocess
import sys

host, out = sys.argv[1], pathlib.Path(sys.argv[2])
shutil.rmtree(out, ignore_errors=True)
out.mkdir(parents=True)


def fnv1a64(data):
    h = 0xCBF29CE484222325
    for c in data:
        h = ((h ^ c) * 0x100000001B3) & (2**64 - 1)
    return f"{h:016x}"


def run(*args):
    return subprocess.run([host, *args], check=True, capture_output=True).stdout


version = run("--version").decode().split()[-1]
partial = out / "hotter.json"
partial.write_text(json.dumps({"base": "builtin", "name": "A & B <renamed>"}))
hashes = {}
for case in ([], ["--case", str(partial)]):
    expected = fnv1a64(run("case", *case))
    outputs = {
        "results.json": ["solve", "--quiet", "--tanks", "2", "--out", str(out / "solve"), *case],
        "diagnose.json": ["diagnose", "--tanks", "2", "--json", str(out / "diagnose.json"), *case],
        "sweep.json": ["sweep", "--tanks", "2", "--var", "charge heater.T out", "--from", "773", "--to", "774",
                       "--steps", "1", "--out", str(out / "sweep"), *case],
    }
    for name, args in outputs.items():
        run(*args)
        path = next(p for p in out.rglob(name))
        p = json.loads(path.read_text())["provenance"]
        assert p["version"] == version, (name, p)
        assert p["command line"][1:] == args, (name, p["command line"])
        assert p["case hash"] == expected, (name, p["case hash"], expected)
        path.unlink()
    hashes[expected] = case
assert len(hashes) == 2, "a partial case that changes a field has its own hash"
print("every JSON output names its version, command line and case")
