"""A connected unit: reading, writing, commands, watching and user levels."""
from __future__ import annotations

import asyncio
import collections
import datetime as _dt
import threading
import time
import warnings
import weakref
from typing import (Any, AsyncIterator, Deque, Dict, Iterable, Iterator, List, NamedTuple, Optional, Sequence,
                    Set, Tuple, Union)

from . import _engine, _lib, _model
from . import _values as V
from ._engine import PENDING, Record, sdk
from .errors import (ClippedWarning, DeviceError, DeviceWarning, LinkError, ModelError, PathError, TimeoutError,
                     VelicError)

L = _lib.lib

LEVELS = {"internal": 0, "service": 1, "maintenance": 2, "normal": 3, "read-only": 4}
LEVEL_NAMES = {v: k for k, v in LEVELS.items()}

# Handles of the systems that belong to open units; discovery must not delete them.
_UNIT_SYSTEMS: Set[int] = set()

_KIND_NAMES = {0: "parameter", 1: "command", 2: "module", 3: "system"}


class Update(NamedTuple):
    """One value of a watched parameter: its path, its value and when the
    unit (or, polled, this computer) took it, as an aware datetime."""
    path: str
    value: Any
    time: _dt.datetime


class ExecResult(NamedTuple):
    """What a command gave: its result (None for a command returning void)
    and the output bytes it wrote before the result."""
    result: Any
    output: bytes


class ObjectInfo(NamedTuple):
    """One object of the model.

    kind is "parameter", "command" or "module"; type the value type of a
    parameter or the return type of a command ("bool", "int", "real",
    "string", "binary", "atomic", "compound", "void"); unit and description
    come from the model file ("" when it has none). read_level/write_level
    (exec level for a command) are the least privileged user levels allowed
    (0 internal .. 3 normal, -1 nobody); readable/writable say whether the
    user level the unit reports allows it (writable: executable for a
    command). args lists a command's (name, type) pairs.
    """
    path: str
    kind: str
    type: Optional[str]
    unit: str
    description: str
    read_level: int
    write_level: int
    readable: bool
    writable: bool
    args: Tuple[Tuple[str, str], ...]


def level_number(level: Union[int, str]) -> int:
    if isinstance(level, str):
        if level.lower() not in LEVELS:
            raise ValueError("no user level %r (one of %s)" % (level, ", ".join(LEVELS)))
        return LEVELS[level.lower()]
    if isinstance(level, bool) or not isinstance(level, int):
        raise TypeError("a user level is an int or a name, not %s" % type(level).__name__)
    if not 0 <= level <= 4:
        raise ValueError("user levels go from 0 (internal) to 4, not %d" % level)
    return level


def _name_of(obj: int) -> str:
    n = L.d_object_name(obj, None, 0, None)
    buf = bytes(n + 1)
    L.d_object_name(obj, buf, n + 1, None)
    return buf[:n].decode("utf-8", "replace")


def _raise_for(code: int, text: str, what: str) -> None:
    """The exception for a failed completion."""
    if code == -25:
        raise LinkError(code, "%s: %s" % (what, text or "Not connected"))
    if code == -19:
        raise TimeoutError(code, "%s: %s" % (what, text or "no answer in time"))
    if code == -26:
        raise LinkError(code, "%s: %s (the connection was reset)" % (what, text or "Request canceled"))
    raise DeviceError(code, text)


class _Param:
    __slots__ = ("handle", "path", "kind", "members")

    def __init__(self, handle: int, path: str, kind: int, members: Optional[List[int]]) -> None:
        self.handle, self.path, self.kind, self.members = handle, path, kind, members


class _Sub:
    """One subscription of the SDK (one per parameter), shared by watches."""

    def __init__(self, state: "_State", param: _Param) -> None:
        self.state = state
        self.param = param
        self.req = 0
        self.watchers: List["_Watcher"] = []

    def on_update(self, code: int, text: str, req: int) -> None:  # under LOCK, inside d_poll
        if code == 0:
            try:
                value = V.from_sdk(L.d_get_param_cached(self.param.handle))
                stamp = V.timestamp(L.d_get_param_cached(self.param.handle), self.state.pushed)
            except DeviceError as e:
                item: Any = e
            else:
                item = Update(self.param.path, value, stamp or _dt.datetime.now(_dt.timezone.utc))
        elif code == -26:
            return  # our own unsubscribe
        elif code == -25:
            for w in self.watchers:
                w.lost = True
            return
        else:
            item = DeviceError(code, text)
        for w in self.watchers:
            w.queue.append(item)


