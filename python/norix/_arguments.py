"""The checks of every argument the package takes, made before anything is
opened, allocated or copied, each with a short message that names the
argument (never the data beside it)."""

import operator
import sys

from ._norix import MAX_THREADS

LEVELS = (0, 4)
# 0 lets the library choose; MAX_THREADS is the most one call starts.
THREADS = (0, MAX_THREADS)
# The most bytes a bytes object can hold.
MAX_LENGTH = (0, sys.maxsize)


def _shown(value):
    return str(value) if value.bit_length() <= 64 else f"a {value.bit_length()}-bit number"


def integer(name, value, bounds):
    """value as an int from bounds[0] to bounds[1]: TypeError when it is not
    an integer (operator.index refuses it), ValueError when out of range."""
    try:
        value = operator.index(value)
    except TypeError:
        raise TypeError(f"{name} must be an int, not {type(value).__name__}") from None
    low, high = bounds
    if not low <= value <= high:
        raise ValueError(f"{name} must be {low} to {high}, not {_shown(value)}")
    return value


def level(value):
    return integer("level", value, LEVELS)


def threads(value):
    return integer("threads", value, THREADS)


def max_length(value):
    return integer("max_length", value, MAX_LENGTH)
