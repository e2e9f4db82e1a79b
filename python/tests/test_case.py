"""The reference host from Python: the same numbers as ``reformer-host
solve``, bit for bit, and the whole system's Jacobian."""
import json
import os
import pathlib
import subprocess
import sys

import numpy as np
import pytest

import reformer

HOST = os.environ.get("REFORMER_HOST_PROGRAM")


def host_solve(tmp_path, *arguments):
    """The C++ host's results document, or None when it does not converge."""
    done = subprocess.run([HOST, "solve", "--quiet", "--out", str(tmp_path), *arguments],
                          capture_output=True, text=True)
    if done.returncode == 5:  # no convergence
        return None, done.stderr
    assert done.returncode == 0, done.stderr
    return json.loads((tmp_path / "results.json").read_text()), done.stderr


def python_solve(tanks, calculators=True, bed=None):
    """The Python solve in a fresh process, as the host's is (the calculators'
    module state is as at load)."""
    code = f"""
import json, reformer
try:
    case = reformer.Case.builtin()
    print(json.dumps(case.solve(tanks={tanks}, calculators={calculators}, bed={bed!r}).document))
except reformer.SolveError as e:
    print(json.dumps({{"worst": e.worst}}))
"""
    done = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, check=True)
    return json.loads(done.stdout)


def timeless(document):
    document = dict(document)
    # KLU's work depends on what the process solved before (a shared analysis), and its seconds vary.
    document["solve"] = {k: v for k, v in document["solve"].items() if k not in ("seconds", "linear algebra")}
    # The command line is the program's own; the version and the case are the same.
    document["provenance"] = {k: v for k, v in document["provenance"].items() if k != "command line"}
    return document


@pytest.mark.skipif(not HOST, reason="reformer-host is not built")
@pytest.mark.parametrize("tanks, calculators, bed",
                         [(0, True, None), (1, True, None), (3, False, None), (0, True, "collocation:2x3:4")],
                         ids=["the case's tanks", "1 tank", "3 tanks, no calculators", "collocation"])
def test_python_solve_equals_the_host_bit_for_bit(tmp_path, tanks, calculators, bed):
    expected, stderr = host_solve(tmp_path, *(["--tanks", str(tanks)] if tanks else []),
                                  *(["--bed", bed] if bed else []),
                                  *([] if calculators else ["--no-calculators"]))
    got = python_solve(tanks, calculators, bed)
    if expected is None:
        # The host reports the largest residuals by name; so does Python.
        assert "worst" in got, "Python converged where the host did not"
        for row, residual, _ in got["worst"]:
            assert f"{row} " in stderr and f"{residual:.4e}" in stderr
    else:
        assert timeless(got) == timeless(expected)  # exact: JSON numbers round-trip


@pytest.fixture(scope="module")
def solved():
    sheet = reformer.Case.builtin().flowsheet(tanks=2)
    results = sheet.solve()
    return sheet, results


def test_results_frames_and_summary(solved):
    sheet, results = solved
    profiles = results.profiles
    assert list(profiles["reactor"].unique()) == ["R1", "R2", "R3"]
    assert profiles["catalyst fraction"].is_monotonic_increasing
    assert set(results.summary) >= {"case", "solve", "reactors", "heaters", "products"}
    assert results.reactors.loc["R1", "inlet T"] == profiles["T"].iloc[0]
    assert results.variables.size == sheet.x.size
    feed = results.streams["feed"]
    assert feed["total"] == pytest.approx(feed.drop(["total", "T", "P"]).sum(), rel=1e-12)


def test_system_jacobian_agrees_with_differences_of_its_residuals(solved):
    sheet, _ = solved
    system = sheet.system()
    u = system.start()
    jacobian = system.jacobian(u)
    assert jacobian.shape == (system.size, system.size)
    assert np.max(np.abs(system.residuals(u))) < 1e-3
    rng = np.random.default_rng(7)
    for column in rng.choice(system.size, 12, replace=False):
        h = 1e-6 * max(abs(u[column]), 1e-3)
        up, down = u.copy(), u.copy()
        up[column] += h
        down[column] -= h
        fd = (system.residuals(up) - system.residuals(down)) / (2 * h)
        exact = jacobian[:, column].toarray().ravel()
        scale = np.maximum(np.abs(exact), np.abs(fd))
        assert np.all(np.abs(exact - fd) <= 1e-4 * scale + 1e-6 * np.max(scale)), column


def _read_only(values):
    values.flags.writeable = False
    return values


# An output the binding would convert is a copy, whose values would be lost:
# each is refused, the array left as it was.
@pytest.mark.parametrize("make, error, message", [
    (lambda n: np.zeros(n, np.float32), TypeError, "values must have dtype float64, not float32"),
    (lambda n: np.zeros(2 * n)[::2], ValueError, "values must be contiguous"),
    (lambda n: _read_only(np.zeros(n)), ValueError, "values is read-only"),
    (lambda n: np.zeros(n - 1), ValueError, "values must hold"),
], ids=["float32", "strided", "read-only", "short"])
def test_jacobian_into_refuses_an_output_it_would_copy(solved, make, error, message):
    system = solved[0].system()
    values = make(system.nnz)
    with pytest.raises(error, match=message):
        system._core.jacobian_into(system.start(), values)
    assert not np.any(values)


def test_scipy_root_with_the_library_jacobian_finds_the_host_solution(solved):
    """Newton-Krylov whose preconditioner is the LU of the library's Jacobian,
    refreshed every step: from a perturbed start back to the host's answer."""
    sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "examples"))
    from python_study import root_with_library_jacobian

    sheet, _ = solved
    system = sheet.system()
    solution = system.start()
    start = solution * (1 + 1e-3 * np.random.default_rng(3).standard_normal(system.size))
    found = root_with_library_jacobian(system, start)
    assert found.success
    assert np.allclose(found.x, solution, rtol=1e-7, atol=1e-9)


def test_load_reads_what_data_gives(tmp_path):
    case = reformer.Case.builtin()
    document = case.data
    document["reactors"]["inlet_temperature_K"] = [760.0, 765.0, 770.0]
    path = tmp_path / "case.json"
    path.write_text(json.dumps(document))
    loaded = reformer.Case.load(path)
    assert loaded.data == document and loaded.name == case.name


def test_flowsheet_evaluations_release_the_interpreter_lock(solved):
    from test_threads import ticks_during

    system = solved[0].system()
    u = system.start()
    assert ticks_during(lambda: system.time_jacobian(u, 30)) > 0


def test_solves_from_several_threads_equal_a_serial_solve():
    """The lock makes them take turns; each gives the serial numbers."""
    from concurrent.futures import ThreadPoolExecutor

    case = reformer.Case.builtin()
    serial = timeless(case.solve(tanks=2).document)
    with ThreadPoolExecutor(4) as pool:
        documents = list(pool.map(lambda _: case.solve(tanks=2).document, range(4)))
    assert all(timeless(d) == serial for d in documents)