class _State:
    """Everything a unit owns, apart from the Unit object, so that its
    finalizer can close it."""

    def __init__(self) -> None:
        self.sys: Optional[int] = None
        self.closed = False
        self.params: Dict[str, Optional[_Param]] = {}
        self.texts: Dict[str, _model.ObjectText] = {}
        self.records: Set[int] = set()
        self.subs: Dict[int, _Sub] = {}
        self.pushed = False  # updates come from the monitoring line (stamped in UTC)
        self.description = ""

    def close(self) -> None:
        with sdk():
            if self.closed:
                return
            self.closed = True
            for req in self.records:
                PENDING.pop(req, None)
            self.records.clear()
            for sub in self.subs.values():
                PENDING.pop(sub.req, None)
                for w in sub.watchers:
                    w.ended = True
            self.subs.clear()
            if self.sys:
                _UNIT_SYSTEMS.discard(self.sys)
                L.d_system_delete(self.sys)
            self.sys = None
        _engine.wake()


def _close_later(state: _State) -> None:
    _engine.later(state.close)


class Unit:
    """A connection to one unit, made by :func:`connect_tcp` or
    :func:`connect_serial`.

    Use it as a context manager (``with velic.connect_tcp(...) as unit:``);
    it also closes when it is garbage collected. All methods may be called
    from any thread: every call into the SDK holds one process-wide lock and
    waiting for the unit happens outside it, so several threads may use one
    unit (their requests go over its line one at a time) or several units at
    once. :meth:`close` from another thread ends whatever waits on the unit:
    a request raises :class:`LinkError`, a watch ends.

    ``timeout`` is the default time-out of requests in seconds (None: the
    SDK's own limits: 30 s for a parameter, 360 s for a command).
    """

    def __init__(self, description: str, link: Tuple[Any, ...], model: Optional[str], timeout: Optional[float]) -> None:
        self._state = _State()
        st = self._state
        st.description = description
        self.timeout = timeout
        self._finalizer = weakref.finalize(self, _close_later, st)
        model_path = model if model is not None else _lib.default_model()
        if model_path is None:
            raise ModelError(-17, "no model was installed with the SDK; pass model=PATH of the unit's XML model")
        self.model = str(model_path)
        with sdk():
            st.sys = L.d_system_new()
            _UNIT_SYSTEMS.add(st.sys)
            rc = L.d_build_model_from_file(st.sys, self.model.encode())
            if rc != 0:
                self.close()
                raise ModelError(rc, "cannot load the model '%s'" % self.model)
            if link[0] == "tcp":
                rc = L.d_tcp_conn(st.sys, link[1].encode(), link[2], link[3])
                st.pushed = link[3] != 0
            else:
                rc = L.d_serial_conn(st.sys, link[1].encode(), link[2], link[3].encode())
            if rc != 0:
                self.close()
                raise LinkError(rc, "cannot set up the link to %s" % description)
        st.texts = _model.load(self.model)
        try:
            self.reconnect(timeout)
        except BaseException:
            self.close()
            raise

    # ---- life ----------------------------------------------------------

    def __enter__(self) -> "Unit":
        return self

    def __exit__(self, *exc: Any) -> None:
        self.close()

    def close(self) -> None:
        """Disconnects and frees the unit; ends waits and watches on it in
        other threads. Closing twice does nothing."""
        self._state.close()
        self._finalizer.detach()

    @property
    def closed(self) -> bool:
        return self._state.closed

    @property
    def connected(self) -> bool:
        """Whether the link is up now."""
        with sdk():
            st = self._state
            return not st.closed and L.d_connection_state(st.sys) == 2

    @property
    def link(self) -> str:
        """The link as the SDK names it ("tcp://...", "serial://...")."""
        with sdk():
            self._check_open()
            text = L.d_conn_str(self._state.sys)
            return text.decode() if text else ""

    def __repr__(self) -> str:
        state = "closed" if self.closed else ("connected" if self.connected else "disconnected")
        return "<velic.Unit %s, %s>" % (self._state.description, state)

    def reconnect(self, timeout: Optional[float] = None, force: bool = False) -> None:
        """Connects again after the link was lost (nothing when it is up).
        ``force=True`` closes a link that is up first: after a time-out the
        line waits for the late reply (the SDK drops it when it comes) or
        for the SDK's own limit; a fresh link is usable at once (the user
        level starts at normal again). Raises LinkError when the unit cannot
        be reached, TimeoutError when it does not answer within timeout
        (default: the unit's)."""
        st = self._state
        t = self.timeout if timeout is None else timeout
        with sdk():
            self._check_open()
            state = L.d_connection_state(st.sys)
        if state == 2 and not force:
            return
        if state != 0:
            self._request(lambda: L.d_disconnect_async(st.sys), t, "disconnecting from " + st.description)
        rec = self._request(lambda: L.d_connect_async(st.sys), t, "connecting to " + st.description)
        if rec.code != 0:
            raise LinkError(rec.code, "cannot connect to %s: %s" % (st.description, rec.text))

    def _check_open(self) -> None:
        if self._state.closed:
            raise LinkError(-25, "the unit %s is closed" % self._state.description)

    # ---- requests ------------------------------------------------------

    def _request(self, start: Any, timeout: Optional[float], what: str,
                 output: Optional[Any] = None, *args: Any) -> Record:
        """Starts an asynchronous request (start(*args) returns its handle)
        and waits for its completion."""
        st = self._state
        rec = Record()
        rec.on_output = output
        _engine.enter()
        try:
            self._check_open()
            req = start(*args)
            if not req:
                raise LinkError(-1, "%s: the SDK refused the request" % what)
            PENDING[req] = rec
            st.records.add(req)
            L.d_poll()  # sends it, and often finds the reply already
        finally:
            _engine.LOCK.release()
        if not rec.done:
            deadline = None if timeout is None else time.monotonic() + max(0.0, timeout)
            _engine.drive(lambda: rec.done or st.closed, deadline, polled=True)
        _engine.enter()
        try:
            st.records.discard(req)
            if rec.done:
                return rec
            if PENDING.get(req) is rec:
                del PENDING[req]
                if not st.closed:
                    L.d_request_cancel(req)
            if st.closed:
                raise LinkError(-25, "%s: the unit was closed" % what)
            raise TimeoutError(-19, "%s: no answer within %g s" % (what, timeout))
        finally:
            _engine.LOCK.release()

    def _param(self, path: str) -> _Param:
        st = self._state
        found = st.params.get(path)
        if found is None:
            with sdk():
                self._check_open()
                obj = L.d_find_object(st.sys, path.encode()) if path else None
                if not obj:
                    raise PathError(path)
                if L.d_object_type(obj) != 0:
                    raise TypeError("'%s' is not a parameter" % path)
                text = st.texts.get(path)
                found = _Param(obj, path, L.d_param_type(obj), text.members if text else None)
            st.params[path] = found
        return found

    def _timeout(self, timeout: Optional[float]) -> Optional[float]:
        return self.timeout if timeout is None else timeout

    def get(self, path: str, timeout: Optional[float] = None) -> Any:
        """Reads a parameter from the unit: bool, int, float, str, bytes, or a
        tuple for an atomic (composite) value. Raises DeviceError with the
        unit's code and text, TimeoutError, LinkError; PathError (a KeyError)
        for a path the model does not have."""
        p = self._param(path)
        if p.kind == V.D_COMPOUND:
            raise TypeError("'%s' has members; read one of them (see objects())" % path)
        rec = self._request(L.d_get_param_async, self.timeout if timeout is None else timeout, path, None,
                            p.handle)
        if rec.code != 0 or rec.error is not None:
            if rec.error is not None:
                raise rec.error
            _raise_for(rec.code, rec.text, path)
        return rec.value

    def get_set_value(self, path: str, timeout: Optional[float] = None) -> Any:
        """Reads the value last set for a parameter (the unit's set value,
        which may differ from what it measures)."""
        p = self._param(path)
        rec = self._request(lambda: L.d_gsv_param_async(p.handle), self._timeout(timeout), path)
        if rec.error is not None:
            raise rec.error
        if rec.code != 0:
            _raise_for(rec.code, rec.text, path)
        return rec.value

    def set(self, path: str, value: Any, timeout: Optional[float] = None) -> Any:
        """Writes a parameter and returns the value the unit kept. A value
        the unit clipped to a limit is read back, returned, and announced
        with a ClippedWarning. TypeError/ValueError for a value that does
        not fit the parameter's type, before anything is sent."""
        p = self._param(path)
        if p.kind == V.D_COMPOUND:
            raise TypeError("'%s' has members; set one of them (see objects())" % path)
        checked = V.check(p.kind, value, path, p.members)
        owned = V.to_sdk(p.kind, checked, p.members)
        rec = self._request(lambda: L.d_set_param_async(p.handle, owned.handle), self._timeout(timeout), path)
        del owned
        if rec.error is not None:
            raise rec.error
        if rec.code < 0 or rec.value is None:
            _raise_for(rec.code, rec.text, path)
        if rec.code == 0:
            return checked
        kept = self.get(path, timeout)
        if rec.code == 2:
            warnings.warn(ClippedWarning("%s: the unit clipped %r to %r" % (path, checked, kept)), stacklevel=2)
        else:
            warnings.warn(DeviceWarning("%s: the unit answered with status %d and kept %r"
                                        % (path, rec.code, kept)), stacklevel=2)
        return kept

    def __getitem__(self, path: str) -> Any:
        return self.get(path)

    def __setitem__(self, path: str, value: Any) -> None:
        self.set(path, value)

    def __contains__(self, path: object) -> bool:
        if not isinstance(path, str) or not path:
            return False
        with sdk():
            self._check_open()
            return bool(L.d_find_object(self._state.sys, path.encode()))

    def exec(self, command: str, *args: Any, input: Union[bytes, str, None] = None,
             timeout: Optional[float] = None) -> ExecResult:
        """Runs a command with its arguments (checked against the declared
        types before anything is sent) and returns its result and output.
        ``input`` (bytes or str) is sent as the command's input data."""
        st = self._state
        with sdk():
            self._check_open()
            cmd = L.d_find_object(st.sys, command.encode()) if command else None
            if not cmd:
                raise PathError(command)
            if L.d_object_type(cmd) != 1:
                raise TypeError("'%s' is not a command" % command)
            count = max(L.d_command_args_types(cmd, None, 0), 0)
            types = (_lib.c_int * max(count, 1))()
            L.d_command_args_types(cmd, types, count)
        kinds = [types[i] for i in range(count)]
        if len(args) != count:
            raise TypeError("'%s' takes %d argument%s, not %d" % (command, count, "" if count == 1 else "s", len(args)))
        for n, k in enumerate(kinds):
            if not 0 < k < V.D_ATOMIC:
                raise TypeError("'%s': argument %d is of kind %s, which the package cannot send"
                                % (command, n + 1, V.kind_name(k)))
        checked = [V.check_scalar(k, a, "%s argument %d" % (command, n + 1))
                   for n, (k, a) in enumerate(zip(kinds, args))]
        owned = None
        if checked:
            owned = V.Owned(L.d_value_atomic_new(len(checked)))
            for n, (k, a) in enumerate(zip(kinds, checked)):
                V.fill(L.d_value_atomic_element(owned.handle, n), k, a)
        data = input.encode("utf-8") if isinstance(input, str) else (bytes(input) if input is not None else None)
        handle = owned.handle if owned else None
        if data is None:
            start = lambda: L.d_exec_command_async(cmd, handle)  # noqa: E731
        else:
            start = lambda: L.d_exec_command_inout_async(cmd, handle, data, len(data))  # noqa: E731
        rec = self._request(start, self._timeout(timeout), command)
        del owned
        if rec.error is not None:
            raise rec.error
        if rec.code != 0:
            _raise_for(rec.code, rec.text, command)
        return ExecResult(rec.value, bytes(rec.output))

    # ---- model ---------------------------------------------------------

    def objects(self, level: Union[int, str, None] = None) -> List[ObjectInfo]:
        """Every object of the model in tree order. ``level`` is the user
        level the readable/writable flags are for (default: the level the
        unit reports, or normal when it cannot say)."""
        if level is None:
            try:
                level = self.user_level
            except VelicError:
                level = 3
        current = level_number(level) if not (isinstance(level, int) and level == -1) else 3
        out: List[ObjectInfo] = []
        st = self._state

        def allowed(needed: int) -> bool:
            return needed >= 0 and current <= needed

        with sdk():
            self._check_open()

            def walk(obj: int) -> None:
                while obj:
                    kind = L.d_object_type(obj)
                    path = _name_of(obj)
                    text = st.texts.get(path)
                    args: Tuple[Tuple[str, str], ...] = ()
                    if kind == 0:
                        type_ = V.kind_name(L.d_param_type(obj))
                        read, write = L.d_param_read_level(obj), L.d_param_write_level(obj)
                        readable, writable = allowed(read), allowed(write)
                    elif kind == 1:
                        type_ = V.kind_name(L.d_command_return_type(obj))
                        read = write = L.d_cmd_exec_level(obj)
                        readable, writable = False, allowed(write)
                        n = max(L.d_command_args_types(obj, None, 0), 0)
                        types = (_lib.c_int * max(n, 1))()
                        names = (_lib.c_char_p * max(n, 1))()
                        L.d_command_args_types(obj, types, n)
                        L.d_command_args_names(obj, names, n)
                        args = tuple(((names[i] or b"").decode(), V.kind_name(types[i])) for i in range(n))
                    else:
                        type_, read, write, readable, writable = None, -1, -1, False, False
                    out.append(ObjectInfo(path, _KIND_NAMES.get(kind, "module"), type_,
                                          text.unit if text else "", text.description if text else "",
                                          read, write, readable, writable, args))
                    walk(L.d_first_child(obj))
                    obj = L.d_next_child(obj)

            walk(L.d_first_child(st.sys))
        return out

    # ---- user level ----------------------------------------------------

    @property
    def user_level(self) -> int:
        """The user level the unit grants this connection (0 internal,
        1 service, 2 maintenance, 3 normal). Raises VelicError when the
        model has no integer parameter "ul"."""
        st = self._state
        with sdk():
            self._check_open()
            ul = L.d_find_object(st.sys, b"ul")
            usable = bool(ul) and L.d_object_type(ul) == 0 and L.d_param_type(ul) == V.D_INT
        if not usable:
            raise VelicError(-1, "the model has no integer parameter 'ul' for the user level")
        return int(self.get("ul"))

    def change_user_level(self, level: Union[int, str], password: str = "") -> int:
        """Changes the user level (an int or "internal", "service",
        "maintenance", "normal") with the password; lowering needs none.
        Returns the new level; DeviceError when the unit refuses (-22: it
        stays at another level, for example after a wrong password).

        The SDK makes this one call synchronously: it holds the package's
        lock until the unit answers (the SDK's own time limit applies)."""
        number = level_number(level)
        if not isinstance(password, str):
            raise TypeError("the password is a str")
        if any(c == '"' or ord(c) < 32 or ord(c) == 127 for c in password):
            raise ValueError("the password cannot hold a double quote or a control character")
        st = self._state
        with sdk():
            self._check_open()
            rc = L.d_change_user_level(st.sys, number, password.encode("utf-8"))
        if rc == 0:
            return number
        if rc == -25:
            raise LinkError(rc, "changing the user level: Not connected")
        if rc == -3:
            raise VelicError(rc, "the model has no command change-ul taking a level and a password")
        if rc == -22:
            raise DeviceError(rc, "the unit did not change to level %d (wrong password?)" % number)
        raise DeviceError(rc, "the unit refused the change to level %d" % number)

    # ---- watching ------------------------------------------------------

    def watch(self, paths: Union[str, Iterable[str]], interval: float = 1.0, threshold: float = 0.0,
              count: Optional[int] = None, reconnect: bool = False) -> "Watch":
        """Follows parameters: yields :class:`Update` (path, value, time) for
        each value the unit reports: at once, then on every change (numbers
        when they moved by at least ``threshold``), checked every
        ``interval`` seconds (at least 0.05 s).

        Works as an iterator and as an async iterator. It ends on ``break``
        (or :meth:`Watch.close`), after ``count`` updates, or when the unit
        is closed; a lost connection raises LinkError, unless
        ``reconnect=True``: then it connects again (with growing pauses up
        to 2 s) and goes on with fresh values. An error the unit reports for
        a parameter is raised as DeviceError.
        """
        if isinstance(paths, str):
            paths = [paths]
        params = [self._param(p) for p in paths]
        if not params:
            raise ValueError("watch needs at least one parameter")
        for p in params:
            if p.kind == V.D_COMPOUND:
                raise TypeError("'%s' has members; watch them one by one" % p.path)
        if not interval > 0:
            raise ValueError("the interval is a time above 0 seconds, not %r" % interval)
        if not threshold >= 0:
            raise ValueError("the threshold is a number from 0 up, not %r" % threshold)
        if count is not None and count < 1:
            raise ValueError("count is at least 1")
        return Watch(self, params, interval, float(threshold), count, reconnect)


