"""Fixtures: virtual units on free loopback ports, and the models.

Run through ctest (python/tests/CMakeLists.txt), which passes the virtual
unit, the models and the build tree's package:

    /usr/bin/python3 -m pytest python/tests --unit build/tools/virtual-unit/velic-virtual-unit \
        --test-model velic-sdk/tests/data/test-unit.xml --product-model product/resources/device.xml
"""
from __future__ import annotations

import ctypes
import os
import select
import signal
import socket
import subprocess
import time
from typing import Dict, List, Optional

import pytest

DEADLINE = 20.0  # seconds for any one step of a test


def pytest_addoption(parser: pytest.Parser) -> None:
    parser.addoption("--unit", required=True, help="the velic-virtual-unit binary")
    parser.addoption("--test-model", required=True, help="the SDK tests' model (a parameter of every kind)")
    parser.addoption("--cli-model", required=True, help="the CLI tests' model (lacks some of the test model)")
    parser.addoption("--product-model", required=True, help="the product's model")
    parser.addoption("--cmake", default=None, help="cmake, for the installed test")
    parser.addoption("--build-dir", default=None, help="the build tree, for the installed test")
    parser.addoption("--examples", default=None, help="the folder of the examples")


def _die_with_parent() -> None:
    # A unit must not outlive a test that is killed (a ctest time-out).
    ctypes.CDLL(None).prctl(1, signal.SIGTERM)  # PR_SET_PDEATHSIG


class VirtualUnit:
    """A velic-virtual-unit process on 127.0.0.1; its stdin is the control
    channel, its stdout gives the ports and the control answers."""

    def __init__(self, binary: str, model: str, *extra: str, cmd_port: int = 0, mon_port: int = 0,
                 trace: bool = False) -> None:
        args = [binary, "--host", "127.0.0.1", "--quiet", "--model", model]
        if "--serial" not in extra:
            args += ["--cmd-port", str(cmd_port)]
        if cmd_port:
            # Chosen ports (a unit started again on the ports of one that
            # went away) would also take the fixed discovery port.
            args += ["--discovery-port", "0"]
        if trace:
            args.append("--trace")
        if "--no-mon" not in extra and "--serial" not in extra:
            args += ["--mon-port", str(mon_port)]
        self.proc = subprocess.Popen(args + list(extra), stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE if trace else None, preexec_fn=_die_with_parent)
        self.buffer = b""
        self.trace_buffer = b""
        self.ports: Dict[str, int] = {}
        self.serial = ""
        while True:
            line = self._line("the unit's start-up")
            if line == "ready":
                break
            key, _, value = line.partition(" ")
            if value.isdigit():
                self.ports[key] = int(value)
            else:
                self.serial = value  # "serial /dev/pts/N"

    @property
    def cmd_port(self) -> int:
        return self.ports["cmd-port"]

    @property
    def mon_port(self) -> int:
        return self.ports.get("mon-port", 0)

    def _line(self, what: str, stderr: bool = False) -> str:
        pipe = self.proc.stderr if stderr else self.proc.stdout
        attr = "trace_buffer" if stderr else "buffer"
        end = time.monotonic() + DEADLINE
        while b"\n" not in getattr(self, attr):
            left = end - time.monotonic()
            ready, _, _ = select.select([pipe], [], [], max(left, 0))
            assert ready, "no line in time: " + what
            chunk = os.read(pipe.fileno(), 4096)
            assert chunk, "the unit ended while waiting for " + what
            setattr(self, attr, getattr(self, attr) + chunk)
        line, rest = getattr(self, attr).split(b"\n", 1)
        setattr(self, attr, rest)
        return line.decode()

    def wait_trace(self, text: str) -> str:
        """With trace=True: reads the unit's trace until a line holds text."""
        while True:
            line = self._line("the trace line " + repr(text), stderr=True)
            if text in line:
                return line

    def ask(self, command: str) -> str:
        """A control command; returns the answer line."""
        self.proc.stdin.write(command.encode() + b"\n")
        self.proc.stdin.flush()
        return self._line("the answer to " + command)

    def control(self, command: str) -> None:
        answer = self.ask(command)
        assert answer == "ok", "control %r answered %r" % (command, answer)

    def stop(self) -> None:
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait(timeout=DEADLINE)
        for pipe in (self.proc.stdin, self.proc.stdout, self.proc.stderr):
            try:
                if pipe is not None:
                    pipe.close()
            except OSError:
                pass


@pytest.fixture
def start_unit(request: pytest.FixtureRequest):
    """start_unit(*extra, model=..., cmd_port=0, mon_port=0) -> VirtualUnit;
    every unit is stopped at the end of the test."""
    units: List[VirtualUnit] = []
    binary = request.config.getoption("--unit")
    default_model = request.config.getoption("--test-model")

    def start(*extra: str, model: Optional[str] = None, cmd_port: int = 0, mon_port: int = 0,
              trace: bool = False) -> VirtualUnit:
        unit = VirtualUnit(binary, model or default_model, *extra, cmd_port=cmd_port, mon_port=mon_port,
                           trace=trace)
        units.append(unit)
        return unit

    yield start
    for unit in units:
        unit.stop()


@pytest.fixture
def test_model(request: pytest.FixtureRequest) -> str:
    return request.config.getoption("--test-model")


@pytest.fixture
def cli_model(request: pytest.FixtureRequest) -> str:
    return request.config.getoption("--cli-model")


@pytest.fixture
def product_model(request: pytest.FixtureRequest) -> str:
    return request.config.getoption("--product-model")


@pytest.fixture
def vu(start_unit) -> VirtualUnit:
    """One virtual unit with the test model."""
    return start_unit()


@pytest.fixture
def unit(vu: VirtualUnit, test_model: str):
    """A velic.Unit connected to vu, closed at the end."""
    import velic
    with velic.connect_tcp("127.0.0.1", vu.cmd_port, vu.mon_port, model=test_model, timeout=10) as u:
        yield u


def free_port(kind: int = socket.SOCK_STREAM) -> int:
    with socket.socket(socket.AF_INET, kind) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for(condition, what: str, timeout: float = DEADLINE) -> None:
    end = time.monotonic() + timeout
    while not condition():
        assert time.monotonic() < end, "not in time: " + what
        time.sleep(0.02)
