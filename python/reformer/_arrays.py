"""Arguments as the extension takes them: numpy arrays are passed unchanged
(the extension checks dtype, dimensions and contiguity and says what is
wrong); lists and tuples become new arrays of the right dtype; counts and
modes are whole numbers, never truncated."""
import math
import numbers

import numpy as np


def whole(name, value, lowest=None, highest=None):
    """``value`` as an int: TypeError unless it is a number, ValueError unless
    it is a whole one from ``lowest`` to ``highest`` (2.0 is 2; 2.9 is refused)."""
    if isinstance(value, bool) or not isinstance(value, numbers.Real):
        raise TypeError(f"{name} must be a whole number, not {type(value).__name__}")
    if not math.isfinite(value) or value != math.floor(value):
        raise ValueError(f"{name} must be a whole number, not {value!r}")
    value = int(value)
    if (lowest is not None and value < lowest) or (highest is not None and value > highest):
        bounds = f"at least {lowest}" if highest is None else f"from {lowest} to {highest}"
        raise ValueError(f"{name} must be {bounds}, not {value}")
    return value


def positive(name, value):
    """``value`` as a float: ValueError unless it is finite and above 0."""
    value = float(value)
    if not (math.isfinite(value) and value > 0):
        raise ValueError(f"{name} must be a finite number above 0, not {value!r}")
    return value


def _converted(name, value, dtype, kinds, what):
    if isinstance(value, np.ndarray):
        return value
    array = np.asarray(value)
    if array.size == 0:
        return np.zeros(0, dtype=dtype)
    if array.dtype.kind not in kinds:
        raise TypeError(f"{name} must hold {what}, not {array.dtype}")
    return array.astype(dtype)


def integers(name, value):
    return _converted(name, value, np.int64, "iu", "integers")


def reals(name, value):
    return _converted(name, value, np.float64, "iuf", "numbers")
