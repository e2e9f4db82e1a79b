"""The catalytic reformer's equation library and its reference host, from Python.

``reformer.kinetics`` and ``reformer.calculators`` call the library's entry
points with numpy arrays; ``reformer.host`` is the host's run context (time
on stream, keyword texts, the registry of calculator handshakes);
``reformer.Case`` is the reference host's flowsheet and solve, and
``reformer.plot`` draws its results with matplotlib.

The model library is loaded on first use, with the reference host's services
in this process: by default the library this package was built or installed
with; the environment variable ``REFORMER_LIBRARY``, or
``reformer.load_library(path)`` before the first call, names another. A
process loads one library.

Threads: the kinetics keep no state, run without the interpreter lock and may
be called from any number of threads at once. The calculators keep module
state, so their calls are serialised by one lock per process.
"""
import os as _os

from . import _core
from ._version import version as __version__


def _default_library():
    path = _os.environ.get("REFORMER_LIBRARY")
    if path:
        return path
    try:
        from ._installed import library
    except ImportError:
        return _core.built_library
    return library


_core.set_default_library(_default_library())


def load_library(path=None):
    """Loads the model library at ``path`` (default: this package's) and returns its path.

    Raises RuntimeError if another library is loaded already."""
    return _core.load_library(path or _default_library())


def library_path():
    """The path of the loaded library, or None before the first call."""
    return _core.loaded_library()


from . import calculators, host, kinetics  # noqa: E402
from .case import Case, CaseError, Fit, FitError, Results, SolveError  # noqa: E402

__all__ = ["__version__", "Case", "CaseError", "Fit", "FitError", "Results", "SolveError",
           "calculators", "host", "kinetics", "load_library", "library_path"]