class _Watcher:
    """The part of a watch that subscriptions feed (no reference to the Watch)."""

    def __init__(self) -> None:
        self.queue: Deque[Any] = collections.deque()
        self.lost = False
        self.ended = False


def _end_watch(state: _State, watcher: _Watcher, params: List[_Param]) -> None:
    """Unsubscribes a watch's parameters (those no other watch follows)."""
    watcher.ended = True
    with sdk():
        if state.closed:
            return
        for p in params:
            sub = state.subs.get(p.handle)
            if sub is None or watcher not in sub.watchers:
                continue
            sub.watchers.remove(watcher)
            if not sub.watchers:
                PENDING.pop(sub.req, None)
                del state.subs[p.handle]
                L.d_unsubscribe_param(p.handle)
    _engine.wake()


class Watch:
    """The iterator :meth:`Unit.watch` returns; see there."""

    def __init__(self, unit: Unit, params: List[_Param], interval: float, threshold: float,
                 count: Optional[int], reconnect: bool) -> None:
        self._unit = unit
        self._state = unit._state
        self._params = params
        self._count = count
        self._seen = 0
        self._reconnect = reconnect
        self._w = _Watcher()
        st = self._state
        ms = int(min(max(interval, 0.05) * 1000, 4e9))
        with sdk():
            unit._check_open()
            for p in params:
                sub = st.subs.get(p.handle)
                if sub is None:
                    sub = _Sub(st, p)
                    st.subs[p.handle] = sub
                if self._w not in sub.watchers:
                    sub.watchers.append(self._w)
                req = L.d_subscribe_param(p.handle, ms, threshold if p.kind in (V.D_INT, V.D_REAL) else 0.0)
                if not req:
                    raise LinkError(-1, "%s: the SDK refused the subscription" % p.path)
                if sub.req and sub.req != req:
                    PENDING.pop(sub.req, None)
                sub.req = req
                PENDING[req] = Record(sub.on_update)
        self._finalizer = weakref.finalize(self, _engine.later,
                                           lambda s=st, w=self._w, ps=params: _end_watch(s, w, ps))
        _engine.wake()

    def close(self) -> None:
        """Stops watching (also what ``break`` and garbage collection do)."""
        self._finalizer()

    def __enter__(self) -> "Watch":
        return self

    def __exit__(self, *exc: Any) -> None:
        self.close()

    def __iter__(self) -> Iterator[Update]:
        return self

    def next(self, timeout: Optional[float] = None) -> Update:
        """Like ``next(watch)``, waiting at most timeout seconds: raises
        velic.TimeoutError when no update came in time, StopIteration when
        the watch has ended."""
        item = self._next(timeout)
        if item is None:
            raise StopIteration
        return item

    def __next__(self) -> Update:
        item = self._next(None)
        if item is None:
            raise StopIteration
        return item

    def __aiter__(self) -> AsyncIterator[Update]:
        return self

    async def __anext__(self) -> Update:
        loop = asyncio.get_running_loop()
        try:
            item = await loop.run_in_executor(None, self._next, None)
        except asyncio.CancelledError:
            self.close()
            raise
        if item is None:
            raise StopAsyncIteration
        return item

    async def aclose(self) -> None:
        self.close()

    async def __aenter__(self) -> "Watch":
        return self

    async def __aexit__(self, *exc: Any) -> None:
        self.close()

    def _connection_lost(self) -> bool:
        with sdk():
            st = self._state
            return self._w.lost or (not st.closed and L.d_connection_state(st.sys) == 0)

    def _next(self, timeout: Optional[float]) -> Optional[Update]:
        """The next update, or None when the watch has ended."""
        w, st = self._w, self._state
        deadline = None if timeout is None else time.monotonic() + timeout
        while True:
            if self._count is not None and self._seen >= self._count:
                self.close()
                return None
            if w.queue:
                with sdk():
                    item = w.queue.popleft() if w.queue else None
                if item is None:
                    continue
                if isinstance(item, BaseException):
                    raise item
                self._seen += 1
                if self._count is not None and self._seen >= self._count:
                    self.close()
                return item
            if w.ended or st.closed:
                return None
            if self._connection_lost():
                if not self._reconnect:
                    self.close()
                    raise LinkError(-25, "the connection to %s was lost (watch(..., reconnect=True) "
                                         "keeps watching)" % st.description)
                if not self._connect_again():
                    return None
                continue
            if deadline is not None and time.monotonic() >= deadline:
                raise TimeoutError(-19, "no update within %g s" % timeout)
            _engine.drive(lambda: bool(w.queue) or w.ended or st.closed or self._connection_lost(),
                          time.monotonic() + 0.25 if deadline is None else min(deadline, time.monotonic() + 0.25))

    def _connect_again(self) -> bool:
        """Connects until it works; False when the watch ends meanwhile.
        Values from before the drop are dropped: the first after the
        reconnect are the unit's fresh ones."""
        w, st = self._w, self._state
        pause = 0.1
        while not (w.ended or st.closed):
            with sdk():
                w.queue.clear()
                w.lost = False
            try:
                self._unit.reconnect(max(self._unit.timeout or 10.0, 1.0))
                return True
            except (LinkError, TimeoutError):
                pass
            end = time.monotonic() + pause
            while time.monotonic() < end and not (w.ended or st.closed):
                time.sleep(0.02)
            pause = min(pause * 2, 2.0)
        return False


