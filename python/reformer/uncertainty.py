"""The uncertainty of a prediction: parameter sets drawn from a fit's
covariance, solved as a batch, and the spread of every output against the
linearised interval ``sqrt(sᵀ C s)`` from the sensitivities at the fit.

A fit (``estimate.json`` of ``reformer-host estimate``) names its tuning
inputs; each is a field of the case file, so that a draw is a row of a batch:

====================================  ==============================================
tuning input                          case field it sets
====================================  ==============================================
``RON bias``, ``MON bias``            ``octcalc.biases[0]``, ``[3]``: the C5+ octanes'
                                      biases (the value added to the case's)
a reaction family's log factor θ      ``react.cc_scale[j]`` of every REACT_CC scaling
(``dehydrogenation``, ...)            parameter of that family's entries, times e^θ
``decay floor``, ``decay amplitude``, ``kinetics.parameters[24]``, ``[25]``, ``[26]``
``decay rate``                        (p(25), p(26), p(27)) as they stand
``LTENDC position factor k``          ``ltendc.position_factors[k-1]`` as it stands
====================================  ==============================================

The three coke families share one scaling parameter, so a log factor on one
of them alone is not a case field and is refused.
"""
import copy
import json
import math

import numpy as np
import pandas as pd

from . import batch as _batch
from . import case as _case
from .vectors import PRODUCTS, _document

# 0-based positions in react.cc_scale of each family's scaling parameters
# (the parameter of each reaction entry the family uses).
FAMILY_SCALES = {
    "isomerisation": list(range(0, 9)),
    "ring isomerisation": list(range(20, 26)),
    "dehydrogenation": list(range(26, 35)),
    "dehydrocyclisation": list(range(35, 41)),
    "hydrocracking": list(range(41, 51)),
    "dealkylation": list(range(51, 59)),
    "hydrogenolysis": [59, 60],
}
# The positions in octcalc.biases of the C5+ RON's and MON's biases.
BIASES = {"RON bias": 0, "MON bias": 3}
DECAY = {"decay floor": 24, "decay amplitude": 25, "decay rate": 26}


def tuning_fields(document, values):
    """The case fields (path to value) that put the tuning inputs ``values``
    (name to value, as a fit names them) on the case ``document``."""
    fields = {}
    for name, value in values.items():
        value = float(value)
        if name in BIASES:
            k = BIASES[name]
            fields[f"octcalc.biases[{k}]"] = document["octcalc"]["biases"][k] + value
        elif name in FAMILY_SCALES:
            for j in FAMILY_SCALES[name]:
                fields[f"react.cc_scale[{j}]"] = document["react"]["cc_scale"][j] * math.exp(value)
        elif name in DECAY:
            fields[f"kinetics.parameters[{DECAY[name]}]"] = value
        elif name.startswith("LTENDC position factor "):
            fields[f"ltendc.position_factors[{int(name.rsplit(' ', 1)[1]) - 1}]"] = value
        else:
            known = ", ".join(list(BIASES) + list(FAMILY_SCALES) + list(DECAY) + ["LTENDC position factor k"])
            raise ValueError(f"tuning input {name!r} is not a case field (known: {known})")
    return fields


def fit_inputs(estimate):
    """The fit's inputs and their covariance from ``estimate`` (the dict of
    estimate.json, or its path): (names, values, covariance). An input
    fitted per run enters at its mean over the runs, with the covariance of
    that mean."""
    if not isinstance(estimate, dict):
        with open(estimate) as f:
            estimate = json.load(f)
    for key in ("fit", "per run", "runs", "parameters", "covariance"):
        if key not in estimate:
            raise ValueError(f"no {key!r}: not an estimate's output")
    if not estimate.get("identifiable", False):
        raise ValueError("the fit did not determine its inputs (no covariance)")
    names, runs = list(estimate["fit"]), len(estimate["runs"])
    theta = np.array([p["value"] for p in estimate["parameters"]], dtype=float)
    c = np.asarray(estimate["covariance"], dtype=float).reshape(len(theta), len(theta))
    a, p = np.zeros((len(names), len(theta))), 0
    for row, name in enumerate(names):
        count = runs if name in estimate["per run"] else 1
        a[row, p:p + count] = 1.0 / count
        p += count
    if p != len(theta):
        raise ValueError("parameters and covariance do not match the fit")
    return names, a @ theta, a @ c @ a.T


