"""Results.sensitivities is what ``reformer-host sensitivity`` writes, bit for
bit, and a derivative agrees with a difference of two whole solves."""
import csv
import os
import subprocess

import pytest

import reformer

HOST = os.environ.get("REFORMER_HOST_PROGRAM")
WRT = ["charge heater.T out", "R1 inlet.H2/HC"]


@pytest.fixture(scope="module")
def solved():
    return reformer.Case.builtin().solve(tanks=2)


@pytest.mark.skipif(not HOST, reason="reformer-host is not built")
def test_the_sensitivities_are_the_commands(solved, tmp_path):
    args = [HOST, "sensitivity", "--tanks", "2", "--out", str(tmp_path)]
    for w in WRT:
        args += ["--wrt", w]
    subprocess.run(args, check=True, capture_output=True)
    with open(tmp_path / "sensitivity.csv", newline="") as f:
        rows = list(csv.reader(f))
    got = solved.sensitivities(WRT)
    assert list(got.index) == [r[0] for r in rows[1:]]
    for r in rows[1:]:
        assert got.attrs["units"][r[0]] == r[1]
        for column, text in zip(["value"] + WRT, r[2:]):
            assert got.loc[r[0], column] == float(text) or (text == "nan" and got.loc[r[0], column] != got.loc[r[0], column])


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
