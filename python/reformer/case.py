"""The reference host from Python: a case, its flowsheet, the solve and the
host's results.

``Case.builtin()`` or ``Case.load(path)``, then ``case.solve()``: the same
flowsheet, start and Newton solve as ``reformer-host solve``, with the same
numbers bit for bit. The results hold the host's results document
(``results.document``, what ``reformer-host solve`` writes to results.json),
a dict of the summary and pandas DataFrames of the profiles along the beds
and of the streams. ``case.sweep(...)`` is ``reformer-host sweep``: a
DataFrame of the numbers it writes to sweep.csv, bit for bit.

One solve at a time per process: the flowsheet calls the calculators, whose
module state is one per process, so solves (and every calculator call) take
one lock; they run without the interpreter lock, so other Python threads go
on meanwhile. NETCALC keeps the working gravities that the last call gave
it: a flowsheet solve after calculator calls of your own with other
gravities can differ in the last digits from one in a fresh process.
"""
import contextlib
import json
import os
import sys
import tempfile

import numpy as np
import pandas as pd
import scipy.sparse

from . import _core
from . import summary as _summary
from ._arrays import positive, whole

__all__ = ["Case", "CaseError", "Diagnosis", "Fit", "FitError", "Flowsheet", "Results", "SolveError",
           "System"]

CaseError = _core.CaseError
CaseError.__module__ = "reformer"
CaseError.__doc__ = """A case the host's reader refuses (a field, its range, the file), or a
count it cannot use; the message names the field and the rule. A
ValueError."""

PROFILE_COLUMNS = ["reactor", "tank", "catalyst fraction", "T", "P", "H2", "paraffins",
                   "naphthenes", "aromatics"]


class SolveError(RuntimeError):
    """The solve did not converge; ``worst`` lists (equation, residual, scaled
    residual) of the largest residuals, ``results`` what the host reports at
    the last iterate."""

    def __init__(self, worst, results):
        rows = "; ".join(f"{row} {value:.4e}" for row, value, _ in worst[:3])
        super().__init__(f"no convergence; largest residuals: {rows}" if rows else
                         "no convergence (the largest residuals are on stderr)")
        self.worst, self.results = worst, results


class FitError(RuntimeError):
    """optimise or estimate found no optimum (the command's exit status 4);
    ``fit`` is the Fit of the command's output at Ipopt's last point."""

    def __init__(self, message, fit):
        super().__init__(message)
        self.fit = fit


