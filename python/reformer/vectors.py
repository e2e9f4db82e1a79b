"""Planning vectors: the yields at a base operating point and their deltas
per unit of a feed property and of a severity step, as a planning model's
linear program imports them: one row per product, a column for the base and
one per delta.

Each delta is found twice: exactly, from the sensitivities of the solved
plant (``Results.sensitivities``; a feed property by the chain rule over the
feed's component flows it moves), and by central differences of whole
solves, run as a batch, with the differences' own error (the change between
steps h and 2h) to compare against.

The properties and how the case moves them:

==============  =======  =====================================================
delta           unit     the case moves
==============  =======  =====================================================
``N+2A``        mol %    1 mol % of the feed from the paraffins to the
                         naphthenes, each family's species in proportion
                         (N+2A rises by one point; P, N and A are mol %)
``heavy end``   mol %    1 mol % of the feed from C5–C7 to C10 and above, each
                         group's species in proportion (end point and density
                         rise)
``inlet T``     K        the three reactors' inlet temperatures together
``pressure``    bar      the R1 inlet pressure (the loop's chain follows)
==============  =======  =====================================================
"""
import copy
import math
import pathlib
import re
import time

import numpy as np
import pandas as pd

from . import batch as _batch
from . import case as _case

# A planning row: its name, the sensitivities' output, the batch's output.
PRODUCTS = [
    ("C5+ wt %", "C5+ yield (mass)", "C5+ wt %"),
    ("C5+ LV %", "C5+ yield (volume)", "C5+ LV %"),
    ("H2 wt %", "H2 yield", "H2 yield"),
    ("C5+ RON", "C5+ RON", "C5+ RON"),
    ("C5+ MON", "C5+ MON", "C5+ MON"),
    ("reformate aromatics wt %", "reformate aromatics", "aromatics in reformate wt %"),
    ("recycle H2 purity mol %", "recycle H2 purity", "recycle H2 purity"),
    ("R1 coke kg/h", "R1 coke", "R1 coke"),
    ("R2 coke kg/h", "R2 coke", "R2 coke"),
    ("R3 coke kg/h", "R3 coke", "R3 coke"),
    ("charge heater duty MW", "charge heater duty", "charge heater duty"),
    ("interheater 1 duty MW", "interheater 1 duty", "interheater 1 duty"),
    ("interheater 2 duty MW", "interheater 2 duty", "interheater 2 duty"),
]
DELTAS = ["N+2A", "heavy end", "inlet T", "pressure"]
STEPS = {"N+2A": 1.0, "heavy end": 1.0, "inlet T": 1.0, "pressure": 0.25}


def _family(species):
    if species.startswith("A_"):
        return "A"
    if species == "CP" or re.match(r"^N\d?_", species):
        return "N"
    return "P"


def _carbon(species):
    match = re.search(r"_(\d+)$", species)
    return int(match.group(1)) if match else 5


def _shift(composition, source, target):
    """Per unit (1 mol %) of the feed moved from species ``source`` to
    ``target``, each side in proportion to its fractions: the change of
    every fraction (the sum is kept)."""
    total = sum(composition.values())
    s = sum(composition[k] for k in source)
    t = sum(composition[k] for k in target)
    change = {k: -0.01 * total * composition[k] / s for k in source}
    change.update({k: 0.01 * total * composition[k] / t for k in target})
    return change


def feed_moves(document):
    """Each feed property's change of the feed's composition per unit."""
    z = document["feed"]["composition"]
    return {"N+2A": _shift(z, [k for k in z if _family(k) == "P"], [k for k in z if _family(k) == "N"]),
            "heavy end": _shift(z, [k for k in z if _carbon(k) <= 7], [k for k in z if _carbon(k) >= 10])}


def _fields(document, delta, h):
    """The case fields (path to value) of ``document`` moved by ``h`` units of ``delta``."""
    if delta in ("N+2A", "heavy end"):
        z = document["feed"]["composition"]
        return {f"feed.composition.{k}": z[k] + h * dz for k, dz in feed_moves(document)[delta].items()}
    if delta == "inlet T":
        return {f"reactors.inlet_temperature_K[{k}]": t + h
                for k, t in enumerate(document["reactors"]["inlet_temperature_K"])}
    if delta == "pressure":
        return {"reactors.inlet_pressure_bar": document["reactors"]["inlet_pressure_bar"] + h}
    raise ValueError(f"no delta named {delta!r} (known: {', '.join(DELTAS)})")


def exact(results, document):
    """The base and the exact deltas at a solved point: a DataFrame, a row
    per product (``PRODUCTS``), columns "base" and one per delta."""
    v = results.variables
    species = list(document["feed"]["composition"])
    flows = [f"feed.F[{k}]" for k in species]
    s = results.sensitivities(flows + ["*.T out", "charge heater.P out"])
    z = document["feed"]["composition"]
    per_fraction = sum(v[f] for f in flows) / sum(z.values())  # kmol/h per unit of mole fraction
    table = pd.DataFrame(index=pd.Index([p for p, _, _ in PRODUCTS], name="product"))
    rows = [o for _, o, _ in PRODUCTS]
    table["base"] = s.loc[rows, "value"].to_numpy()
    for delta, moves in feed_moves(document).items():
        table[delta] = sum(s.loc[rows, f"feed.F[{k}]"].to_numpy() * per_fraction * dz for k, dz in moves.items())
    table["inlet T"] = s.loc[rows, "*.T out"].to_numpy()
    table["pressure"] = s.loc[rows, "charge heater.P out"].to_numpy()
    return table


