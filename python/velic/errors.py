"""The exceptions and warnings of the package.

Every failure is an exception; nothing is reported as a silent ``None``:

- :class:`DeviceError` -- the unit (or the SDK on its behalf) answered with
  an error; ``code`` and ``text`` are passed on unchanged.
- :class:`TimeoutError` -- no answer in time (also a builtin ``TimeoutError``).
- :class:`LinkError` -- no connection, or the connection was lost or closed
  (also a builtin ``ConnectionError``).
- :class:`ModelError` -- the model description cannot be loaded.
- ``KeyError`` (:class:`PathError`) for a path the model does not have,
  ``TypeError``/``ValueError`` for a value that does not fit, before
  anything is sent.
"""
from __future__ import annotations

import builtins


class VelicError(Exception):
    """Base of the package's errors. ``code`` is the SDK's or the unit's
    error number (0 when there is none), ``text`` its message."""

    def __init__(self, code: int, text: str) -> None:
        Exception.__init__(self, code, text)
        self.code = code
        self.text = text

    def __str__(self) -> str:
        return "error %d: %s" % (self.code, self.text) if self.code else self.text


class DeviceError(VelicError):
    """An error the unit answered, with its code and text unchanged
    (for example -22 "Access denied (user level too low)")."""


class TimeoutError(VelicError, builtins.TimeoutError):  # noqa: A001 - deliberately the builtin's name
    """No answer within the time-out; the request was cancelled."""

    def __init__(self, code: int, text: str) -> None:
        VelicError.__init__(self, code, text)


class LinkError(VelicError, ConnectionError):
    """No connection, a lost connection, or a closed unit."""

    def __init__(self, code: int, text: str) -> None:
        VelicError.__init__(self, code, text)


class ModelError(VelicError):
    """The model description cannot be read (its SDK error code and the file)."""


class PathError(VelicError, KeyError):
    """The model has no object at this path."""

    def __init__(self, path: str) -> None:
        VelicError.__init__(self, 0, "the model has no object '%s'" % path)
        self.path = path

    def __str__(self) -> str:
        return self.text


class DeviceWarning(UserWarning):
    """The unit took a write with a warning status (a status above 0)."""


class ClippedWarning(DeviceWarning):
    """The unit clipped a written value to a limit; ``set`` returns the value
    the unit kept."""
