"""Conversion between the SDK's d_value and Python values.

bool <-> boolean, int <-> integer (32 bits), float <-> real, str <-> string
(UTF-8; bytes that are not UTF-8 come back as surrogate escapes and go out
unchanged), bytes <-> binary, tuple <-> atomic. A value that does not fit the
kind is refused with TypeError or ValueError before anything is sent.
"""
from __future__ import annotations

import ctypes
import datetime as _dt
import math
import numbers
from typing import Any, Optional, Sequence

from . import _lib
from .errors import DeviceError

L = _lib.lib

D_EMPTY, D_VOID, D_BOOL, D_INT, D_REAL, D_STRING, D_BINARY, D_ATOMIC, D_COMPOUND, D_ERROR = -1, 0, 1, 2, 3, 4, 5, 6, 7, 8

KIND_NAMES = {D_VOID: "void", D_BOOL: "bool", D_INT: "int", D_REAL: "real", D_STRING: "string",
              D_BINARY: "binary", D_ATOMIC: "atomic", D_COMPOUND: "compound"}

INT_MIN, INT_MAX = -(2 ** 31), 2 ** 31 - 1


def kind_name(kind: int) -> str:
    return KIND_NAMES.get(kind, "unknown")


def _bytes(v: int) -> bytes:
    n = L.d_value_len(v)
    p = L.d_value_str(v)
    return ctypes.string_at(p, n) if p and n else b""


def from_sdk(v: int) -> Any:
    """The Python value of a d_value (valid only now); raises DeviceError for
    an error value."""
    kind = L.d_value_type(v)
    if kind == D_BOOL:
        return bool(L.d_value_bool(v))
    if kind == D_INT:
        return int(L.d_value_int(v))
    if kind == D_REAL:
        return float(L.d_value_real(v))
    if kind == D_STRING:
        return _bytes(v).decode("utf-8", "surrogateescape")
    if kind == D_BINARY:
        return _bytes(v)
    if kind == D_ATOMIC:
        return tuple(from_sdk(L.d_value_atomic_element(v, i)) for i in range(L.d_value_atomic_size(v)))
    if kind == D_ERROR:
        text = L.d_value_error_text(v)
        raise DeviceError(L.d_value_error_code(v), text.decode("utf-8", "replace") if text else "")
    return None  # void: a command that returns nothing


def timestamp(v: int, utc: bool) -> Optional[_dt.datetime]:
    """The value's time stamp as an aware datetime, or None without one. The
    unit stamps pushed values in UTC; the SDK stamps polled ones with the
    local wall-clock time."""
    ms = L.d_value_timestamp(v)
    if ms < 0:
        return None
    naive = _dt.datetime(1970, 1, 1) + _dt.timedelta(milliseconds=ms)
    if utc:
        return naive.replace(tzinfo=_dt.timezone.utc)
    return naive.astimezone()


class Owned:
    """A d_value made by the package, freed with it."""

    def __init__(self, handle: Optional[int] = None) -> None:
        self.handle = handle if handle is not None else L.d_value_new()
        if not self.handle:
            raise MemoryError("d_value_new failed")

    def __del__(self) -> None:
        h, self.handle = self.handle, None
        if h:
            L.d_value_delete(h)


def _what(path: str) -> str:
    return " for '%s'" % path if path else ""


