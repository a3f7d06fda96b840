"""Driving the SDK's event loop for every thread of the process.

The SDK runs callbacks only inside d_poll (and its siblings) on the calling
thread, and its event loop is one for the whole process. So:

- every SDK call the package makes holds one process-wide re-entrant lock
  (``LOCK``); callbacks therefore run under it too, and only ever touch the
  package's own records;
- waiting for the unit happens outside the lock: one waiting thread at a
  time is the *driver*; it polls the loop and sleeps in ``select`` on the
  SDK's sockets (and a wake-up pipe) for at most a few milliseconds, while
  every other waiting thread sleeps on a condition that the driver signals
  after each round;
- a request's record is found by its handle in ``PENDING``; a unit that is
  closed removes its records (under the lock) before its system is deleted,
  so a callback never reaches a freed unit;
- the C callbacks are installed once, at import, and kept alive as module
  globals for the life of the process.
"""
from __future__ import annotations

import ctypes
import logging
import os
import select
import threading
import time
from typing import Any, Callable, Dict, List, Optional

from . import _lib
from . import _values
from .errors import VelicError

L = _lib.lib
log = logging.getLogger("velic.sdk")

LOCK = threading.RLock()
_changed = threading.Condition(threading.Lock())
_driver = threading.Lock()
_round = 0  # grows after every round of the driver, under _changed

# Longest sleep in select: the SDK's own timers (time-outs, polled
# subscriptions, connects before a socket is listed) are served this late at most.
_SLICE = 0.01

_wake_r, _wake_w = os.pipe()
os.set_blocking(_wake_r, False)
os.set_blocking(_wake_w, False)


class Record:
    """One asynchronous request (or subscription, or discovery) in flight;
    ``on_done(code, text, req)`` runs inside the callback, under LOCK."""

    __slots__ = ("on_done", "on_output", "done", "code", "text", "value", "error", "output")

    def __init__(self, on_done: Optional[Callable[[int, str, int], None]] = None) -> None:
        self.on_done = on_done
        self.on_output: Optional[Callable[[bytes], None]] = None
        self.done = False
        self.code = 0
        self.text = ""
        self.value: Any = None
        self.error: Optional[BaseException] = None
        self.output = bytearray()


PENDING: Dict[int, Record] = {}
_deferred: List[Callable[[], None]] = []
_deferred_lock = threading.Lock()


class sdk:
    """``with sdk():`` around every SDK call: the process-wide lock, and the
    clean-ups that finalizers left for a moment outside any SDK call."""

    __slots__ = ()

    def __enter__(self) -> None:
        outer = not LOCK._is_owned()  # type: ignore[attr-defined]
        LOCK.acquire()
        if outer and _deferred:
            _run_deferred()

    def __exit__(self, *exc: Any) -> None:
        LOCK.release()


def enter() -> None:
    """The lock of sdk(), without the object: for the paths every request takes."""
    outer = not LOCK._is_owned()  # type: ignore[attr-defined]
    LOCK.acquire()
    if outer and _deferred:
        _run_deferred()


def _run_deferred() -> None:
    while True:
        with _deferred_lock:
            if not _deferred:
                return
            job = _deferred.pop(0)
        try:
            job()
        except Exception:  # a clean-up must not break the call that runs it
            log.exception("velic: clean-up failed")


def later(job: Callable[[], None]) -> None:
    """Runs job now when this thread is not inside an SDK call, else at the
    start of the next one (finalizers may run inside callbacks)."""
    with _deferred_lock:
        _deferred.append(job)
    if not LOCK._is_owned() and LOCK.acquire(blocking=False):  # type: ignore[attr-defined]
        try:
            _run_deferred()
        finally:
            LOCK.release()


def _text(text: Optional[bytes]) -> str:
    return text.decode("utf-8", "replace") if text else ""


