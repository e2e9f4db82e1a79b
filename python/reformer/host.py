"""The reference host's run context, shared by every call in this process.

Z (the time on stream, hours) is what the reactor-wide equations read through
the host; "MDL" is the text a calculator's name call receives; every
initialisation handshake is recorded with the block it registered.
"""
from collections import namedtuple

from . import _core

Registration = namedtuple("Registration", "block model count")


def set_time_on_stream(hours):
    """Sets Z for every later call (process-wide)."""
    _core.set_time_on_stream(float(hours))


def time_on_stream():
    return _core.time_on_stream()


def set_model_directory(path):
    """The text of keyword "MDIR"."""
    _core.set_model_directory(str(path))


def model_name():
    """The text of keyword "MDL" for the next name call."""
    return _core.model_name()


def registrations():
    """Every registration handshake so far: (block, model, count)."""
    return [Registration(*r) for r in _core.registrations()]


def handshakes():
    """The number of handshakes (registration and every-call) so far."""
    return _core.handshakes()
