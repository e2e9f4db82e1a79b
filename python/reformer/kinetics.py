"""The four kinetics entry points, with numpy arrays.

Arguments are as the library takes them: ``mode`` is a string whose first
character is read ("R" rate or residuals, "J" Jacobian values, "S" structure,
"I" initial values; anything else, lower case included, does nothing);
``descriptor`` holds positions of x counted from 1 (word N is
``descriptor[N - 1]``); species numbers in the reaction lists count from 1
within the species block. Integer arrays are int64, real arrays float64,
one-dimensional and contiguous; lists are converted, numpy arrays of another
dtype or layout are refused with TypeError or ValueError.

Results by mode:

- "R": the rate (a float; a two-dimensional x gives one rate per row), or the
  residuals (an array of 8 for ``reactor_wide``, a float for ``copy`` and
  ``ratio``). For a reaction type outside 1 to 10 the library writes no rate,
  and ``rate`` returns nan.
- "J": a ``scipy.sparse.csc_matrix`` of shape (equations, len(x)): row e is
  equation e + 1, column j is x(j + 1); values of entries on the same
  position are summed, as a host sums them. ``raw=True`` gives the values in
  the library's entry order instead.
- "S": the same shape with the number of entries at each place (int64);
  ``raw=True`` gives the positions (``rate``) or (equation numbers,
  positions) as the library lists them.
- "I": ``reactor_wide``, ``copy`` and ``ratio`` return a copy of x with the
  initial values written; with ``inplace=True`` they write into x itself
  (a writable float64 array) and return it. ``rate`` returns None.
- any other mode: None (the library writes an entry count of 0 only).

Every position a call can touch (from the descriptor and the lists) is
checked against len(x) before the call: an array too short, or a position
below 1, raises ValueError naming the variable and its descriptor word, and
nothing is called. The library itself validates no value: non-finite inputs
give IEEE results. These calls run without the interpreter lock and keep no
state; they may run in many threads at once. The reactor-wide equations read
Z from the host (``reformer.host.set_time_on_stream``).
"""
import math

import numpy as np
import scipy.sparse

from . import _core
from ._arrays import integers, reals

__all__ = ["rate", "reactor_wide", "copy", "ratio", "rate_positions"]


def _matrix(values, equations, positions, rows, size):
    """The entries as a csc_matrix (rows, size); entries on one place are
    added in entry order, from 0.0, as a host adds them."""
    key = (positions - 1) * rows + (equations - 1)
    places, slot = np.unique(key, return_inverse=True)
    data = np.bincount(slot, weights=values, minlength=places.size)
    if values.dtype.kind == "i":
        data = data.astype(np.int64)
    columns = places // rows
    indptr = np.zeros(size + 1, dtype=np.int32)
    np.cumsum(np.bincount(columns, minlength=size), out=indptr[1:])
    return scipy.sparse.csc_matrix((data, (places % rows).astype(np.int32), indptr),
                                   shape=(rows, size))


def _letter(mode):
    if not isinstance(mode, str):
        raise TypeError(f"mode must be a string, not {type(mode).__name__}")
    return mode[:1]


def rate(mode, type, reversible, reverse_rate, reactants, products, exponents,
         descriptor, x, *, raw=False):
    """One call of the rate routine for one reaction (types 1 to 10).

    ``reversible`` selects the reverse layout of types 1 to 4 in "J" and "S";
    the reverse term enters "R" when both flags are true."""
    letter = _letter(mode)
    args = (int(type), bool(reversible), bool(reverse_rate),
            integers("reactants", reactants), integers("products", products),
            reals("exponents", exponents), integers("descriptor", descriptor))
    x = reals("x", x)
    if letter == "R" and x.ndim == 2:
        return _core.rate_at_points(*args, x, math.nan)
    if letter == "J" and not raw:
        _, _, positions, count = _core.rate("S", *args, x, math.nan)
        values, _, _, _ = _core.rate(mode, *args, x, math.nan)
        return _matrix(values, np.ones(count, dtype=np.int64), positions, 1, x.size)
    values, equations, positions, count = _core.rate(mode, *args, x, math.nan)
    if letter == "R":
        return float(values[0])
    if letter == "J":
        return values
    if letter == "S":
        return positions if raw else _matrix(np.ones(count, dtype=np.int64), equations,
                                             positions, 1, x.size)
    return None


def rate_positions(type, reversible, reactants, products, descriptor):
    """Every position of x the rate routine can touch for this reaction, in
    any mode, as the binding reckons it before a call."""
    return _core.rate_positions(int(type), bool(reversible), integers("reactants", reactants),
                                integers("products", products),
                                integers("descriptor", descriptor))


def _equation(entry, rows, mode, descriptor, x, inplace, raw):
    letter = _letter(mode)
    descriptor = integers("descriptor", descriptor)
    if letter == "I":
        if inplace:
            if not isinstance(x, np.ndarray):
                raise TypeError("inplace=True needs x as a numpy array of float64")
        else:
            x = np.array(reals("x", x), dtype=np.float64, copy=True)
        entry(mode, descriptor, x)
        return x
    x = reals("x", x)
    if letter == "J" and not raw:
        _, equations, positions, _ = entry("S", descriptor, x)
        values, _, _, _ = entry(mode, descriptor, x)
        return _matrix(values, equations, positions, rows, x.size)
    values, equations, positions, count = entry(mode, descriptor, x)
    if letter == "R":
        return values if rows > 1 else float(values[0])
    if letter == "J":
        return values
    if letter == "S":
        return (equations, positions) if raw else _matrix(
            np.ones(count, dtype=np.int64), equations, positions, rows, x.size)
    return None


def reactor_wide(mode, descriptor, x, *, inplace=False, raw=False):
    """The eight reactor-wide equations (217 Jacobian entries); "I" writes g(1) to g(8)."""
    return _equation(_core.reactor_wide, 8, mode, descriptor, x, inplace, raw)


def copy(mode, descriptor, x, *, inplace=False, raw=False):
    """The copy equation x(w9) = x(w3); "I" writes x(w9)."""
    return _equation(_core.copy, 1, mode, descriptor, x, inplace, raw)


def ratio(mode, descriptor, x, *, inplace=False, raw=False):
    """The ratio equation x(w11) * x(w12) = x(w3); "I" writes x(w11)."""
    return _equation(_core.ratio, 1, mode, descriptor, x, inplace, raw)
