"""Batches of cases, solved on a Dask cluster: one row per case in, one row
per case out, failures included with their reason.

A case is a row of a DataFrame whose columns name fields of the case file by
their path, with an index for one element of a list::

    reactors.inlet_temperature_K      every element of the list
    reactors.inlet_temperature_K[0]   R1's inlet only
    reactors.h2_hc_ratio
    feed.rate_kmol_h

each set over a base case (the built-in case unless given). Every case is
solved from scratch, as ``Case.solve`` solves it alone, so that a row of the
result is the same whichever worker, chunk or neighbour it had.
"""
import copy
import csv
import math
import os
import pathlib
import re
import sys
import time

import pandas as pd

from . import case as _case

_PATH = re.compile(r"^([A-Za-z_][A-Za-z0-9_]*)(?:\[(\d+)\])?$")


def set_field(document, path, value):
    """Sets the field of a case document named by ``path`` (dots between keys,
    ``[k]`` for one element of a list); a scalar on a list sets every element.
    Raises ValueError naming the path when the document has no such field."""
    parts = path.split(".")
    node = document
    for depth, part in enumerate(parts):
        match = _PATH.match(part)
        if not match:
            raise ValueError(f"case field {path!r}: {part!r} is not a field name")
        key, index = match.group(1), match.group(2)
        if not isinstance(node, dict) or key not in node:
            known = ", ".join(sorted(node)) if isinstance(node, dict) else "none"
            raise ValueError(f"case field {path!r}: no {key!r} here (known: {known})")
        last = depth == len(parts) - 1
        if index is not None:
            items = node[key]
            k = int(index)
            if not isinstance(items, list) or k >= len(items):
                raise ValueError(f"case field {path!r}: {key!r} has no element {k}")
            if last:
                items[k] = value
                return
            node = items[k]
        elif last:
            if isinstance(node[key], list) and not isinstance(value, (list, tuple)):
                node[key] = [value] * len(node[key])
            else:
                node[key] = value
            return
        else:
            node = node[key]


def _number(value):
    """A DataFrame cell as the case file's number (numpy scalars included)."""
    try:
        return value.item()
    except AttributeError:
        return value


def outputs(document):
    """The row a solved case gives: the products, each reactor's outlet
    temperature, drop and coke, each heater's duty and peak tube wall."""
    row = dict(document["products"])
    for r in document["reactors"]:
        row[f"{r['name']} outlet T"] = r["outlet T"]
        row[f"{r['name']} dT"] = r["dT"]
        row[f"{r['name']} coke"] = r["coke"]
    for h in document["heaters"]:
        row[f"{h['name']} duty"] = h["duty"]
        row[f"{h['name']} peak wall T"] = h["peak wall T"]
    return row


def solve_one(base, fields, tanks=None):
    """One case: ``fields`` (path to value) over the ``base`` document, solved
    alone. A dict: converged, iterations, seconds, failure ("" when solved)
    and the outputs."""
    started = time.perf_counter()
    try:
        document = copy.deepcopy(base)
        for path, value in fields.items():
            set_field(document, path, _number(value))
        results = _case.Case.from_dict(document).solve(tanks=tanks, check=False)
        row = {"converged": bool(results.converged),
               "iterations": results.document["solve"]["iterations"], "failure": ""}
        if results.converged:
            row.update(outputs(results.document))
        else:
            row["failure"] = "no convergence"
    except Exception as e:  # the reason goes into the row; the batch goes on
        row = {"converged": False, "iterations": 0, "failure": f"{type(e).__name__}: {e}"}
    row["seconds"] = time.perf_counter() - started
    return row


def _solve_chunk(base, chunk, tanks):
    return [(key, solve_one(base, fields, tanks)) for key, fields in chunk]


def _chunks(cases, size):
    """The cases in the order of their values, so that neighbours are close, cut into chunks."""
    ordered = cases.sort_values(list(cases.columns), kind="stable") if len(cases.columns) else cases
    items = [(key, dict(row)) for key, row in ordered.iterrows()]
    return [items[k:k + size] for k in range(0, len(items), size)]


def _done(path):
    """The case keys an earlier run of the batch already wrote to ``path``."""
    if not path or not pathlib.Path(path).is_file():
        return set()
    with open(path, newline="") as f:
        return {row["case"] for row in csv.DictReader(f)}


