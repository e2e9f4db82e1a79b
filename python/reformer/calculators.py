"""The eight calculator models, with the frame's protocol.

``reformer.calculators.NETCALC(x, mode)`` (and likewise ``LTENDC``,
``ISOMCALC``, ``OCTCALC``, ``REACT_AC``, ``REACT_BC``, ``REACT_CC``, ``TST``)
makes one call of the model:

- mode 2 (``RESIDUALS``): returns f, the model's residuals, computed from x
  (x at least as long as the model reads: ``shape(model)``). f is a new array
  filled with nan before the call, or the array given as ``f=``.
- mode 5 (``NAME``): the name call; the model takes the first seven
  characters of the host's "MDL" text, which ``name=`` sets.
- mode 1 (``INITIALISE``): the initialisation call; its registration
  handshake is recorded in ``reformer.host.registrations()`` under
  ``block=`` (default: the model's name). Returns -1 (``REFUSED``) once the
  model has been initialised ten times in this process.
- any other mode: the every-call handshake only.

Modes other than 2 return the mode after the call; x may then be omitted.
Every call makes the frame's handshakes with the reference host's services.

The models keep module state for the life of the process (the frame's
initialisation count, NETCALC's working gravities): one lock serialises every
calculator call (and every host solve) in the process, so calls from several
threads are safe but do not run at the same time. The count is never reset:
a process gets ten initialisations of each model.
"""
import numpy as np

from . import _core
from ._arrays import reals, whole

INITIALISE, RESIDUALS, NAME, REFUSED = 1, 2, 5, -1
MODELS = tuple(_core.calculator_names())

__all__ = ["INITIALISE", "RESIDUALS", "NAME", "REFUSED", "MODELS", "call", "register",
           "shape", *MODELS]


def shape(model):
    """(variables, residuals): the model reads x(1..variables) and writes f(1..residuals)."""
    return _core.calculator_shape(model)


def call(model, x=None, mode=RESIDUALS, *, f=None, name=None, block=None):
    """One call of ``model``; see the module's documentation."""
    variables, residuals = shape(model)
    mode = whole("mode", mode, -2**63, 2**63 - 1)
    x = np.zeros(variables) if x is None else reals("x", x)
    out = np.full(residuals, np.nan) if f is None else f
    if mode == INITIALISE and block is None:
        block = model
    after = _core.calculator(model, x, out, mode, name or "", block or "")
    return out if mode == RESIDUALS and after == RESIDUALS else after


def register(model, *, name="REFORMR", block=None):
    """The host's order of the frame: the name call, then the initialisation
    call. Returns the mode after the initialisation (-1 when refused)."""
    call(model, mode=NAME, name=name)
    return call(model, mode=INITIALISE, block=block)


def _model(model):
    def calculator(x=None, mode=RESIDUALS, *, f=None, name=None, block=None):
        return call(model, x, mode, f=f, name=name, block=block)
    calculator.__name__ = calculator.__qualname__ = model
    calculator.__doc__ = f"One call of {model}: see reformer.calculators."
    return calculator


for _name in MODELS:
    globals()[_name] = _model(_name)
del _name