class Case:
    """A case of the reference host: feed, reactors, separator, data."""

    def __init__(self, data):
        self._data = data

    @classmethod
    def builtin(cls):
        """The built-in case, which ships with the program (``simulator/data/cases/builtin.json``)."""
        return cls(_core.CaseData.builtin())

    @classmethod
    def load(cls, path):
        """A case file, read and checked as ``reformer-host --case`` reads it;
        raises CaseError naming what it refuses."""
        return cls(_core.CaseData.load(str(path)))

    @classmethod
    def from_dict(cls, document):
        """A case from the dict of its case file (see ``Case.data``)."""
        return cls(_core.CaseData.parse(json.dumps(document)))

    @property
    def name(self):
        """The case's name."""
        return self._data.name

    @property
    def tanks(self):
        """The case's tanks per reactor, or None when its beds are collocation."""
        kind, _, count = self.bed.partition(":")
        return int(count) if kind == "tanks" else None

    @property
    def bed(self):
        """Each reactor's bed, as ``--bed`` takes it: "tanks:N" or "collocation:ExK"."""
        return self._data.bed

    @property
    def data(self):
        """The case file as a dict (a copy: change it and use ``Case.from_dict``)."""
        return json.loads(self._data.to_json())

    def flowsheet(self, tanks=None, calculators=True, bed=None):
        """The host's flowsheet of this case, not yet solved; ``tanks`` per
        reactor or ``bed`` as ``--bed`` takes it (default: the case's bed);
        without ``calculators``, rate coefficients and cracking shares are
        the case's."""
        tanks = 0 if tanks is None else whole("tanks", tanks, 0, _core.max_tanks)  # 0: the case's
        if bed is not None and not isinstance(bed, str):
            raise TypeError(f"bed must be text such as 'collocation:3x3', not {bed!r}")
        return Flowsheet(_core.Flowsheet(self._data, tanks, bool(calculators), bed or ""))

    def solve(self, tanks=None, start="auto", tolerance=1e-9, max_iterations=100,
              progress=False, check=True, calculators=True, bed=None):
        """Builds the flowsheet and solves it as ``reformer-host solve`` does.

        ``tanks`` per reactor or ``bed`` (default: the case's); ``start`` "auto" (the "I"
        start, else one built along the flow), "cold" or "flow";
        ``calculators=False`` as ``--no-calculators``. Raises SolveError
        without convergence unless ``check`` is false."""
        return self.flowsheet(tanks, calculators, bed).solve(start, tolerance, max_iterations,
                                                        progress, check)

    def diagnose(self, at="start", *, tanks=None, unit="all", list=10):
        """``reformer-host diagnose --at AT --unit UNIT`` on a new flowsheet of
        this case (``tanks`` per reactor, default the case's). See
        ``Flowsheet.diagnose``."""
        return self.flowsheet(tanks).diagnose(at, unit=unit, list=list)

    def sweep(self, var, start, stop, steps, *, tanks=None, scale=False, predictor="tangent",
              max_halvings=10, progress=False, bed=None):
        """``reformer-host sweep --var VAR --from START --to STOP --steps STEPS``
        on a new flowsheet of this case (``tanks`` per reactor or ``bed``,
        default the case's). See ``Flowsheet.sweep``."""
        return self.flowsheet(tanks, bed=bed).sweep(var, start, stop, steps, scale=scale,
                                           predictor=predictor, max_halvings=max_halvings,
                                           progress=progress)

    def transient(self, step, delta, until=0.1, outputs=100, *, bed_cp=1.0, rtol=1e-6,
                  progress=False, tanks=None, bed=None):
        """``reformer-host transient --step STEP:+DELTA --until UNTIL --outputs
        OUTPUTS`` on a new flowsheet of this case (``tanks`` per reactor or
        ``bed``, default the case's). See ``Flowsheet.transient``."""
        return self.flowsheet(tanks, bed=bed).transient(step, delta, until, outputs, bed_cp=bed_cp,
                                                       rtol=rtol, progress=progress)

    def optimise(self, *, tanks=None, bed=None, out=None, **settings):
        """``reformer-host optimise`` on a new flowsheet of this case (``tanks``
        per reactor or ``bed``, default the case's). See ``Flowsheet.optimise``."""
        return self.flowsheet(tanks, bed=bed).optimise(out=out, **settings)

    def estimate(self, data, *, tanks=None, bed=None, out=None, **settings):
        """``reformer-host estimate --data DATA`` on a new flowsheet of this
        case. See ``Flowsheet.estimate``."""
        return self.flowsheet(tanks, bed=bed).estimate(data, out=out, **settings)

    def predict(self, fit, data, *, tanks=None, bed=None, out=None):
        """``reformer-host predict --fit FIT --data DATA`` on a new flowsheet of
        this case. See ``Flowsheet.predict``."""
        return self.flowsheet(tanks, bed=bed).predict(fit, data, out=out)


