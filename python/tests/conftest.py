"""Shared fixtures: the check tool's sample case (descriptor, x and reactions
covering every rate type and both layouts) as numpy arrays."""
import json
import pathlib

import numpy as np
import pytest

SOURCE = pathlib.Path(__file__).resolve().parents[2]
CANARY = -7.25e300


def sample_case():
    case = json.loads((SOURCE / "tools" / "cases" / "sample.json").read_text())
    layout = case["x"]
    x = np.full(layout["size"], layout.get("fill", 0.0))
    d = np.array(case["descriptor"], dtype=np.int64)
    for values, word in (("species", 3), ("reactorWide", 7), ("parameters", 8)):
        start = d[word - 1] - 1
        x[start:start + len(layout[values])] = layout[values]
    for position, value in layout.get("at", {}).items():
        x[int(position) - 1] = value
    return case, d, x


@pytest.fixture(scope="session")
def sample():
    return sample_case()


def reaction_args(case, descriptor, reaction, reverse_rate=None):
    """(type, reversible, reverse_rate, reactants, products, exponents, descriptor)."""
    d = descriptor.copy()
    d[4], d[5] = reaction.get("k", d[4]), reaction.get("K", d[5])
    rev = reaction["reversible"]
    return (reaction["type"], rev, rev if reverse_rate is None else reverse_rate,
            np.array(reaction["reactants"], dtype=np.int64),
            np.array(reaction["products"], dtype=np.int64),
            np.array(reaction["exponents"], dtype=np.float64), d)


def with_margins(x, margin=8):
    """x inside a larger canary-filled buffer: (buffer, the view of x)."""
    buffer = np.full(x.size + 2 * margin, CANARY)
    buffer[margin:margin + x.size] = x
    return buffer, buffer[margin:margin + x.size]


@pytest.fixture(scope="module")
def client():
    """A local Dask cluster of two worker processes, one thread each."""
    distributed = pytest.importorskip("dask.distributed")
    cluster = distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                       dashboard_address=None)
    with distributed.Client(cluster) as c:
        yield c
    cluster.close()
