#!/usr/bin/env python3
"""One Jacobian evaluation of the whole flowsheet: from Python (reformer,
a scipy.sparse.csc_matrix back), from C++ (the host's own assembly, timed
in C++ in the same process), and through a naive ctypes loop over the
library's kinetics entry points as a user would write it (the kinetics
blocks only: rates, reactor-wide and fraction equations of every tank).

Repetitions interleaved in random order; the fastest of each is kept.

    PYTHONPATH=build/ci/python/package /usr/bin/python3 python/perf/jacobian.py [--tanks N]
"""
import argparse
import ctypes
import random
import time

import numpy as np
import scipy.sparse

import reformer

I64, F64 = ctypes.POINTER(ctypes.c_int64), ctypes.POINTER(ctypes.c_double)


def naive_ctypes_jacobian(library, sheet, x):
    """Every kinetics "J" call of the flowsheet through ctypes, gathered
    into one sparse matrix (rows: the calls' equations in order)."""
    tanks, reactions, p = sheet.tanks(), sheet.reactions(), sheet.parameters
    rows, cols, vals = [], [], []
    row = 0
    jac = np.zeros(217)
    eqs = np.zeros(217, dtype=np.int64)
    pos = np.zeros(217, dtype=np.int64)
    count = ctypes.c_int64()
    xp = x.ctypes.data_as(F64)
    for t in tanks:
        for j, r in enumerate(reactions):
            k = t["rate_coefficients"] + j
            K = t["equilibrium"][j] if t["equilibrium"][j] >= 0 else k
            d = np.array([0, t["pressure"] + 1, t["fractions"] + 1, 0, k + 1, K + 1,
                          t["wide"] + 1, p + 1, 0, 0, 0, 0], dtype=np.int64)
            reactants = np.array(r["reactants"] or [1], dtype=np.int64)
            products = np.array(r["products"] or [1], dtype=np.int64)
            exponents = np.array(r["exponents"] or [1.0])
            flag = ctypes.c_int64(-1 if r["reversible"] else 0)
            args = [ctypes.byref(ctypes.c_int64(r["type"])), ctypes.byref(flag),
                    ctypes.byref(flag), ctypes.byref(ctypes.c_int64(len(r["reactants"]))),
                    reactants.ctypes.data_as(I64), None,
                    ctypes.byref(ctypes.c_int64(len(r["products"]))),
                    products.ctypes.data_as(I64), exponents.ctypes.data_as(F64),
                    d.ctypes.data_as(I64), xp, ctypes.byref(ctypes.c_double())]
            library.QX_KIRNOX_UKINRATE(b"S", None, None, None, *args, None, ctypes.byref(count),
                                       pos.ctypes.data_as(I64), ctypes.c_int64(1))
            library.QX_KIRNOX_UKINRATE(b"J", None, None, None, *args, jac.ctypes.data_as(F64),
                                       ctypes.byref(count), None, ctypes.c_int64(1))
            n = count.value
            rows += [row] * n
            cols += (pos[:n] - 1).tolist()
            vals += jac[:n].tolist()
            row += 1
        d = np.array([0, 0, t["fractions"] + 1, 0, 0, 0, t["wide"] + 1, p + 1, 0, 0, 0, 0],
                     dtype=np.int64)
        for mode in (b"S", b"J"):
            library.QX_KIRNOX_UKINGEQN(mode, None, None, d.ctypes.data_as(I64), xp, None, None,
                                       jac.ctypes.data_as(F64), ctypes.byref(count),
                                       eqs.ctypes.data_as(I64), pos.ctypes.data_as(I64),
                                       ctypes.c_int64(1))
        n = count.value
        rows += (row + eqs[:n] - 1).tolist()
        cols += (pos[:n] - 1).tolist()
        vals += jac[:n].tolist()
        row += 8
        for i in range(49):
            d = np.zeros(12, dtype=np.int64)
            d[2], d[10], d[11] = t["flows"] + i + 1, t["fractions"] + i + 1, t["total"] + 1
            for mode in (b"S", b"J"):
                library.QX_KIRNOX_UKINREQN(mode, None, None, None, None, d.ctypes.data_as(I64),
                                           xp, None, None, jac.ctypes.data_as(F64),
                                           ctypes.byref(count), eqs.ctypes.data_as(I64),
                                           pos.ctypes.data_as(I64), ctypes.c_int64(1))
            rows += [row] * 3
            cols += (pos[:3] - 1).tolist()
            vals += jac[:3].tolist()
            row += 1
    return scipy.sparse.csc_matrix((vals, (rows, cols)), shape=(row, x.size))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--tanks", type=int, default=0, help="per reactor (default: the case's)")
    parser.add_argument("--repetitions", type=int, default=7)
    args = parser.parse_args()
    case = reformer.Case.builtin()
    sheet = case.flowsheet(args.tanks)
    sheet.initialise()
    system = sheet.system()
    u = system.start()
    x = sheet.x
    library = ctypes.CDLL(reformer.library_path())

    calls = 20
    timers = {
        "Python: System.jacobian -> csc_matrix": lambda: timed(lambda: system.jacobian(u), calls),
        "C++: the host's assembly, timed in C++": lambda: system.time_jacobian(u, calls),
        "naive ctypes loop (kinetics blocks only)":
            lambda: timed(lambda: naive_ctypes_jacobian(library, sheet, x), 2),
    }
    best = {name: float("inf") for name in timers}
    order = [name for name in timers for _ in range(args.repetitions)]
    random.shuffle(order)
    for name in order:
        best[name] = min(best[name], timers[name]())
    cpp = best["C++: the host's assembly, timed in C++"]
    print(f"{case.name}: {system.size} unknowns, {system.nnz} Jacobian entries; "
          f"fastest of {args.repetitions} repetitions")
    for name, seconds in best.items():
        print(f"  {name:45s} {seconds * 1e3:9.3f} ms   {seconds / cpp:6.3f} x C++")


def timed(call, repeats):
    started = time.perf_counter()
    for _ in range(repeats):
        call()
    return (time.perf_counter() - started) / repeats


if __name__ == "__main__":
    main()