class Flowsheet:
    """The host's flowsheet: variables, the solve, and the whole system."""

    def __init__(self, core):
        self._core = core

    def solve(self, start="auto", tolerance=1e-9, max_iterations=100, progress=False,
              check=True):
        """Solves the flowsheet from its current variables as ``reformer-host
        solve`` does and returns its Results (see ``Case.solve``)."""
        converged, document, worst = self._core.solve(
            start, positive("tolerance", tolerance), whole("max_iterations", max_iterations, 1),
            bool(progress))
        results = Results(json.loads(document), converged, self)
        if check and not converged:
            raise SolveError(worst, results)
        return results

    def sweep(self, var, start, stop, steps, *, scale=False, predictor="tangent",
              max_halvings=10, progress=False):
        """Marches the model quantities named ``var`` (``*`` for any characters:
        ``"*.T out"`` is the three heaters' outlets) from ``start`` to
        ``stop`` in ``steps`` equal steps (``steps + 1`` points), as
        ``reformer-host sweep`` does: the first point solved from the host's
        "I" start, the others by continuation (``predictor`` "tangent" or
        "previous"), a failed step halved up to ``max_halvings`` times. With
        ``scale`` the values are factors on the quantities' values as the
        flowsheet holds them, the case's on a new flowsheet (``"feed.F*"``,
        0.8 to 1.2: the space velocity ±20 %). ``progress`` shows a tqdm bar
        of the points where tqdm is installed, else prints the command's line
        per point on stderr. The flowsheet is left at the
        last converged point.

        Returns a DataFrame with one row per point and the columns of
        sweep.csv: ``var`` (the value), "status" ("converged", or why a grid
        value was not reached), "on_grid" (bool: a requested value, not one
        reached by a halved step), "retries", "newton_iterations",
        "seconds", then the host's summary ("C5+ LV %", "C5+ RON", "R1 outlet
        T", ...; NaN where a point did not converge). ``df.attrs``:
        "units" (column name to unit, "" for a count, "-" dimensionless),
        "variable" (``var``), "complete" (every grid value converged),
        "failures" (a DataFrame of the failed attempts, as
        sweep_failures.csv, with its own "units") and "statistics" (Newton
        iterations, KLU analyses, factorisations and refactorisations,
        seconds).

        Raises ValueError naming ``var`` when no quantity is named so, or
        the quantity that matches but is solved for; SolveError (with
        ``results`` None) when the first point does not converge."""
        steps = whole("steps", steps)
        with _bar(progress, steps + 1, "point") as bar:
            converged, worst, points, failures, complete, statistics = self._core.sweep(
                str(var), float(start), float(stop), steps, bool(scale), str(predictor),
                whole("max_halvings", max_halvings), bool(progress) and bar is None,
                None if bar is None else lambda value: bar.update(1))
        if not converged:
            raise SolveError(worst, None)
        frame = _table(points, {"status": str, "on_grid": bool, "retries": int,
                                "newton_iterations": int})
        failures = _table(failures, {"newton_iterations": int, "reason": str,
                                     "largest_residual": str})
        frame.attrs.update(variable=str(var), complete=complete, failures=failures,
                           statistics=statistics)
        return frame

    def transient(self, step, delta, until=0.1, outputs=100, *, bed_cp=1.0, rtol=1e-6,
                  progress=False):
        """The unit's response to a step, as ``reformer-host transient --step
        STEP:+DELTA`` computes it: the steady state solved from the host's
        "I" start, then the model quantities named ``step`` (``*`` for any
        characters, as in ``sweep``) changed by ``delta`` at t = 0 and the
        beds' heat capacity (``bed_cp`` kJ/(kg K) of catalyst) integrated by
        IDA (relative tolerance ``rtol``) until ``until`` h, reported at
        ``outputs`` + 1 equally spaced times. ``progress`` shows a tqdm bar of
        the output times where tqdm is installed. The flowsheet is left at
        the last output time.

        Returns a DataFrame of transient.csv: "time" (h), then the host's
        summary ("C5+ LV %", "C5+ RON", "R1 outlet T", ...), one row per
        output time. ``df.attrs``: "units" (column name to unit), "step"
        and "delta", "beds" (a DataFrame of bed_temperatures.csv: time and
        every bed temperature that has a heat capacity, K), "completed"
        (IDA reached ``until``), "failure" (IDA's message when it stopped
        early, else "") and "statistics" (transient_statistics.csv: quantity,
        value, unit).

        Raises ValueError naming ``step`` when no quantity is named so, or
        one that matches is solved for; SolveError (``results`` None) when
        the steady state does not converge."""
        outputs = whole("outputs", outputs, 1, 1000000)
        with _bar(progress, outputs + 1, "output") as bar:
            converged, worst, table, beds, completed, failure, statistics = self._core.transient(
                str(step), float(delta), positive("until", until), outputs,
                positive("bed_cp", bed_cp), positive("rtol", rtol),
                None if bar is None else lambda t: bar.update(1))
        if not converged:
            raise SolveError(worst, None)
        frame = _table(table, {})
        frame.attrs.update(step=str(step), delta=float(delta), beds=_table(beds, {}),
                           completed=bool(completed), failure=failure,
                           statistics=_table(statistics, {"quantity": str, "unit": str}))
        return frame

    def optimise(self, *, objective="yield", ron_min=None, wall_max=930.0, coke_factor=1.5,
                 temperature_window=25.0, pressure_window=0.15, h2hc=(3.0, 6.0),
                 max_iterations=200, tolerance=1e-6, out=None):
        """``reformer-host optimise``: the most C5+ (``objective`` "yield") or
        margin ("margin") at a C5+ RON of at least ``ron_min`` (default the
        base case's), each heater's peak tube wall at most ``wall_max`` K,
        each reactor's coke at most ``coke_factor`` times its base rate, the
        inlet temperatures within ``temperature_window`` K and R1's inlet
        pressure within the fraction ``pressure_window`` of the base case's,
        H2/HC within ``h2hc``. The base case is solved first, from the
        flowsheet's start; the flowsheet is left at the optimum.

        The command's files (optimise.json, history.csv and its pictures) go
        to ``out``, or to a temporary folder. Returns a Fit of optimise.json;
        raises FitError (with the Fit) when Ipopt finds no optimum,
        SolveError when the base case does not converge, and RuntimeError in
        a build without Ipopt."""
        core = _fits()
        if objective not in ("yield", "margin"):
            raise ValueError(f"objective must be yield or margin, not {objective!r}")
        low, high = (float(v) for v in h2hc)
        if not low < high:
            raise ValueError(f"h2hc must be (LOW, HIGH) with LOW below HIGH, not {h2hc!r}")
        return _run_fit("optimise", out, lambda folder: core.optimise(
            self._core, folder, objective, -1.0 if ron_min is None else float(ron_min),
            positive("wall_max", wall_max), positive("coke_factor", coke_factor),
            positive("temperature_window", temperature_window),
            positive("pressure_window", pressure_window), (low, high),
            whole("max_iterations", max_iterations, 1), positive("tolerance", tolerance)))

    def estimate(self, data, *, fit=("dehydrogenation", "hydrocracking", "RON bias"), start=None,
                 max_iterations=100, out=None):
        """``reformer-host estimate``: the tuning inputs named in ``fit``
        fitted to the measurements ``data`` (a measurement file's path, or
        its dict: one run, or a campaign's runs), from ``start`` (their
        values in the order of ``fit``; default the case as given). The
        command's files (estimate.json, history.csv, objective.svg) go to
        ``out``, or to a temporary folder.

        Returns a Fit of estimate.json (``fit.estimate`` for ``predict``);
        raises FitError (with the Fit) when Ipopt finds no optimum,
        CaseError for measurements the reader refuses, and RuntimeError in
        a build without Ipopt."""
        core = _fits()
        fit = [fit] if isinstance(fit, str) else [str(name) for name in fit]
        if not fit or len(set(fit)) != len(fit):
            raise ValueError(f"fit must name each tuning input once, not {fit!r}")
        start = [] if start is None else [float(v) for v in start]
        if start and len(start) != len(fit):
            raise ValueError(f"start needs one value for each of fit's {len(fit)}, not {len(start)}")
        with _input_file(data, "measurements.json") as path:
            return _run_fit("estimate", out, lambda folder: core.estimate(
                self._core, folder, path, fit, start, whole("max_iterations", max_iterations, 1)))

    def predict(self, fit, data, *, out=None):
        """``reformer-host predict``: the measured quantities of the runs in
        ``data`` (a measurement file's path or its dict) predicted at the
        tuning inputs of ``fit`` (a Fit of ``estimate``, the dict of an
        estimate.json, or its path), each with its standard deviation and z.
        Returns a Fit of predict.json (``fit.table`` one row per prediction);
        RuntimeError in a build without Ipopt."""
        core = _fits()
        if isinstance(fit, Fit):
            fit = fit.document
        with _input_file(fit, "estimate.json") as fit_path, \
                _input_file(data, "measurements.json") as data_path:
            return _run_fit("predict", out, lambda folder: core.predict(self._core, folder,
                                                                        fit_path, data_path))

    def diagnose(self, at="start", *, unit="all", list=10):
        """The diagnosis ``reformer-host diagnose`` makes: degrees of freedom,
        structure, numerics and the derivative audit of the system the
        solver sees, at ``at`` ("start", "flow": the start built along the
        flow, or "solution": after solving), of every block or of one
        ``unit``'s (e.g. "R1.tank1"). Returns a Diagnosis; its repr is the
        command's text, with lists cut after ``list`` names."""
        if at not in ("start", "flow", "solution"):
            raise ValueError(f"at must be start, flow or solution, not {at!r}")
        faulty, text, document = self._core.diagnose(str(at), str(unit), whole("list", list, 0, 1000000))
        return Diagnosis(bool(faulty), text, json.loads(document))

    @property
    def x(self):
        """A copy of the flowsheet's variables."""
        return self._core.x()

    @x.setter
    def x(self, values):
        self._core.set_x(np.asarray(values, dtype=np.float64))

    def variable_names(self):
        """The name of every variable, in the order of ``x``."""
        return self._core.variable_names()

    def initialise(self):
        """The host's start values, block by block (what the cold start solves from)."""
        self._core.initialise()

    def system(self):
        """Every equation block as one square system over its unknowns."""
        return System(self._core.system())

    def tanks(self):
        """Positions (from 0) of each tank's variables, along the flow."""
        return self._core.tanks()

    def reactions(self):
        """The reaction network as the flowsheet uses it: per reaction its
        type, family and species lists."""
        return self._core.reactions()

    @property
    def parameters(self):
        """Position (from 0) of p(1)."""
        return self._core.parameters()


