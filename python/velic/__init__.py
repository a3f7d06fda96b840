"""velic: control a femtosecond fibre laser unit from Python.

A thin layer on the velic-sdk C library (``libvelic-sdk.so.2``, loaded with
ctypes)::

    import velic

    with velic.connect_tcp("192.168.1.20") as unit:
        print(unit["tec1:temp"])                 # read
        unit["laser:i-set"] = 1500               # write (returns what the unit kept)
        for update in unit.watch(["laser:i-act"], interval=0.2, count=10):
            print(update.time, update.path, update.value)

Threads: every call may come from any thread. The package drives the SDK's
event loop itself; all SDK calls hold one process-wide lock, and waiting for
a unit happens outside it, so threads using different units (or the same
one) do not block each other while they wait. Closing a unit from another
thread ends the waits and watches on it.
"""
from __future__ import annotations

from . import _lib
from ._engine import LOCK as _LOCK
from .discovery import Found, discover
from .errors import (ClippedWarning, DeviceError, DeviceWarning, LinkError, ModelError, PathError, TimeoutError,
                     VelicError)
from .unit import ExecResult, LEVELS, ObjectInfo, Unit, Update, Watch, connect_serial, connect_tcp

__all__ = [
    "connect_tcp", "connect_serial", "discover", "Unit", "Watch", "Update", "ExecResult", "ObjectInfo", "Found",
    "VelicError", "DeviceError", "TimeoutError", "LinkError", "ModelError", "PathError", "DeviceWarning",
    "ClippedWarning", "LEVELS", "sdk_version", "library_path", "default_model",
]

__version__ = "2.0.0"


def sdk_version() -> str:
    """The version of the loaded SDK library ("2.0.0")."""
    with _LOCK:
        return _lib.lib.d_version().decode()


def library_path() -> str:
    """Where the SDK library was loaded from (as given to the loader)."""
    return _lib.path


def default_model() -> "str | None":
    """The model used when connect_* get no ``model`` (the one installed with
    the SDK), or None when there is none."""
    return _lib.default_model()
