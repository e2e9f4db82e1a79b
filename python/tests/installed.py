"""Run by ctest after installing into a fresh prefix: the package found on
PYTHONPATH is the installed one, with the library's version, and it loads the
installed library."""
import pathlib
import sys

import numpy as np

prefix, version = pathlib.Path(sys.argv[1]).resolve(), sys.argv[2]
import reformer  # noqa: E402

assert pathlib.Path(reformer.__file__).resolve().is_relative_to(prefix), reformer.__file__
assert reformer.__version__ == version == reformer._core.__version__, reformer.__version__
residuals = reformer.calculators.TST(np.ones(42))
assert pathlib.Path(reformer.library_path()).resolve().is_relative_to(prefix), reformer.library_path()
assert residuals.shape == (26,)
print(f"reformer {reformer.__version__} from {reformer.__file__}, library {reformer.library_path()}")
