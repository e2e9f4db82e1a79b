"""The kinetics from Python: Jacobians against finite differences of the
residuals, structure as the binding reckons it, repeated positions, "I"."""
import numpy as np
import pytest
import scipy.optimize
import scipy.sparse

import reformer
from reformer import kinetics

from conftest import reaction_args, sample_case

CASE, DESCRIPTOR, X = sample_case()
# Every rate type, both layouts of types 1 to 4, a product listed twice.
REACTIONS = [
    {"type": t, "reversible": rev, "reactants": [4] if t != 5 else [3, 3, 9],
     "products": [2, 2, 6] if rev else [], "exponents": [1.0, 0.5, 2.0] if rev else [],
     "k": 131, "K": 132}
    for t in range(1, 11) for rev in ((False, True) if t <= 4 else (False,))
] + CASE["reactions"]


def reaction_id(r):
    return f"type{r['type']}-{'reverse' if r['reversible'] else 'forward'}-{r.get('name', '')}"


def step(x):
    return 1e-7 * np.maximum(np.abs(x), 1e-3)


@pytest.mark.parametrize("reaction", REACTIONS, ids=reaction_id)
def test_rate_jacobian_agrees_with_finite_differences(reaction):
    args = reaction_args(CASE, DESCRIPTOR, reaction)
    jacobian = kinetics.rate("J", *args, X)
    assert isinstance(jacobian, scipy.sparse.csc_matrix) and jacobian.shape == (1, X.size)
    fd = scipy.optimize.approx_fprime(X, lambda v: kinetics.rate("R", *args, v), step(X))
    np.testing.assert_allclose(jacobian.toarray()[0], fd, rtol=2e-5, atol=1e-7)


@pytest.mark.parametrize("entry", [kinetics.reactor_wide, kinetics.copy, kinetics.ratio])
def test_equation_jacobians_agree_with_finite_differences(entry):
    jacobian = entry("J", DESCRIPTOR, X).toarray()
    fd = scipy.optimize.approx_fprime(X, lambda v: np.atleast_1d(entry("R", DESCRIPTOR, v)),
                                      step(X))
    np.testing.assert_allclose(jacobian, fd.reshape(jacobian.shape), rtol=2e-5, atol=1e-7)


@pytest.mark.parametrize("reaction", REACTIONS, ids=reaction_id)
def test_structure_lies_within_what_the_binding_checks(reaction):
    t, rev, _, reactants, products, _, d = reaction_args(CASE, DESCRIPTOR, reaction)
    named = set(kinetics.rate("S", *reaction_args(CASE, DESCRIPTOR, reaction), X, raw=True))
    checked = set(kinetics.rate_positions(t, rev, reactants, products, d))
    assert named <= checked
    # "J" of types 2 and 4 also reads the reverse power's exponent in the
    # forward layout; nothing else is checked that "S" does not name.
    p = d[7] - 1
    assert checked - named <= ({p + 17, p + 20} if t in (2, 4) and not rev else set())


def test_repeated_positions_are_summed_in_entry_order():
    reaction = {"type": 1, "reversible": True, "reactants": [4], "products": [2, 2, 2],
                "exponents": [1.0, 0.5, 3.0], "k": 131, "K": 132}
    args = reaction_args(CASE, DESCRIPTOR, reaction)
    positions = kinetics.rate("S", *args, X, raw=True)
    values = kinetics.rate("J", *args, X, raw=True)
    c2 = DESCRIPTOR[2] + 1
    a, b, c = np.flatnonzero(positions == c2)
    assert kinetics.rate("S", *args, X)[0, c2 - 1] == 3
    assert kinetics.rate("J", *args, X)[0, c2 - 1] == (values[a] + values[b]) + values[c]


def test_type_outside_range_writes_nothing():
    args = (11, False, False, [1], [], [], DESCRIPTOR)
    assert np.isnan(kinetics.rate("R", *args, X))
    assert kinetics.rate("J", *args, X).nnz == 0 and kinetics.rate("S", *args, X).nnz == 0
    assert kinetics.rate("r", 1, False, False, [1], [], [], DESCRIPTOR, X) is None


def test_initial_values_copy_or_write_in_place():
    x = X.copy()
    d = DESCRIPTOR
    updated = kinetics.reactor_wide("I", d, x)
    assert np.array_equal(x, X)  # the caller's x is left as it was
    g = slice(d[6] - 1, d[6] + 7)
    assert not np.array_equal(updated[g], X[g])
    unchanged = np.ones(X.size, bool)
    unchanged[g] = False
    assert np.array_equal(updated[unchanged], X[unchanged])
    assert np.max(np.abs(kinetics.reactor_wide("R", d, updated))) < 1e-12

    assert kinetics.ratio("I", d, x, inplace=True) is x
    assert x[d[10] - 1] == X[d[2] - 1] / X[d[11] - 1]
    assert kinetics.copy("I", d, x.tolist())[d[8] - 1] == X[d[2] - 1]


def test_many_points_give_the_rates_of_single_calls():
    args = reaction_args(CASE, DESCRIPTOR, REACTIONS[1])
    points = np.stack([X * (1 + 0.01 * i) for i in range(5)])
    rates = kinetics.rate("R", *args, points)
    assert rates.tolist() == [kinetics.rate("R", *args, p) for p in points]


def test_one_library_per_process():
    kinetics.copy("R", DESCRIPTOR, X)  # the first call loads the library
    loaded = reformer.library_path()
    assert loaded is not None and reformer.load_library() == loaded
    with pytest.raises(RuntimeError, match="already loaded from"):
        reformer.load_library(loaded + ".other")
