"""Results.sensitivities is what ``reformer-host sensitivity`` writes, bit for
bit, and a derivative agrees with a difference of two whole solves."""
import csv
import json
import os
import subprocess
import sys

import pytest

import reformer

HOST = os.environ.get("REFORMER_HOST_PROGRAM")
WRT = ["charge heater.T out", "R1 inlet.H2/HC"]


@pytest.fixture(scope="module")
def solved():
    return reformer.Case.builtin().solve(tanks=2)


@pytest.mark.skipif(not HOST, reason="reformer-host is not built")
def test_the_sensitivities_are_the_commands(tmp_path):
    args = [HOST, "sensitivity", "--tanks", "2", "--out", str(tmp_path)]
    for w in WRT:
        args += ["--wrt", w]
    subprocess.run(args, check=True, capture_output=True)
    with open(tmp_path / "sensitivity.csv", newline="") as f:
        rows = list(csv.reader(f))
    # In a fresh process, as the command's: the calculators' state and the
    # shared analyses are as at load.
    code = f"""
import json, reformer
t = reformer.Case.builtin().solve(tanks=2).sensitivities({WRT!r})
print(json.dumps({{"index": list(t.index), "units": t.attrs["units"],
                  "rows": [[repr(float(v)) for v in t.loc[o]] for o in t.index]}}))
"""
    got = json.loads(subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                                    check=True).stdout)
    assert got["index"] == [r[0] for r in rows[1:]]
    for r, values in zip(rows[1:], got["rows"]):
        assert got["units"][r[0]] == r[1]
        assert [float(v) for v in values] == pytest.approx([float(t) for t in r[2:]], rel=0, abs=0, nan_ok=True), r[0]


def test_a_derivative_agrees_with_two_solves(solved):
    d = solved.sensitivities("charge heater.T out").loc["C5+ RON", "charge heater.T out"]
    case = reformer.Case.builtin().data
    ron = []
    for shift in (-0.5, 0.5):
        c = dict(case)
        c["reactors"] = dict(case["reactors"])
        c["reactors"]["inlet_temperature_K"] = [case["reactors"]["inlet_temperature_K"][0] + shift] + \
            case["reactors"]["inlet_temperature_K"][1:]
        ron.append(reformer.Case.from_dict(c).solve(tanks=2).products["C5+ RON"])
    assert d == pytest.approx((ron[1] - ron[0]) / 1.0, rel=2e-3)


def test_a_name_that_matches_nothing_is_refused(solved):
    with pytest.raises(ValueError):
        solved.sensitivities(["no such quantity"])
