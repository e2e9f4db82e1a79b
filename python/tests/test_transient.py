"""``Case.transient``: the numbers ``reformer-host transient`` writes to
transient.csv and bed_temperatures.csv, bit for bit; bad arguments named."""
import csv
import json
import os
import subprocess
import sys

import pytest

import reformer

HOST = os.environ.get("REFORMER_HOST_PROGRAM")
STEP = ("*.T out", 5.0, 0.02, 4)  # every heater's outlet +5 K, until 0.02 h, 4 outputs


def read_csv(path):
    with open(path, newline="") as f:
        header, *rows = csv.reader(f)
    return header, [[float(cell) for cell in row] for row in rows]


def as_csv(frame):
    """A frame as the command's CSV reads back: header "name (unit)", numbers."""
    units = frame.attrs["units"]
    header = [f"{c} ({units[c]})" if units[c] else c for c in frame.columns]
    return header, frame.values.tolist()


@pytest.mark.skipif(not HOST, reason="reformer-host is not built")
def test_transient_equals_the_command_bit_for_bit(tmp_path):
    name, delta, until, outputs = STEP
    # In a fresh process, as the command's (the calculators' module state is as at load).
    code = f"""
import json, reformer
df = reformer.Case.builtin().transient({name!r}, {delta!r}, {until!r}, {outputs!r}, tanks=2)
print(json.dumps({{"attrs": {{k: df.attrs[k] for k in ("step", "delta", "completed", "failure")}},
                   "columns": list(df.columns), "units": df.attrs["units"],
                   "rows": df.values.tolist(), "beds": [df.attrs["beds"].attrs["units"],
                   list(df.attrs["beds"].columns), df.attrs["beds"].values.tolist()],
                   "steps": float(df.attrs["statistics"].set_index("quantity").loc["steps", "value"])}}))
"""
    python = subprocess.Popen([sys.executable, "-c", code], stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, text=True)
    done = subprocess.run([HOST, "transient", "--step", f"{name}:+{delta}", "--until", str(until),
                           "--outputs", str(outputs), "--tanks", "2", "--out", str(tmp_path)],
                          capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    out, err = python.communicate()
    assert python.returncode == 0, err
    got = json.loads(out)
    assert got["attrs"] == {"step": name, "delta": delta, "completed": True, "failure": ""}

    header, rows = read_csv(tmp_path / "transient.csv")
    units = got["units"]
    assert [f"{c} ({units[c]})" if units[c] else c for c in got["columns"]] == header
    assert got["rows"] == rows
    assert [row[0] for row in rows] == [until * k / outputs for k in range(outputs + 1)]

    bed_units, bed_columns, bed_rows = got["beds"]
    header, rows = read_csv(tmp_path / "bed_temperatures.csv")
    assert [f"{c} ({bed_units[c]})" for c in bed_columns] == header
    assert bed_rows == rows
    with open(tmp_path / "transient_statistics.csv", newline="") as f:
        steps = next(float(r[1]) for r in csv.reader(f) if r[0] == "steps")
    assert got["steps"] == steps


def test_transient_moves_the_outlets_and_reports_progress(capsys):
    frame = reformer.Case.builtin().transient("charge heater.T out", 5.0, 0.01, 2, tanks=1, progress=True)
    assert frame.attrs["units"]["time"] == "h" and frame.attrs["units"]["R1 outlet T"] == "K"
    assert frame["time"].tolist() == [0.0, 0.005, 0.01]
    # The bed holds its temperature at t = 0 and warms towards the new inlet.
    outlet = frame["R1 outlet T"]
    assert outlet.iloc[0] < outlet.iloc[1] < outlet.iloc[2]
    beds = frame.attrs["beds"]
    assert beds.columns[0] == "time" and len(beds) == 3
    assert set(beds.attrs["units"].values()) == {"h", "K"}
    try:
        import tqdm  # noqa: F401
        assert "3/3" in capsys.readouterr().err
    except ImportError:
        pass


@pytest.mark.parametrize("arguments, message", [
    (("no such quantity", 5.0), "no such quantity"),
    (("charge heater.T out", 5.0, 0.1, 0), "outputs"),
    (("charge heater.T out", 5.0, -1.0), "until"),
    (("charge heater.T out", float("nan")), "delta"),
])
def test_transient_refuses_bad_arguments(arguments, message):
    with pytest.raises(ValueError, match=message):
        reformer.Case.builtin().transient(*arguments, tanks=1)