def check_scalar(kind: int, value: Any, path: str = "") -> Any:
    """The value normalised for the kind, or TypeError/ValueError."""
    where = _what(path)
    if kind == D_BOOL:
        if isinstance(value, bool):
            return value
        if isinstance(value, numbers.Integral) and int(value) in (0, 1):
            return bool(value)
        if isinstance(value, numbers.Integral):
            raise ValueError("%r is not a boolean%s (True, False, 1 or 0)" % (value, where))
        raise TypeError("expected a bool%s, not %s" % (where, type(value).__name__))
    if kind == D_INT:
        if isinstance(value, bool) or not isinstance(value, numbers.Integral):
            raise TypeError("expected an int%s, not %s" % (where, type(value).__name__))
        value = int(value)
        if not INT_MIN <= value <= INT_MAX:
            raise ValueError("%d does not fit the unit's 32-bit integers%s" % (value, where))
        return value
    if kind == D_REAL:
        if isinstance(value, bool) or not isinstance(value, numbers.Real):
            raise TypeError("expected a float%s, not %s" % (where, type(value).__name__))
        return float(value)
    if kind == D_STRING:
        if not isinstance(value, str):
            raise TypeError("expected a str%s, not %s" % (where, type(value).__name__))
        if "\0" in value:
            raise ValueError("a string%s cannot hold a NUL character" % where)
        try:
            value.encode("utf-8", "surrogateescape")
        except UnicodeEncodeError as e:
            raise ValueError("a string%s cannot be encoded: %s" % (where, e)) from None
        return value
    if kind == D_BINARY:
        if not isinstance(value, (bytes, bytearray, memoryview)):
            raise TypeError("expected bytes%s, not %s" % (where, type(value).__name__))
        return bytes(value)
    raise TypeError("values of kind %s cannot be written%s" % (kind_name(kind), where))


def guess_kind(value: Any) -> int:
    """The kind of an element whose kind the model does not declare."""
    if isinstance(value, bool):
        return D_BOOL
    if isinstance(value, numbers.Integral):
        return D_INT
    if isinstance(value, numbers.Real):
        return D_REAL
    if isinstance(value, str):
        return D_STRING
    if isinstance(value, (bytes, bytearray, memoryview)):
        return D_BINARY
    raise TypeError("cannot send a %s to the unit" % type(value).__name__)


def check(kind: int, value: Any, path: str = "", members: Optional[Sequence[int]] = None) -> Any:
    """Checks a value for a parameter or argument of a kind; atomic values are
    sequences with one element per member (kinds from the model when known)."""
    if kind != D_ATOMIC:
        return check_scalar(kind, value, path)
    if isinstance(value, (str, bytes, bytearray)) or not isinstance(value, Sequence):
        raise TypeError("expected a tuple%s, not %s" % (_what(path), type(value).__name__))
    if members is not None and len(members) != len(value):
        raise ValueError("'%s' takes %d values, not %d" % (path, len(members), len(value)))
    out = []
    for n, item in enumerate(value):
        k = members[n] if members is not None and members[n] >= 0 else guess_kind(item)
        out.append(check_scalar(k, item, "%s[%d]" % (path, n) if path else ""))
    return tuple(out)


def fill(v: int, kind: int, value: Any) -> None:
    """Writes a checked value into the d_value v."""
    if kind == D_BOOL:
        L.d_value_set_bool(v, 1 if value else 0)
    elif kind == D_INT:
        L.d_value_set_int(v, value)
    elif kind == D_REAL:
        L.d_value_set_real(v, value)
    elif kind == D_STRING:
        L.d_value_set_str(v, value.encode("utf-8", "surrogateescape"))
    elif kind == D_BINARY:
        L.d_value_set_bin(v, value, len(value))
    else:
        raise TypeError("cannot write a value of kind %s" % kind_name(kind))


def to_sdk(kind: int, value: Any, members: Optional[Sequence[int]] = None) -> Owned:
    """A new d_value holding a checked value."""
    if kind != D_ATOMIC:
        owned = Owned()
        fill(owned.handle, kind, value)
        return owned
    owned = Owned(L.d_value_atomic_new(len(value)))
    for n, item in enumerate(value):
        k = members[n] if members is not None and members[n] >= 0 else guess_kind(item)
        fill(L.d_value_atomic_element(owned.handle, n), k, item)
    return owned


def same(a: Any, b: Any) -> bool:
    """Equality that counts NaN as equal to NaN."""
    if isinstance(a, float) and isinstance(b, float) and math.isnan(a) and math.isnan(b):
        return True
    return bool(a == b)
