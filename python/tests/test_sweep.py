"""``Case.sweep``: the numbers ``reformer-host sweep`` writes to sweep.csv and
sweep_failures.csv, bit for bit, on the requested grid; bad arguments named."""
import csv
import json
import math
import os
import re
import subprocess
import sys

import pytest

import reformer
from reformer import plot

HOST = os.environ.get("REFORMER_HOST_PROGRAM")

# (var, start, stop, steps, keyword arguments): a plain sweep, one whose
# last step fails even halved (failures, a value not reached), and a scaled
# one with the other predictor.
SWEEPS = {
    "heater outlets": ("*.T out", 763.0, 783.0, 4, {"tanks": 3}),
    "a step too far": ("*.T out", 763.0, 1100.0, 1, {"tanks": 1, "max_halvings": 1}),
    "feed scaled": ("feed.F*", 0.9, 1.1, 3, {"tanks": 2, "scale": True, "predictor": "previous"}),
}


def host_sweep(tmp_path, var, start, stop, steps, tanks, scale=False, predictor="tangent",
               max_halvings=10):
    """The command's sweep.csv and sweep_failures.csv as (header, rows), numbers as floats
    (the command writes the shortest text that reads back to the same double)."""
    arguments = [HOST, "sweep", "--var", var, "--from", repr(start), "--to", repr(stop),
                 "--steps", str(steps), "--tanks", str(tanks), "--predictor", predictor,
                 "--max-halvings", str(max_halvings), "--out", str(tmp_path)]
    done = subprocess.run(arguments + (["--scale"] if scale else []), capture_output=True,
                          text=True)
    assert done.returncode in (0, 3), done.stderr  # 3: a grid value not reached

    def read(name):
        with open(tmp_path / name, newline="") as f:
            header, *rows = csv.reader(f)
        return header, [[_number(cell) for cell in row] for row in rows]

    return read("sweep.csv"), read("sweep_failures.csv")


def _number(cell):
    try:
        return float(cell)
    except ValueError:
        return cell


def python_sweep(var, start, stop, steps, **options):
    """Starts Case.sweep in a fresh process, as the command's is (the
    calculators' module state is as at load); the call returned gives the
    frames as (header as the CSV writes it, rows)."""
    code = f"""
import json, reformer
df = reformer.Case.builtin().sweep({var!r}, {start!r}, {stop!r}, {steps!r}, **{options!r})
def table(frame):
    units = frame.attrs["units"]
    header = [f"{{c}} ({{units[c]}})" if units[c] else c for c in frame.columns]
    return header, frame.astype(object).values.tolist()
print(json.dumps({{"points": table(df), "failures": table(df.attrs["failures"]),
                   "complete": df.attrs["complete"]}}))
"""
    process = subprocess.Popen([sys.executable, "-c", code], stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, text=True)

    def result():
        out, err = process.communicate()
        assert process.returncode == 0, err
        return json.loads(out)

    return result


def comparable(row, skip):
    """A row as the CSV holds it (counts and flags as numbers), NaN as text so
    that it equals itself, the column `skip` left out."""
    cells = [float(v) if isinstance(v, (bool, int)) else v for v in row]
    return ["nan" if isinstance(v, float) and math.isnan(v) else v
            for c, v in enumerate(cells) if c != skip]


@pytest.mark.skipif(not HOST, reason="reformer-host is not built")
@pytest.mark.parametrize("sweep", SWEEPS.values(), ids=SWEEPS.keys())
def test_sweep_equals_the_command_bit_for_bit(tmp_path, sweep):
    var, start, stop, steps, options = sweep
    python = python_sweep(var, start, stop, steps, **options)  # beside the command
    (header, rows), (failure_header, failure_rows) = host_sweep(tmp_path, var, start, stop,
                                                                steps, **options)
    got = python()

    points_header, points = got["points"]
    assert points_header == header
    seconds = header.index("seconds (s)")  # the only column that differs from run to run
    assert [comparable(r, seconds) for r in points] == [comparable(r, seconds) for r in rows]
    assert got["failures"][0] == failure_header
    assert ([comparable(r, None) for r in got["failures"][1]] ==
            [comparable(r, None) for r in failure_rows])
    assert got["complete"] == all(row[1] == "converged" for row in rows)

    # The grid: every requested value, in order, among the points on it.
    on_grid = [row[0] for row in points if row[header.index("on_grid")]]
    assert on_grid == [start + (stop - start) * k / steps for k in range(steps)] + [stop]


def test_sweep_frame_columns_units_and_plot():
    df = reformer.Case.builtin().sweep("*.T out", 763, 773, 2, tanks=1)
    assert list(df.columns[:6]) == ["*.T out", "status", "on_grid", "retries",
                                    "newton_iterations", "seconds"]
    assert df.attrs["units"]["*.T out"] == "K" and df.attrs["units"]["C5+ LV %"] == "LV % of feed"
    assert df["on_grid"].dtype == bool and df["newton_iterations"].dtype.kind == "i"
    assert df.attrs["failures"].empty and df.attrs["complete"]

    # Drawn from the sweep's own columns, each point labelled with its value.
    ax = plot.yield_octane(df).axes[0]
    line = ax.get_lines()[0]
    assert line.get_xdata().tolist() == df["C5+ RON"].tolist()
    assert line.get_ydata().tolist() == df["C5+ LV %"].tolist()
    assert [t.get_text() for t in ax.texts] == ["763", "768", "773"]


@pytest.mark.parametrize("arguments, options, named", [
    (("no such quantity", 763, 773, 2), {}, "no such quantity"),
    (("R1.tank1.T", 763, 773, 2), {}, "R1.tank1.T is solved for"),
    (("R1.tank*.T", 763, 773, 2), {}, "R1.tank1.T is solved for"),  # the first such match
    (("*.T out", 763, 773, 2), {"predictor": "secant"}, "secant"),
    (("*.T out", 763, 773, 0), {}, "steps must be at least 1, not 0"),
], ids=["no match", "solved for", "a pattern matching one solved for", "predictor", "steps"])
def test_bad_arguments_raise_value_error_naming_them(arguments, options, named):
    with pytest.raises(ValueError, match=re.escape(named)):
        reformer.Case.builtin().sweep(*arguments, tanks=1, **options)


def test_sweep_releases_the_interpreter_lock():
    from test_threads import ticks_during

    sheet = reformer.Case.builtin().flowsheet(tanks=1)
    assert ticks_during(lambda: sheet.sweep("*.T out", 763, 773, 2)) > 0



@pytest.mark.parametrize("with_tqdm", [True, False], ids=["tqdm", "without tqdm"])
def test_sweep_progress_counts_every_point(capfd, monkeypatch, with_tqdm):
    if with_tqdm:
        pytest.importorskip("tqdm")
    else:
        monkeypatch.setitem(sys.modules, "tqdm", None)  # import tqdm fails
    frame = reformer.Case.builtin().sweep("*.T out", 763.0, 773.0, 2, tanks=1, progress=True)
    assert len(frame) == 3
    err = capfd.readouterr().err
    # A tqdm bar of the points, or the command's line per point.
    assert ("3/3" in err) if with_tqdm else (err.count("sweep") >= 3 and "it/s" not in err)