class _Appender:
    """Rows appended to a CSV as chunks finish, the header once, so that an
    interrupted batch keeps what it did."""

    def __init__(self, path):
        self.path = pathlib.Path(path) if path else None
        self.columns = None
        if self.path and self.path.is_file():
            with open(self.path, newline="") as f:
                self.columns = next(csv.reader(f), None)

    def add(self, rows):
        if not self.path or not rows:
            return
        if self.columns is None:
            names = []
            for row in rows:
                names += [k for k in row if k not in names]
            self.columns = names
        new = not self.path.is_file() or self.path.stat().st_size == 0
        with open(self.path, "a", newline="") as f:
            w = csv.DictWriter(f, fieldnames=self.columns, extrasaction="ignore")
            if new:
                w.writeheader()
            for row in rows:
                w.writerow({k: ("" if isinstance(v, float) and math.isnan(v) else v) for k, v in row.items()})
            f.flush()
            os.fsync(f.fileno())


def _progress(total):
    try:
        from tqdm import tqdm
        return tqdm(total=total, unit="case", file=sys.stderr)
    except ImportError:
        return None


def run(cases, client=None, *, base=None, tanks=None, chunk_size=4, out=None, progress=True):
    """Solves every row of ``cases`` (a DataFrame; columns name case fields,
    see the module's help) over ``base`` (a Case, a case file's path or its
    dict; default the built-in case) and returns a DataFrame indexed as
    ``cases``: converged, iterations, failure, seconds and the outputs.

    ``client``: a ``dask.distributed.Client``; without one, a local cluster of
    one worker process per core runs the batch and is closed after it.
    ``out``: a CSV the rows are appended to as chunks finish; cases already
    in it are skipped, so a batch that was stopped resumes. The index of
    ``cases`` must be unique: it names each case."""
    if not isinstance(cases, pd.DataFrame):
        raise TypeError("cases must be a pandas DataFrame, one row per case")
    if not cases.index.is_unique:
        raise ValueError("the index of cases names each case: it must be unique")
    if isinstance(base, _case.Case):
        document = base.data
    elif isinstance(base, dict):
        document = copy.deepcopy(base)
    elif base is None:
        document = _case.Case.builtin().data
    else:
        document = _case.Case.load(base).data
    for path in cases.columns:  # a misspelt column is refused before any worker starts
        set_field(copy.deepcopy(document), str(path), 0.0)
    done = {str(k) for k in _done(out)}
    todo = cases[[str(k) not in done for k in cases.index]]
    chunks = _chunks(todo, max(1, int(chunk_size)))

    from dask.distributed import Client, LocalCluster, as_completed
    own = None
    if client is None:
        own = LocalCluster(n_workers=os.cpu_count() or 1, threads_per_worker=1, processes=True,
                           dashboard_address=None)
        client = Client(own)
    appender = _Appender(out)
    bar = _progress(len(todo)) if progress else None
    rows, failures = {}, 0
    try:
        # A list of one: a dict would be scattered value by value, under its own keys.
        base_future = client.scatter([document], broadcast=True, hash=False)[0]
        futures = [client.submit(_solve_chunk, base_future, chunk, tanks, pure=False) for chunk in chunks]
        for future in as_completed(futures):
            finished = future.result()
            appender.add([{"case": key, **row} for key, row in finished])
            for key, row in finished:
                rows[key] = row
                failures += not row["converged"]
            if bar is not None:
                bar.update(len(finished))
                bar.set_postfix(failed=failures)
    finally:
        if bar is not None:
            bar.close()
        if own is not None:
            client.close()
            own.close()
    result = pd.DataFrame.from_dict(rows, orient="index")
    if out and done:  # the rows of the earlier run, read back
        earlier = pd.read_csv(out).set_index("case")
        earlier["failure"] = earlier["failure"].fillna("")
        earlier = earlier[[str(k) in done for k in earlier.index]]
        earlier.index = [next(k for k in cases.index if str(k) == str(e)) for e in earlier.index]
        result = pd.concat([earlier, result])
    result = result.reindex(cases.index)
    result.index.name = cases.index.name
    result.attrs["units"] = {"seconds": "s", "outlet T": "K", "dT": "K", "coke": "kg/h", "duty": "MW",
                             "peak wall T": "K"}
    return result
