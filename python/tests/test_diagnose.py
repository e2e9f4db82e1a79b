"""The diagnosis from Python is the one ``reformer-host diagnose`` makes."""
import json
import os
import subprocess
import sys

import pytest

import reformer

HOST = os.environ.get("REFORMER_HOST_PROGRAM")


def _timeless(report):
    # The host's file also names the program and the command line that made it.
    return {k: v for k, v in report.items() if k not in ("seconds", "provenance")}


@pytest.mark.skipif(not HOST, reason="reformer-host is not built")
@pytest.mark.parametrize("arguments", [("solution", "all"), ("start", "R1.tank1")],
                         ids=["whole flowsheet at the solution", "one tank at the start"])
def test_python_diagnosis_equals_the_host(tmp_path, arguments):
    at, unit = arguments
    done = subprocess.run([HOST, "diagnose", "--tanks", "2", "--at", at, "--unit", unit, "--list", "3",
                           "--json", str(tmp_path / "d.json")], capture_output=True, text=True)
    assert done.returncode in (0, 3), done.stderr
    # In a fresh process, as the host's: the calculators' state is as at load.
    code = f"""
import json, reformer
d = reformer.Case.builtin().diagnose({at!r}, tanks=2, unit={unit!r}, list=3)
print(json.dumps({{"faulty": d.faulty, "text": repr(d), "report": d.report}}))
"""
    got = json.loads(subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                                    check=True).stdout)
    expected = json.loads((tmp_path / "d.json").read_text())
    assert _timeless(got["report"]) == _timeless(expected)
    assert got["faulty"] == (done.returncode == 3)
    # The text but its last line's seconds.
    assert got["text"].splitlines()[:-1] == done.stdout.rstrip("\n").splitlines()[:-1]


def test_diagnosis_tables_and_a_refused_point():
    diagnosis = reformer.Case.builtin().diagnose("start", tanks=1, unit="R1.tank1")
    audit = diagnosis.audit
    assert list(audit.columns) == ["row", "column", "analytic", "difference", "error"]
    assert len(audit) == len(diagnosis.report["audit"]["worst"])
    assert set(diagnosis.bounds.attrs["units"]) == set(diagnosis.bounds.columns)
    with pytest.raises(ValueError, match="at must be start, flow or solution, not 'end'"):
        reformer.Case.builtin().diagnose("end", tanks=1)
