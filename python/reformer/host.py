"""The reference host's run context, shared by every call in this process.

Z (the time on stream, hours) is what the reactor-wide equations read through
the host; "MDL" is the text a calculator's name call receives; every
initialisation handshake is recorded with the block it registered.
"""
from collections import namedtuple

from . import _core

__all__ = ["Registration", "set_time_on_stream", "time_on_stream", "set_model_directory", "model_name",
           "registrations", "handshakes"]

Registration = namedtuple("Registration", "block model count")
Registration.__doc__ = """One registration handshake: the host's block name, the seven characters
the model handed over, and the model's initialisation count at the
handshake."""


def set_time_on_stream(hours):
    """Sets Z for every later call (process-wide)."""
    _core.set_time_on_stream(float(hours))


def time_on_stream():
    """Z, the time on stream in hours, as the next call reads it."""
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