class Diagnosis:
    """What ``reformer-host diagnose`` finds: ``faulty`` (a fault was found:
    the command's exit status 3), ``report`` (its JSON document as a dict),
    and its text as the repr."""

    def __init__(self, faulty, text, report):
        self.faulty, self.text, self.report = faulty, text, report

    def __repr__(self):
        return self.text.rstrip("\n")

    @property
    def audit(self):
        """The derivative audit's worst entries: row, column, the analytic
        value, the central difference and their error (scaled system)."""
        frame = pd.DataFrame(self.report["audit"]["worst"],
                             columns=["row", "column", "analytic", "difference", "error"])
        frame.attrs["units"] = {"row": "", "column": "", "analytic": "-", "difference": "-", "error": "-"}
        return frame

    @property
    def bounds(self):
        """Variables at or near their bounds: name, value, bound, side, status."""
        frame = pd.DataFrame(self.report["numerics"]["bounds"],
                             columns=["name", "value", "bound", "side", "status"])
        frame.attrs["units"] = {"name": "", "value": "-", "bound": "-", "side": "", "status": ""}
        return frame


class Fit:
    """What optimise, estimate or predict wrote: ``document`` (the command's
    JSON as a dict), ``folder`` (where its files are, None once a temporary
    folder is gone), ``status`` (the command's exit status) and ``table``:
    the decisions (optimise), the parameters (estimate) or the predictions
    (predict) as a DataFrame."""

    _TABLES = {"optimise": "decisions", "estimate": "parameters", "predict": "predictions"}
    # Each list's columns in the order the command prints them.
    _COLUMNS = {
        "decisions": ["name", "base", "optimum"],
        "parameters": ["name", "value", "standard error"],
        "predictions": ["run", "name", "quantity", "unit", "measured", "predicted", "sigma",
                        "inputs' sigma", "total sigma", "z"],
        "constraints": ["name", "lower", "upper", "base", "optimum"],
        "measurements": ["name", "quantity", "measured", "fitted", "sigma", "residual/sigma"],
    }

    def __init__(self, command, document, folder, status):
        self.command, self.document, self.folder, self.status = command, document, folder, status

    def __repr__(self):
        head = {k: self.document[k] for k in ("status", "iterations", "sum of z^2")
                if k in self.document}
        return f"<reformer.Fit of {self.command}: {head}>"

    @property
    def table(self):
        """The command's main table: one row per decision (name, base,
        optimum), parameter (name, value, standard error) or prediction."""
        return self._list(self._TABLES[self.command])

    @property
    def constraints(self):
        """optimise: each constraint's name, lower and upper bound, base and optimum."""
        return self._list("constraints")

    @property
    def measurements(self):
        """estimate: each measurement's name, quantity, measured and fitted
        value, sigma and residual/sigma."""
        return self._list("measurements")

    def _list(self, key):
        return pd.DataFrame(self.document.get(key, []), columns=self._COLUMNS[key])

    @property
    def correlation(self):
        """estimate: the parameters' correlation matrix, by name."""
        names = [p["name"] for p in self.document.get("parameters", [])]
        values = np.asarray(self.document.get("correlation", []), dtype=float)
        return pd.DataFrame(values.reshape(len(names), len(names)), index=names, columns=names)