def connect_tcp(host: str, port: int = 1998, monitoring_port: int = 1999, *, model: Optional[str] = None,
                timeout: Optional[float] = 10.0) -> Unit:
    """Connects to a unit over TCP: its command port and its monitoring port
    (0: none; watches then poll). ``model`` is the path of the unit's XML
    model (None: the one installed with the SDK). ``timeout`` bounds the
    connect and is the unit's default request time-out."""
    if not isinstance(host, str) or not host:
        raise ValueError("host is an address such as '192.168.1.20'")
    for name, value in (("port", port), ("monitoring_port", monitoring_port)):
        if isinstance(value, bool) or not isinstance(value, int) or not 0 <= value <= 65535:
            raise ValueError("%s goes from 0 to 65535, not %r" % (name, value))
    where = "%s:%d" % (host, port) + ("/%d" % monitoring_port if monitoring_port else "")
    return Unit(where, ("tcp", host, port, monitoring_port), model, timeout)


def connect_serial(port: str, baud: int = 9600, settings: str = "8N1", *, model: Optional[str] = None,
                   timeout: Optional[float] = 10.0) -> Unit:
    """Connects to a unit over a serial line (``port`` such as "ttyUSB0" or
    a full path; ``settings`` data bits, parity, stop bits such as "8N1",
    optionally ",hw" for hardware flow control). Watches poll."""
    if not isinstance(port, str) or not port:
        raise ValueError("port is a serial port name such as 'ttyUSB0'")
    if isinstance(baud, bool) or not isinstance(baud, int) or baud <= 0:
        raise ValueError("the baud rate is an int above 0, not %r" % baud)
    return Unit("%s@%d" % (port, baud), ("serial", port, baud, settings), model, timeout)
