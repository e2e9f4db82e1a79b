"""Bad input raises a clear exception before the library is called, and the
arrays around the ones passed are left as they were (canary margins)."""
import numpy as np
import pytest

from reformer import calculators, kinetics

from conftest import CANARY, reaction_args, sample_case, with_margins

CASE, DESCRIPTOR, X = sample_case()
TYPE1 = {"type": 1, "reversible": True, "reactants": [4], "products": [2, 3],
         "exponents": [1.0, 1.0], "k": 131, "K": 132}


def rate_call(mode="J", x=None, **change):
    t, rev, rr, reactants, products, exponents, d = reaction_args(CASE, DESCRIPTOR, TYPE1)
    args = dict(type=t, reversible=rev, reverse_rate=rr, reactants=reactants,
                products=products, exponents=exponents, descriptor=d)
    args.update(change)
    return lambda v: kinetics.rate(mode, x=v if x is None else x, **args)


def words(**w):
    d = DESCRIPTOR.copy()
    for n, value in w.items():
        d[int(n[1:]) - 1] = value
    return d


# (name, call on x, exception, words of the message)
CASES = [
    ("x too short for p(40)", lambda v: kinetics.rate("R", 8, False, False, [], [], [],
                                                      words(w5=2), v[:119]),
     ValueError, "p(40) (descriptor word 8 + 39) is position 120, outside x(1) to x(119)"),
    ("reactant beyond x", rate_call(reactants=np.array([500])), ValueError, "reactant 1, c(500)"),
    ("product beyond x", rate_call(products=np.array([2, 400])), ValueError, "product 2, c(400)"),
    ("position below 1", rate_call(descriptor=words(w2=0)), ValueError, "P (descriptor word 2)"),
    ("word overflows", rate_call(descriptor=words(w8=2**63 - 5)), ValueError, "outside x(1)"),
    ("descriptor too short", rate_call(descriptor=DESCRIPTOR[:7]), ValueError,
     "descriptor words 1 to 8: the descriptor has 7"),
    ("descriptor int32", rate_call(descriptor=DESCRIPTOR.astype(np.int32)), TypeError,
     "descriptor must have dtype int64, not int32"),
    ("exponents short", rate_call(exponents=np.array([1.0])), ValueError,
     "one exponent per product: 2 products, 1 exponents"),
    ("no first reactant", rate_call(reactants=np.zeros(0, np.int64)), ValueError,
     "type 1 reads the first reactant"),
    ("x float32", lambda v: rate_call()(v.astype(np.float32)), TypeError, "float64, not float32"),
    ("x strided", lambda v: rate_call()(np.repeat(v, 2)[::2]), ValueError, "contiguous"),
    ("x two-dimensional", lambda v: rate_call()(v.reshape(1, -1)), ValueError, "one-dimensional"),
    ("reactor-wide x short", lambda v: kinetics.reactor_wide("J", DESCRIPTOR, v[:100]),
     ValueError, "p(25) (descriptor word 8 + 24) is position 105"),
    ("copy target beyond x", lambda v: kinetics.copy("I", words(w9=171), v, inplace=True),
     ValueError, "the copy (descriptor word 9) is position 171"),
    ("ratio descriptor short", lambda v: kinetics.ratio("R", DESCRIPTOR[:11], v), ValueError,
     "descriptor words 1 to 12"),
    ("in place on read-only x", lambda v: kinetics.copy("I", DESCRIPTOR, readonly(v),
                                                       inplace=True), ValueError, "read-only"),
    ("calculator x short", lambda v: calculators.TST(v[:41]), ValueError,
     "TST reads x(1) to x(42): x has 41 entries"),
    ("calculator f short", lambda v: calculators.TST(v, f=np.zeros(25)), ValueError,
     "TST writes f(1) to f(26): f has 25 entries"),
    ("unknown calculator", lambda v: calculators.call("NOPE", v), ValueError,
     "no calculator named NOPE"),
]


def readonly(v):
    v = v.view()
    v.flags.writeable = False
    return v


@pytest.mark.parametrize("name, call, error, message", CASES, ids=[c[0] for c in CASES])
def test_bad_input_raises_and_touches_nothing(name, call, error, message):
    buffer, x = with_margins(X)
    before = buffer.copy()
    with pytest.raises(error) as raised:
        call(x)
    assert message in str(raised.value)
    assert np.array_equal(buffer, before)


def test_residual_call_writes_only_f():
    buffer, f = with_margins(np.full(26, CANARY))
    x = np.linspace(1.0, 2.0, 42)
    x[21] = 2.0  # a valid type code: f(13) is written too
    calculators.TST(x, f=f)
    assert np.all(buffer[:8] == CANARY) and np.all(buffer[-8:] == CANARY)
    assert not np.any(f == CANARY)
    # Residuals the model never writes keep the nan the binding put there.
    f = calculators.REACT_AC(np.linspace(0.5, 1.5, 425))
    assert np.all(np.isnan(f[112:138])) and not np.any(np.isnan(f[:112]))


def test_outputs_stay_within_x_in_place():
    buffer, x = with_margins(X)
    kinetics.reactor_wide("I", DESCRIPTOR, x, inplace=True)
    assert np.all(buffer[:8] == CANARY) and np.all(buffer[-8:] == CANARY)