def _fits():
    if not _core.has_ipopt:
        raise RuntimeError("optimise, estimate and predict need Ipopt, which this build of reformer "
                           "was made without (Debian: coinor-libipopt-dev)")
    return _core


@contextlib.contextmanager
def _input_file(value, name):
    """A path to ``value``: itself if it is a path, else the dict written as
    JSON into a temporary folder."""
    if isinstance(value, (str, os.PathLike)):
        yield os.fspath(value)
        return
    with tempfile.TemporaryDirectory(prefix="reformer-") as folder:
        path = os.path.join(folder, name)
        with open(path, "w") as f:
            json.dump(value, f)
        yield path


def _run_fit(command, out, run):
    """Runs a fit command into ``out`` (or a temporary folder) and reads its JSON back."""
    with contextlib.ExitStack() as stack:
        folder = os.fspath(out) if out is not None else stack.enter_context(
            tempfile.TemporaryDirectory(prefix="reformer-"))
        status = run(folder)
        path = os.path.join(folder, command + ".json")
        if status == 5 or not os.path.exists(path):
            raise SolveError([], None) if status == 5 else RuntimeError(
                f"{command} ended with status {status} and wrote no {command}.json")
        with open(path) as f:
            fit = Fit(command, json.load(f), folder if out is not None else None, status)
    if status == 4:
        raise FitError(f"{command}: Ipopt found no optimum ({fit.document.get('status')})", fit)
    return fit