def difference_cases(document, point="", fields=None):
    """The batch of solves the differences need: each delta at −2h, −h, h
    and 2h, a row each (index: point, delta, multiple of h), columns the
    case ``fields`` that make the point (path to value) and those moved."""
    rows, keys = [], []
    for delta in DELTAS:
        for m in (-2, -1, 1, 2):
            rows.append({**(fields or {}), **_fields(document, delta, m * STEPS[delta])})
            keys.append((point, delta, m))
    cases = pd.DataFrame(rows, index=pd.MultiIndex.from_tuples(keys, names=["point", "delta", "step"]))
    for column in cases.columns:  # every row sets every field: the point's value where it does not move it
        cases[column] = _filled(cases[column], _get(document, column))
    return cases


def _filled(column, value):
    """``column`` with ``value`` (a number or a list) in its empty cells."""
    empty = [isinstance(v, float) and math.isnan(v) for v in column]
    return pd.Series([value if e else v for v, e in zip(column, empty)], index=column.index, dtype=object) \
        if any(empty) else column


def differences(solved, point=""):
    """Central differences from a batch of ``difference_cases``: per delta
    the step-h difference and its error |D(h) − D(2h)| (a DataFrame each,
    a row per product)."""
    names = [b for _, _, b in PRODUCTS]
    index = pd.Index([p for p, _, _ in PRODUCTS], name="product")
    value, error = pd.DataFrame(index=index), pd.DataFrame(index=index)
    for delta in DELTAS:
        y = {m: solved.loc[(point, delta, m), names].astype(float).to_numpy() for m in (-2, -1, 1, 2)}
        h = STEPS[delta]
        d1 = (y[1] - y[-1]) / (2 * h)
        d2 = (y[2] - y[-2]) / (4 * h)
        value[delta], error[delta] = d1, np.abs(d1 - d2)
    return value, error


def planning(feeds=None, severities=None, *, base=None, tanks=None, client=None, chunk_size=4):
    """The planning vectors over a grid: every feed of ``feeds`` at every
    severity of ``severities`` (DataFrames, a row each, named by the index;
    columns case fields as ``reformer.batch`` names them; None: the base
    case alone), over ``base`` (a Case, a case file's path or its dict;
    default the built-in case). Returns a dict of point name ("feed/severity")
    to a dict: "exact" (base and deltas), "differences", "error" (the
    differences' own) and the seconds each route took (the exact one: a
    solve and its sensitivities; the differences: the batch's solves,
    summed over the workers)."""
    document = _document(base)
    feeds = pd.DataFrame(index=["base"]) if feeds is None else feeds
    severities = pd.DataFrame(index=["base"]) if severities is None else severities
    points, out, cases = {}, {}, []
    for f, feed in feeds.iterrows():
        for s, severity in severities.iterrows():
            name = f"{f}/{s}"
            d = copy.deepcopy(document)
            fields = {str(path): _batch._number(value) for path, value in list(feed.items()) + list(severity.items())
                      if not (isinstance(value, float) and math.isnan(value))}
            for path, value in fields.items():
                _batch.set_field(d, path, value)
            points[name] = d
            cases.append(difference_cases(d, name, fields))
    for name, d in points.items():
        started = time.perf_counter()
        results = _case.Case.from_dict(d).solve(tanks=tanks)
        table = exact(results, d)
        out[name] = {"exact": table, "exact seconds": time.perf_counter() - started}
    cases = pd.concat(cases)
    for column in cases.columns:
        for name, d in points.items():
            rows = cases.index.get_level_values("point") == name
            cases.loc[rows, column] = _filled(cases.loc[rows, column], _get(d, column))
    solved = _batch.run(cases, client, base=document, tanks=tanks, chunk_size=chunk_size, progress=False)
    failed = solved[~solved["converged"].astype(bool)]
    if len(failed):
        raise RuntimeError(f"{len(failed)} differenced solves failed: {failed['failure'].iloc[0]}")
    for name in points:
        out[name]["differences"], out[name]["error"] = differences(solved, name)
        out[name]["differences seconds"] = float(solved.loc[name, "seconds"].sum())
    return out


def write(vectors, directory):
    """Writes each point's vectors under ``directory``: POINT.csv (the exact
    base and deltas, the planning model's table) and
    POINT.differences.csv (the differences and their error); a point's
    "/" becomes "_"."""
    directory = pathlib.Path(directory)
    directory.mkdir(parents=True, exist_ok=True)
    paths = []
    for name, v in vectors.items():
        stem = name.replace("/", "_")
        v["exact"].to_csv(directory / f"{stem}.csv", float_format="%.10g")
        both = v["differences"].join(v["error"], rsuffix=" error")
        both.to_csv(directory / f"{stem}.differences.csv", float_format="%.10g")
        paths += [directory / f"{stem}.csv", directory / f"{stem}.differences.csv"]
    return paths


def _get(document, path):
    node = document
    for part in path.split("."):
        match = _batch._PATH.match(part)
        node = node[match.group(1)]
        if match.group(2) is not None:
            node = node[int(match.group(2))]
    return node


def _document(base):
    if isinstance(base, _case.Case):
        return base.data
    if isinstance(base, dict):
        return copy.deepcopy(base)
    return (_case.Case.builtin() if base is None else _case.Case.load(base)).data
