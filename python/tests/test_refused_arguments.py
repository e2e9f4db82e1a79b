"""Arguments that cannot be meant are refused with a ValueError naming them,
before anything runs: never truncated, never taken as another value."""
import numpy as np
import pytest

import reformer
from reformer import calculators

CASE = reformer.Case.builtin()


def case_with(**reactors):
    document = CASE.data
    document["reactors"].update(reactors)
    return document


# (name, call, words of the message)
CASES = [
    ("negative iterations", lambda: CASE.solve(tanks=1, max_iterations=-5), "max_iterations must be at least 1"),
    ("nan tolerance", lambda: CASE.solve(tanks=1, tolerance=float("nan")), "tolerance must be a finite number"),
    ("negative tanks", lambda: CASE.solve(tanks=-1), "tanks must be from 0 to"),
    ("fractional tanks", lambda: CASE.flowsheet(tanks=2.5), "tanks must be a whole number, not 2.5"),
    ("tanks beyond memory", lambda: CASE.flowsheet(tanks=10**6), "tanks must be from 0 to"),
    ("a malformed bed", lambda: CASE.flowsheet(bed="collocation:3"), "bed must be tanks:N, collocation:ExK"),
    ("tanks and a bed", lambda: CASE.flowsheet(tanks=2, bed="tanks:2"), "give tanks or a bed, not both"),
    ("fractional mode", lambda: calculators.call("TST", np.zeros(42), mode=2.9), "mode must be a whole number"),
    ("negative repeats", lambda: CASE.flowsheet(tanks=1).system().time_jacobian(np.zeros(3), -5),
     "repeats must be from 1"),
    ("case tanks beyond memory", lambda: reformer.Case.from_dict(case_with(tanks=10**6)),
     "case.reactors.tanks: must be from 1 to"),
    ("case H2/HC without recycle", lambda: reformer.Case.from_dict(case_with(h2_hc_ratio=0)),
     "case.reactors.h2_hc_ratio: must be at least"),
    ("sweep to a negative flow", lambda: CASE.sweep("feed.F[C5]", -5, 5, 2, tanks=1),
     "feed.F[C5] would be -5 kmol/h"),
    ("fractional steps", lambda: CASE.sweep("*.T out", 763, 773, 2.5, tanks=1), "steps must be a whole number"),
]


@pytest.mark.parametrize("call, message", [c[1:] for c in CASES], ids=[c[0] for c in CASES])
def test_refused_with_value_error_naming_the_argument(call, message):
    with pytest.raises(ValueError) as raised:
        call()
    assert message in str(raised.value)