def _on_request(req: int, code: int, text: Optional[bytes]) -> None:
    try:
        record = PENDING.get(req)
        if record is None:
            return
        if record.on_done is not None:
            record.on_done(code, _text(text), req)
        else:
            record.code = code
            if code:  # "Success" is not kept
                record.text = _text(text)
            try:
                record.value = _values.from_sdk(L.d_request_result(req))
            except VelicError as e:  # an error value: its code and text decide the exception
                record.code, record.text = (e.code or record.code or -8), e.text
            except Exception as e:  # kept for the waiter
                record.error = e
            record.done = True
            PENDING.pop(req, None)
    except BaseException:  # never let an exception cross the C boundary
        log.exception("velic: request callback failed")


def _on_output(req: int, data: Any, count: int) -> None:
    try:
        record = PENDING.get(req)
        if record is not None and count > 0:
            chunk = ctypes.string_at(data, count)
            if record.on_output is not None:
                record.on_output(chunk)
            else:
                record.output += chunk
    except BaseException:
        log.exception("velic: output callback failed")


_LEVELS = {0: logging.DEBUG, 1: logging.INFO, 2: logging.WARNING, 3: logging.ERROR}


def _on_log(level: int, req: int, obj: int, message: Optional[bytes]) -> None:
    try:
        log.log(_LEVELS.get(level, logging.ERROR), "%s", _text(message))
    except BaseException:
        pass


# Kept alive for the life of the process: the SDK stores the raw pointers.
_REQ_CB = _lib.REQ_CALLBACK(_on_request)
_OUT_CB = _lib.OUTPUT_CALLBACK(_on_output)
_LOG_CB = _lib.LOG_CALLBACK(_on_log)

with LOCK:
    L.d_set_req_callback(_REQ_CB)
    L.d_set_output_callback(_OUT_CB)
    L.d_set_log_callback(_LOG_CB)
    # Every request a user makes is sent, even the same write twice in a row.
    L.d_set_req_cancel_mode(0)


def wake() -> None:
    """Makes the driver look again (new work, a closed unit)."""
    try:
        os.write(_wake_w, b"x")
    except (BlockingIOError, OSError):
        pass
    with _changed:
        _changed.notify_all()


_FDS = (ctypes.c_int * 64)()


def _fds() -> List[int]:
    n = L.d_active_socket_fds(_FDS, 64)
    if n <= 64:
        return _FDS[:n]
    more = (ctypes.c_int * n)()
    n = min(n, L.d_active_socket_fds(more, n))
    return more[:n]


def poll() -> None:
    with sdk():
        L.d_poll()


_waiting = 0  # threads sleeping on _changed, under _changed


def drive(done: Callable[[], bool], deadline: Optional[float], polled: bool = False) -> bool:
    """Runs the event loop until done() or the deadline (time.monotonic());
    True when done() holds. ``polled``: the caller has just polled the loop,
    so the first round may go straight to waiting for the sockets."""
    global _round, _waiting
    spins = 0
    while True:
        if done():
            return True
        now = time.monotonic()
        if deadline is not None and now >= deadline:
            return done()
        slice_ = _SLICE if deadline is None else min(_SLICE, deadline - now)
        if _driver.acquire(False):
            try:
                with sdk():
                    if not polled:
                        L.d_poll()
                    polled = False
                    fds = None if done() else _fds()
                if fds is not None:
                    fds.append(_wake_r)
                    try:
                        ready = select.select(fds, (), (), slice_)[0]
                    except (OSError, ValueError):  # a socket closed meanwhile
                        ready = []
                    if ready and ready[-1] == _wake_r:
                        try:
                            while os.read(_wake_r, 512):
                                pass
                        except (BlockingIOError, OSError):
                            pass
                    with sdk():
                        L.d_poll()
                    # A socket that stays readable without the loop taking
                    # anything from it must not spin this thread.
                    spins = spins + 1 if ready and not done() else 0
                    if spins > 100:
                        time.sleep(0.001)
            finally:
                _driver.release()
                if _waiting:
                    with _changed:
                        _round += 1
                        _changed.notify_all()
        else:
            with _changed:
                seen = _round
                _waiting += 1
                try:
                    if not done():
                        _changed.wait_for(lambda: _round != seen, slice_ if slice_ > 0 else 0.001)
                finally:
                    _waiting -= 1
