"""Finding units by their answer to "whoareyou?" (UDP)."""
from __future__ import annotations

import time
from typing import List, NamedTuple, Optional, Sequence

from . import _engine, _lib
from ._engine import PENDING, Record, sdk
from .errors import LinkError, VelicError
from .unit import _UNIT_SYSTEMS, Unit, connect_tcp

L = _lib.lib


class Found(NamedTuple):
    """A unit that answered: its identification and where it listens."""
    serial_number: str
    firmware_version: str
    protocol_version: str
    system_type: str
    model: str
    label: str
    features: int
    address: str
    port: int
    monitoring_port: int

    def connect(self, *, model: Optional[str] = None, timeout: Optional[float] = 10.0) -> Unit:
        """Connects to this unit over TCP (see :func:`velic.connect_tcp`)."""
        return connect_tcp(self.address, self.port, self.monitoring_port, model=model, timeout=timeout)


def _text(p: Optional[bytes]) -> str:
    return p.decode("utf-8", "replace") if p else ""


def discover(targets: Sequence[str], timeout: float = 2.0) -> List[Found]:
    """Asks for units and returns those that answered, each once.

    ``targets`` is required: addresses such as ``["192.168.1.20"]``, with a
    port when the units answer on another one than 60010
    (``"127.0.0.1:41236"``, ``"[::1]:41236"``), or ``["broadcast"]`` for
    every local network. A named address is listened to until its unit
    answered; a broadcast for the whole time. ``timeout`` (seconds) is
    shared among the targets. Raises ValueError for a target the SDK
    cannot read (its error -20)."""
    if isinstance(targets, str):
        raise TypeError("targets is a list, such as ['broadcast'] or ['192.168.1.20']")
    targets = list(targets)
    if not targets:
        raise ValueError("name at least one target, such as 'broadcast' or an address")
    if not timeout > 0:
        raise ValueError("the timeout is a time above 0 seconds, not %r" % timeout)
    share = timeout / len(targets)
    found: List[Found] = []
    seen = set()
    for target in targets:
        found += _one(target, share, seen)
    return found


def _one(target: str, timeout: float, seen: set) -> List[Found]:
    address = b"" if target == "broadcast" else target.encode()
    out: List[Found] = []
    systems: List[int] = []
    state = {"ended": False, "failure": None, "answered": False}

    def on_answer(code: int, text: str, req: int) -> None:  # under the lock, inside d_poll
        if code != 0:
            state["ended"] = True
            if code != -26:
                state["failure"] = (code, text)
            return
        sys = L.d_request_object(req)
        if not sys:
            return
        if sys not in systems:
            systems.append(sys)
        f = Found(_text(L.d_system_serial_number(sys)), _text(L.d_system_firmware_version(sys)),
                  _text(L.d_system_velic_version(sys)), _text(L.d_system_type(sys)), _text(L.d_system_model(sys)),
                  _text(L.d_system_label(sys)), int(L.d_system_features(sys)), _text(L.d_system_ip_addr(sys)),
                  int(L.d_system_cmd_port(sys)), int(L.d_system_mon_port(sys)))
        state["answered"] = True
        if (f.address, f.port) not in seen:
            seen.add((f.address, f.port))
            out.append(f)

    record = Record(on_answer)
    with sdk():
        req = L.d_browse_async(address, 0)
        if not req:
            raise LinkError(-1, "cannot start a discovery")
        PENDING[req] = record
    unicast = bool(address)
    try:
        _engine.drive(lambda: state["ended"] or (unicast and state["answered"]), time.monotonic() + timeout)
        with sdk():
            if not state["ended"]:
                L.d_request_cancel(req)
        _engine.drive(lambda: state["ended"], time.monotonic() + 1.0)
    finally:
        with sdk():
            PENDING.pop(req, None)
            # Discovery made these systems; the SDK keeps them until deleted.
            for sys in systems:
                if sys not in _UNIT_SYSTEMS:
                    L.d_system_delete(sys)
    if state["failure"]:
        code, text = state["failure"]
        if code == -20:
            raise ValueError("cannot ask at %r: %s (give an IP address, HOST:PORT or [V6]:PORT)" % (target, text))
        raise VelicError(code, "discovery at %s failed: %s" % (target, text))
    return out
