"""Arguments as the extension takes them: numpy arrays are passed unchanged
(the extension checks dtype, dimensions and contiguity and says what is
wrong); lists and tuples become new arrays of the right dtype."""
import numpy as np


def integers(name, value):
    if isinstance(value, np.ndarray):
        return value
    array = np.asarray(value)
    if array.size == 0:
        return np.zeros(0, dtype=np.int64)
    if array.dtype.kind not in "iu":
        raise TypeError(f"{name} must hold integers, not {array.dtype}")
    return array.astype(np.int64)


def reals(name, value):
    if isinstance(value, np.ndarray):
        return value
    array = np.asarray(value)
    if array.size == 0:
        return np.zeros(0, dtype=np.float64)
    if array.dtype.kind not in "iuf":
        raise TypeError(f"{name} must hold numbers, not {array.dtype}")
    return array.astype(np.float64)
