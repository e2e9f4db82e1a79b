"""``optimise``, ``estimate`` and ``predict`` from Python: the documents the
commands write, number for number (only the run's seconds, the command
line and the fit file's path differ); the Fit's tables; bad arguments named."""
import json
import os
import pathlib
import subprocess
import sys

import pytest

import reformer
from reformer import _core

HOST = os.environ.get("REFORMER_HOST_PROGRAM")
SAMPLES = pathlib.Path(__file__).resolve().parents[2] / "simulator" / "optimise"
DATA, HELDOUT = SAMPLES / "measurements.sample.json", SAMPLES / "heldout.sample.json"

needs_ipopt = pytest.mark.skipif(not _core.has_ipopt, reason="built without Ipopt")


def same(document):
    """A command's document without what differs from run to run."""
    return {k: v for k, v in document.items() if k not in ("seconds", "provenance", "fit")}


@needs_ipopt
@pytest.mark.skipif(not HOST, reason="reformer-host is not built")
def test_fits_equal_the_commands(tmp_path):
    # In a fresh process, as the commands' (the calculators' module state is as at load).
    result = tmp_path / "python.json"  # the commands print on stdout
    code = f"""
import json, pathlib, reformer
case = reformer.Case.builtin()
optimum = case.optimise(tanks=2)
fit = case.estimate({str(DATA)!r}, tanks=2)
prediction = case.predict(fit, {str(HELDOUT)!r}, tanks=2)
pathlib.Path({str(result)!r}).write_text(json.dumps([
    optimum.document, fit.document, prediction.document, optimum.table.to_dict("records"),
    list(fit.correlation.index), fit.measurements.columns.tolist(), len(prediction.table)]))
"""
    python = subprocess.Popen([sys.executable, "-c", code], stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, text=True)
    commands = {
        "optimise": ["optimise"],
        "estimate": ["estimate", "--data", str(DATA)],
        "predict": ["predict", "--fit", str(tmp_path / "estimate" / "estimate.json"),
                    "--data", str(HELDOUT)],
    }
    documents = {}
    for name, arguments in commands.items():
        out = tmp_path / name
        done = subprocess.run([HOST, *arguments, "--tanks", "2", "--out", str(out)],
                              capture_output=True, text=True)
        assert done.returncode == 0, done.stderr
        documents[name] = json.loads((out / f"{name}.json").read_text())
    _, err = python.communicate()
    assert python.returncode == 0, err
    optimum, fit, prediction, decisions, names, measurement_columns, predictions = json.loads(
        result.read_text())

    assert same(optimum) == same(documents["optimise"])
    assert same(fit) == same(documents["estimate"])
    assert same(prediction) == same(documents["predict"])
    assert decisions == documents["optimise"]["decisions"]
    assert names == [p["name"] for p in fit["parameters"]] and len(names) == len(fit["fit"])
    assert measurement_columns[:3] == ["name", "quantity", "measured"]
    assert predictions == len(prediction["predictions"]) > 0


@needs_ipopt
def test_fit_files_go_to_the_folder_asked(tmp_path):
    data = json.loads(DATA.read_text())
    fit = reformer.Case.builtin().estimate(data, tanks=1, out=tmp_path)
    assert fit.folder == str(tmp_path) and fit.status == 0
    assert json.loads((tmp_path / "estimate.json").read_text()) == fit.document
    assert (tmp_path / "history.csv").exists()
    assert fit.table.columns.tolist() == ["name", "value", "standard error"] and len(fit.table) == 3


@needs_ipopt
def test_no_optimum_raises_with_the_last_point():
    with pytest.raises(reformer.FitError, match="no optimum") as raised:
        reformer.Case.builtin().optimise(tanks=1, ron_min=115, max_iterations=30)
    fit = raised.value.fit
    assert fit.status == 4 and fit.document["status"] == "Maximum_Iterations_Exceeded"
    assert "C5+ RON" in fit.constraints["name"].tolist()


@needs_ipopt
@pytest.mark.parametrize("call, error, message", [
    (lambda c: c.optimise(objective="profit"), ValueError, "objective"),
    (lambda c: c.optimise(h2hc=(6, 3)), ValueError, "h2hc"),
    (lambda c: c.estimate(str(DATA), fit=["RON bias", "RON bias"]), ValueError, "once"),
    (lambda c: c.estimate(str(DATA), fit=["RON bias"], start=[1, 2]), ValueError, "start"),
    (lambda c: c.estimate(str(DATA) + ".missing"), Exception, "missing"),
])
def test_fits_refuse_bad_arguments(call, error, message):
    with pytest.raises(error, match=message):
        call(reformer.Case.builtin())


@pytest.mark.skipif(_core.has_ipopt, reason="built with Ipopt")
def test_fits_without_ipopt_say_so():
    with pytest.raises(RuntimeError, match="Ipopt"):
        reformer.Case.builtin().optimise()