def draws(names, mean, covariance, n, seed=0):
    """``n`` parameter sets from N(mean, covariance): a DataFrame, a column per input."""
    rng = np.random.default_rng(seed)
    return pd.DataFrame(rng.multivariate_normal(mean, covariance, size=int(n)), columns=names)


def linearised(results, document, names, mean, covariance, *, tanks=None, step=0.01):
    """The linearised prediction at the fit (``results``, solved at the fit's
    inputs ``mean``): a DataFrame, a row per output of
    ``reformer.vectors.PRODUCTS``, its value, dy/dθ per input and the
    standard deviation sqrt(sᵀ C s). An input that is a model quantity
    (the decay law's, LTENDC's position factors) by ``Results.sensitivities``;
    an octane bias moves its octane by one and nothing else; a family's log
    factor is fixed data inside REACT_CC, not a quantity one can set, so by
    central differences of two solves (``tanks`` per reactor) at ±``step``."""
    rows = [o for _, o, _ in PRODUCTS]
    quantities = {name: (f"p({DECAY[name] + 1})" if name in DECAY else
                         f"LTENDC.position factor[{name.rsplit(' ', 1)[1]}]")
                  for name in names if name in DECAY or name.startswith("LTENDC position factor ")}
    s = results.sensitivities(list(quantities.values()) or [])
    table = pd.DataFrame({"value": s.loc[rows, "value"].to_numpy()},
                         index=pd.Index([p for p, _, _ in PRODUCTS], name="output"))
    at = dict(zip(names, mean))
    for name in names:
        if name in quantities:
            table[name] = s.loc[rows, quantities[name]].to_numpy()
        elif name in BIASES:
            table[name] = [1.0 if o == "C5+ " + name.split()[0] else 0.0 for o in rows]
        else:
            y = []
            for h in (-step, step):
                fields = tuning_fields(document, {**at, name: at[name] + h})
                solved = _case.Case.from_dict(_with(document, fields)).solve(tanks=tanks)
                y.append(solved.sensitivities([]).loc[rows, "value"].to_numpy())
            table[name] = (y[1] - y[0]) / (2 * step)
    g = table[list(names)].to_numpy()
    table["sd"] = np.sqrt(np.einsum("ij,jk,ik->i", g, np.asarray(covariance), g))
    return table


def predict(estimate, *, base=None, n=100, seed=0, tanks=None, client=None, chunk_size=4, out=None,
            progress=False):
    """Draws ``n`` sets of the fit's inputs from its covariance, solves each
    over ``base`` (a Case, a case file's path or its dict; default the
    built-in case) as a batch, and returns (table, draws, batch): ``table``
    one row per output with the prediction at the fit's values, the
    sampled mean, standard deviation, 2.5 % and 97.5 % quantiles, the
    linearised standard deviation and its 95 % interval, and the count of
    draws that failed."""
    names, mean, covariance = fit_inputs(estimate)
    document = _document(base)
    sets = draws(names, mean, covariance, n, seed)
    cases = pd.DataFrame([tuning_fields(document, dict(row)) for _, row in sets.iterrows()],
                         index=pd.RangeIndex(len(sets), name="draw"))
    batch = _batch.run(cases, client, base=document, tanks=tanks, chunk_size=chunk_size, out=out,
                       progress=progress)
    at_fit = _case.Case.from_dict(_with(document, tuning_fields(document, dict(zip(names, mean))))).solve(tanks=tanks)
    linear = linearised(at_fit, document, names, mean, covariance, tanks=tanks)
    solved = batch[batch["converged"].astype(bool)]
    rows = []
    for output, _, column in PRODUCTS:
        y, value, sd = solved[column].astype(float), linear.loc[output, "value"], linear.loc[output, "sd"]
        rows.append({"output": output, "prediction": value, "mean": y.mean(), "sd": y.std(ddof=1),
                     "q2.5": y.quantile(0.025), "q97.5": y.quantile(0.975), "linear sd": sd,
                     "linear low": value - 1.96 * sd, "linear high": value + 1.96 * sd})
    table = pd.DataFrame(rows).set_index("output")
    table.attrs["failed"] = int(len(batch) - len(solved))
    return table, sets, batch


def _with(document, fields):
    d = copy.deepcopy(document)
    for path, value in fields.items():
        _batch.set_field(d, path, value)
    return d
