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
import json

import numpy as np
import pandas as pd
import scipy.sparse

from . import _core
from ._arrays import positive, whole

__all__ = ["Case", "Flowsheet", "Results", "SolveError", "System"]

PROFILE_COLUMNS = ["reactor", "tank", "catalyst fraction", "T", "P", "H2", "paraffins",
                   "naphthenes", "aromatics"]


class SolveError(RuntimeError):
    """The solve did not converge; ``worst`` lists (equation, residual, scaled
    residual) of the largest residuals, ``results`` what the host reports at
    the last iterate."""

    def __init__(self, worst, results):
        rows = "; ".join(f"{row} {value:.4e}" for row, value, _ in worst[:3])
        super().__init__(f"no convergence; largest residuals: {rows}")
        self.worst, self.results = worst, results


class Case:
    """A case of the reference host: feed, reactors, separator, data."""

    def __init__(self, data):
        self._data = data

    @classmethod
    def builtin(cls):
        return cls(_core.CaseData.builtin())

    @classmethod
    def load(cls, path):
        return cls(_core.CaseData.load(str(path)))

    @classmethod
    def from_dict(cls, document):
        """A case from the dict of its case file (see ``Case.data``)."""
        return cls(_core.CaseData.parse(json.dumps(document)))

    @property
    def name(self):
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

    def sweep(self, var, start, stop, steps, *, tanks=None, scale=False, predictor="tangent",
              max_halvings=10, progress=False, bed=None):
        """``reformer-host sweep --var VAR --from START --to STOP --steps STEPS``
        on a new flowsheet of this case (``tanks`` per reactor or ``bed``,
        default the case's). See ``Flowsheet.sweep``."""
        return self.flowsheet(tanks, bed=bed).sweep(var, start, stop, steps, scale=scale,
                                           predictor=predictor, max_halvings=max_halvings,
                                           progress=progress)


class Flowsheet:
    """The host's flowsheet: variables, the solve, and the whole system."""

    def __init__(self, core):
        self._core = core

    def solve(self, start="auto", tolerance=1e-9, max_iterations=100, progress=False,
              check=True):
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
        0.8 to 1.2: the space velocity ±20 %). ``progress`` prints a line per
        point on stderr (a bar on a terminal). The flowsheet is left at the
        last converged point.

        Returns a DataFrame with one row per point and the columns of
        sweep.csv: ``var`` (the value), "status" ("converged", or why a grid
        value was not reached), "on_grid" (bool: a requested value, not one
        reached by a halved step), "retries", "newton_iterations",
        "seconds", then the host's summary ("C5+ yield", "RON", "R1 outlet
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
        converged, worst, points, failures, complete, statistics = self._core.sweep(
            str(var), float(start), float(stop), whole("steps", steps), bool(scale), str(predictor),
            whole("max_halvings", max_halvings), bool(progress))
        if not converged:
            raise SolveError(worst, None)
        frame = _table(points, {"status": str, "on_grid": bool, "retries": int,
                                "newton_iterations": int})
        failures = _table(failures, {"newton_iterations": int, "reason": str,
                                     "largest_residual": str})
        frame.attrs.update(variable=str(var), complete=complete, failures=failures,
                           statistics=statistics)
        return frame

    @property
    def x(self):
        """A copy of the flowsheet's variables."""
        return self._core.x()

    @x.setter
    def x(self, values):
        self._core.set_x(np.asarray(values, dtype=np.float64))

    def variable_names(self):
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
        return self._core.reactions()

    @property
    def parameters(self):
        """Position (from 0) of p(1)."""
        return self._core.parameters()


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
        return self._core.residuals(np.ascontiguousarray(u, dtype=np.float64))

    def jacobian(self, u):
        """The Jacobian at u as a scipy.sparse.csc_matrix."""
        values = np.empty(self.nnz)
        self._core.jacobian_into(np.ascontiguousarray(u, dtype=np.float64), values)
        return scipy.sparse.csc_matrix((values, self._indices, self._indptr),
                                       shape=(self.size, self.size))

    def row_names(self):
        return self._core.row_names()

    def column_names(self):
        return self._core.column_names()

    def unknowns(self):
        """Position (from 0) in the flowsheet's variables of each unknown."""
        return self._core.unknowns()

    def time_jacobian(self, u, repeats=100):
        """Seconds per Jacobian evaluation at u, timed in C++ (for comparisons)."""
        return self._core.time_jacobian(np.ascontiguousarray(u, dtype=np.float64),
                                        whole("repeats", repeats, 1, 2**31 - 1))


class Results:
    """A solved (or, with ``converged`` false, the last) state of a flowsheet."""

    def __init__(self, document, converged, flowsheet):
        self.document = document
        self.converged = converged
        self.flowsheet = flowsheet
        self.x = flowsheet.x

    @property
    def variables(self):
        """Every variable of the flowsheet by name (a pandas Series)."""
        return pd.Series(self.x, index=self.flowsheet.variable_names())

    @property
    def summary(self):
        """The summary: case, solve, reactors, heaters, products (units in "units")."""
        return {k: v for k, v in self.document.items() if k not in ("streams", "profiles")}

    @property
    def products(self):
        return dict(self.document["products"])

    @property
    def profiles(self):
        """One row per tank along the beds: reactor, tank, catalyst fraction
        (cumulative at the tank's outlet), T (K), P (bar), and the mole
        fractions of H2, paraffins, naphthenes and aromatics."""
        return pd.DataFrame(self.document["profiles"], columns=PROFILE_COLUMNS)

    @property
    def reactors(self):
        return pd.DataFrame(self.document["reactors"]).set_index("name")

    @property
    def heaters(self):
        return pd.DataFrame(self.document["heaters"]).set_index("name")

    @property
    def streams(self):
        """Species flows (kmol/h), one column per stream; T, P and total below."""
        columns = {}
        for name, s in self.document["streams"].items():
            columns[name] = pd.concat([pd.Series(s["flows"]),
                                       pd.Series({"total": s["total"], "T": s["T"], "P": s["P"]})])
        return pd.DataFrame(columns)
