#!/usr/bin/env python3
"""A study of the built-in reformer from Python (runs headless).

1. Solves the built-in case with the reference host and draws the README's
   pictures with matplotlib: the temperature saw-tooth, P/N/A and hydrogen
   along the beds, the structure of the reactor-wide equations, and a
   yield-octane curve over the reactor inlet temperature.
2. Solves the same flowsheet with scipy.optimize.root, using the library's
   Jacobian as assembled by the host, and compares with the built-in solver.

    PYTHONPATH=build/default/python/package /usr/bin/python3 examples/python_study.py --out study
"""
import argparse
import pathlib
import time

import matplotlib

matplotlib.use("Agg")

import numpy as np  # noqa: E402
import scipy.optimize  # noqa: E402
import scipy.sparse  # noqa: E402
import scipy.sparse.linalg  # noqa: E402

import reformer  # noqa: E402
from reformer import kinetics, plot  # noqa: E402


class NewtonPreconditioner(scipy.sparse.linalg.LinearOperator):
    """The inverse of the library's Jacobian at the current iterate (sparse
    LU), refreshed after every nonlinear step: with it as the preconditioner
    of scipy's Newton-Krylov, each inner solve is a Newton step."""

    def __init__(self, system, u):
        super().__init__(np.float64, (system.size, system.size))
        self.system = system
        self.update(u, None)

    def update(self, u, f):
        self.lu = scipy.sparse.linalg.splu(scipy.sparse.csc_matrix(self.system.jacobian(u)))

    def _matvec(self, v):
        return self.lu.solve(np.asarray(v, dtype=np.float64).ravel())


class ScaledSystem:
    """Each equation divided by its largest Jacobian entry at the start, as
    the built-in solver scales its rows, so one tolerance fits them all."""

    def __init__(self, system, start):
        self.system, self.size = system, system.size
        largest = abs(system.jacobian(start)).max(axis=1).toarray().ravel()
        self.scale = np.where(largest > 0, 1.0 / largest, 1.0)

    def residuals(self, u):
        return self.scale * self.system.residuals(u)

    def jacobian(self, u):
        return scipy.sparse.diags(self.scale) @ self.system.jacobian(u)


def root_with_library_jacobian(system, start, fatol=1e-11, maxiter=50):
    scaled = ScaledSystem(system, start)
    return scipy.optimize.root(
        scaled.residuals, start, method="krylov",
        options={"fatol": fatol, "maxiter": maxiter,
                 "jac_options": {"inner_M": NewtonPreconditioner(scaled, start),
                                 "inner_maxiter": 5}})


def reactor_wide_structure():
    """The structure of the eight reactor-wide equations on a small layout:
    species block at x(11), g at x(71), p at x(81)."""
    descriptor = np.array([0, 1, 11, 0, 0, 0, 71, 81, 0, 0, 0, 0], dtype=np.int64)
    return kinetics.reactor_wide("S", descriptor, np.zeros(120))


def yield_octane_points(case, temperatures, tanks):
    points = []
    for t in temperatures:
        data = case.data
        data["reactors"]["inlet_temperature_K"] = [t, t, t]
        try:
            results = reformer.Case.from_dict(data).solve(tanks=tanks)
        except reformer.SolveError as e:
            print(f"  inlet {t - 273.15:.0f} C: left out ({e})")
            continue
        points.append({**results.products, "inlet T (K)": t})
        print(f"  inlet {t - 273.15:.0f} C: C5+ {results.products['C5+ LV %']:.2f} LV %, "
              f"RON {results.products['C5+ RON']:.2f}")
    return points


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", default="python-study-out", type=pathlib.Path)
    parser.add_argument("--tanks", type=int, default=0,
                        help="stirred tanks per reactor (default: the case's)")
    args = parser.parse_args()
    args.out.mkdir(parents=True, exist_ok=True)

    import pandas as pd
    case = reformer.Case.builtin()
    sheet = case.flowsheet(args.tanks)
    started = time.perf_counter()
    results = sheet.solve()
    built_in = time.perf_counter() - started
    print(f"{case.name}, {len(sheet.tanks()) // 3} tanks per reactor: converged in "
          f"{results.document['solve']['iterations']} Newton steps, {built_in:.2f} s")
    print(results.reactors.to_string())

    figures = {"temperature": plot.temperature(results), "pna": plot.pna(results),
               "hydrogen": plot.hydrogen(results),
               "reactor_wide_structure": plot.structure(
                   reactor_wide_structure(), title="reactor-wide equations: equations 1 to 8 "
                                                   "against positions of x")}
    print("yield-octane curve over the inlet temperature:")
    points = pd.DataFrame(yield_octane_points(case, np.arange(743.15, 799.0, 5.0),
                                              args.tanks))
    figures["yield_octane"] = plot.yield_octane(points)
    for name, figure in figures.items():
        figure.savefig(args.out / f"{name}.png", dpi=120)
    results.profiles.to_csv(args.out / "profiles.csv", index=False)

    # The same flowsheet with scipy: from the built-in solution moved by 0.1 %
    # at random, and from the host's cold start.
    system = sheet.system()
    solution = system.start()
    rng = np.random.default_rng(2026)
    starts = {"perturbed solution": solution * (1 + 1e-3 * rng.standard_normal(system.size))}
    cold = case.flowsheet(args.tanks)
    cold.initialise()
    starts["cold start"] = cold.system().start()
    for name, start in starts.items():
        started = time.perf_counter()
        try:
            found = root_with_library_jacobian(system, start, maxiter=20)
        except ValueError as e:  # e.g. a step into negative flows, where F is not finite
            print(f"scipy.optimize.root from the {name}: stopped ({e})")
            continue
        seconds = time.perf_counter() - started
        difference = np.max(np.abs(found.x - solution) / np.maximum(np.abs(solution), 1e-12))
        print(f"scipy.optimize.root (krylov, library Jacobian) from the {name}: "
              f"{'converged' if found.success else 'failed'} in {found.nit} steps, {seconds:.2f} s; "
              f"largest relative difference from the built-in solver {difference:.2e}")
    print(f"wrote {args.out}/" + "{" + ",".join(f"{n}.png" for n in figures) + ",profiles.csv}")


if __name__ == "__main__":
    main()