@contextlib.contextmanager
def _bar(progress, total, unit):
    """A tqdm bar of ``total`` ``unit``s on stderr while the block runs, when
    ``progress`` is asked for and tqdm is installed; else None."""
    bar = None
    if progress:
        try:
            from tqdm import tqdm
            bar = tqdm(total=total, unit=unit, file=sys.stderr)
        except ImportError:
            pass
    try:
        yield bar
    finally:
        if bar is not None:
            bar.close()


def _table(table, types):
    """A study's table (columns as (name, unit), rows) as a DataFrame: float
    columns but for those in ``types``, units in attrs."""
    columns, rows = table
    names = [name for name, _ in columns]
    frame = pd.DataFrame(rows, columns=names).astype({name: types.get(name, float)
                                                       for name in names})
    frame.attrs["units"] = dict(columns)
    return frame


class System:
    """F(u) = 0 over the unknowns u of every block: residuals and the sparse
    Jacobian (the library's values for its equations, assembled by the host:
    entries on one place summed) at any u."""

    def __init__(self, core):
        self._core = core
        self.size, self.nnz = core.size, core.nnz
        self._indptr = core.indptr().astype(np.int32)
        self._indices = core.indices().astype(np.int32)

    def start(self):
        """The unknowns as the flowsheet holds them now."""
        return self._core.gather()

    def residuals(self, u):
        """F(u): every equation's residual at the unknowns u (numpy array)."""
        return self._core.residuals(np.ascontiguousarray(u, dtype=np.float64))

    def jacobian(self, u):
        """The Jacobian at u as a scipy.sparse.csc_matrix."""
        values = np.empty(self.nnz)
        self._core.jacobian_into(np.ascontiguousarray(u, dtype=np.float64), values)
        return scipy.sparse.csc_matrix((values, self._indices, self._indptr),
                                       shape=(self.size, self.size))

    def row_names(self):
        """The name of each equation (row of the Jacobian)."""
        return self._core.row_names()

    def column_names(self):
        """The name of each unknown (column of the Jacobian)."""
        return self._core.column_names()

    def unknowns(self):
        """Position (from 0) in the flowsheet's variables of each unknown."""
        return self._core.unknowns()

    def time_jacobian(self, u, repeats=100):
        """Seconds per Jacobian evaluation at u, timed in C++ (for comparisons)."""
        return self._core.time_jacobian(np.ascontiguousarray(u, dtype=np.float64),
                                        whole("repeats", repeats, 1, 2**31 - 1))


