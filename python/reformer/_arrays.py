"""Arguments as the extension takes them: numpy arrays are passed unchanged
(the extension checks dtype, dimensions and contiguity and says what is
wrong); lists and tuples become new arrays of the right dtype."""
import numpy as np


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