class Results:
    """A solved (or, with ``converged`` false, the last) state of a flowsheet.

    ``document`` is the host's results document (what ``reformer-host solve``
    writes to results.json); the properties give its parts as pandas
    tables, each with its units in ``attrs["units"]`` and temperatures in K.
    ``repr(results)`` is the summary ``reformer-host solve`` prints; in a
    notebook the results show as HTML tables."""

    def __init__(self, document, converged, flowsheet):
        self.document = document
        self.converged = converged
        self.flowsheet = flowsheet
        self.x = flowsheet.x

    def __repr__(self):
        return _summary.heading(self.document, self.converged) + "\n\n" + _summary.text(self.document)

    def _repr_html_(self):
        return _summary.html_tables(self.document, self.converged)

    @property
    def variables(self):
        """Every variable of the flowsheet by name (a pandas Series)."""
        return pd.Series(self.x, index=self.flowsheet.variable_names())

    def sensitivities(self, wrt):
        """The derivatives of every summary output at this solution in the
        model quantities named in ``wrt`` (each as ``reformer-host
        quantities`` lists it, ``*`` for any characters, every match moved
        together), as ``reformer-host sensitivity --wrt`` gives them: by the
        implicit function theorem, from one factorisation of the Jacobian at
        the solution, no solve repeated. A DataFrame with a row per output
        (its value in column "value") and a column per name of ``wrt``, per
        unit of that quantity; the outputs' units in ``attrs["units"]``."""
        if isinstance(wrt, str):
            wrt = [wrt]
        wrt = [str(w) for w in wrt]
        if not self.converged:
            raise ValueError("sensitivities need a solution: this solve did not converge")
        self.flowsheet.x = self.x  # the state this result holds
        outputs, units, values, names, derivative = self.flowsheet._core.sensitivities(wrt)
        table = pd.DataFrame(derivative, index=pd.Index(outputs, name="output"), columns=names)
        table.insert(0, "value", values)
        table.attrs["units"] = dict(zip(outputs, units))
        return table

    @property
    def summary(self):
        """The summary as tables: "case" (its name), and DataFrames "solve",
        "products", "reactors" and "heaters" (each with ``attrs["units"]``).
        The calculators' values and the streams are in ``document`` and
        ``streams``."""
        d = self.document
        return {"case": d["case"], "solve": _summary.solve(d), "products": _summary.products(d),
                "reactors": _summary.reactors(d), "heaters": _summary.heaters(d)}

    @property
    def products(self):
        """The products' figures by name (a dict; None where not available);
        ``summary["products"]`` is the same as a DataFrame with units."""
        return dict(self.document["products"])

    @property
    def profiles(self):
        """One row per tank along the beds: reactor, tank, catalyst fraction
        (cumulative at the tank's outlet), T (K), P (bar), and the mole
        fractions of H2, paraffins, naphthenes and aromatics."""
        frame = pd.DataFrame(self.document["profiles"], columns=PROFILE_COLUMNS)
        frame.attrs["units"] = {c: _summary.PROFILE_UNITS[c] for c in PROFILE_COLUMNS}
        return frame

    @property
    def reactors(self):
        """One row per reactor: inlet and outlet T, dT (K), catalyst (kg), coke (kg/h)."""
        return _summary.reactors(self.document)

    @property
    def heaters(self):
        """One row per heater: duty and the tube model's duty (MW), peak tube wall T (K)."""
        return _summary.heaters(self.document)

    @property
    def streams(self):
        """Species flows (kmol/h), one column per stream; T (K), P (bar) and
        total (kmol/h) below; ``attrs["units"]`` by row."""
        columns = {}
        for name, s in self.document["streams"].items():
            columns[name] = pd.concat([pd.Series(s["flows"]),
                                       pd.Series({"total": s["total"], "T": s["T"], "P": s["P"]})])
        frame = pd.DataFrame(columns)
        frame.attrs["units"] = {row: {"T": "K", "P": "bar"}.get(row, "kmol/h") for row in frame.index}
        return frame
