"""Connections: failures, time-outs against a silent unit, reconnects that
never give old values, closing from another thread, garbage collection, two
units in two threads, and discovery on loopback."""
from __future__ import annotations

import gc
import socket
import threading
import time

import pytest

import velic
from conftest import free_port, wait_for


def test_connect_failures(test_model):
    with pytest.raises(velic.LinkError) as info:
        velic.connect_tcp("127.0.0.1", free_port(), 0, model=test_model, timeout=5)
    assert info.value.code == -25
    assert isinstance(info.value, ConnectionError)


def test_connect_time_out(test_model):
    """A peer that accepts and never greets: the connect gives up in time."""
    with socket.socket() as server:
        server.bind(("127.0.0.1", 0))
        server.listen(1)
        started = time.monotonic()
        with pytest.raises(velic.TimeoutError) as info:
            velic.connect_tcp("127.0.0.1", server.getsockname()[1], 0, model=test_model, timeout=0.5)
        assert time.monotonic() - started < 5
        assert isinstance(info.value, TimeoutError)  # the builtin


def test_time_outs_against_a_silent_unit(unit, vu):
    vu.control("silent-next")
    started = time.monotonic()
    with pytest.raises(velic.TimeoutError):
        unit.get("count", timeout=0.3)
    assert time.monotonic() - started < 3
    # The line waits for the late reply; a fresh link is usable at once.
    unit.reconnect(force=True)
    vu.control("set count 5")
    assert unit.get("count", timeout=5) == 5

    vu.control("silent on")
    for call in (lambda: unit.get("count", timeout=0.2), lambda: unit.set("count", 1, timeout=0.2),
                 lambda: unit.exec("noop", timeout=0.2)):
        with pytest.raises(velic.TimeoutError):
            call()
    unit.timeout = 0.2  # the unit's default for every request
    with pytest.raises(velic.TimeoutError):
        unit["count"]
    vu.control("silent off")


def test_late_replies_are_dropped(unit, vu):
    """A reply that comes after its request timed out never answers the next one."""
    vu.control("set count 1")
    vu.control("late-next 600")
    with pytest.raises(velic.TimeoutError):
        unit.get("count", timeout=0.2)
    vu.control("set count 2")
    assert unit.get("count", timeout=5) == 2


def test_lost_connection_and_reconnect_never_give_old_values(start_unit, test_model):
    first = start_unit()
    first.control("set count 40")
    unit = velic.connect_tcp("127.0.0.1", first.cmd_port, first.mon_port, model=test_model, timeout=5)
    with unit:
        assert unit["count"] == 40
        ports = first.cmd_port, first.mon_port
        first.stop()
        with pytest.raises(velic.LinkError):
            unit.get("count")
        assert not unit.connected
        with pytest.raises(velic.LinkError):
            unit.reconnect(timeout=2)
        second = start_unit(cmd_port=ports[0], mon_port=ports[1])
        second.control("set count 41")
        unit.reconnect()
        assert unit.connected
        assert unit["count"] == 41


def test_drop_of_the_command_line(unit, vu):
    vu.control("set count 7")
    assert unit["count"] == 7
    vu.control("drop cmd")
    wait_for(lambda: not unit.connected or _fails(unit), "the drop is noticed")
    unit.reconnect()
    vu.control("set count 8")
    assert unit["count"] == 8


def _fails(unit) -> bool:
    try:
        unit.get("count", timeout=2)
        return False
    except velic.LinkError:
        return True


def test_close_from_another_thread_ends_a_waiting_request(unit, vu):
    vu.control("silent on")
    outcome = []

    def reader():
        try:
            unit.get("count", timeout=30)
            outcome.append("value")
        except velic.LinkError as e:
            outcome.append(e)
        except BaseException as e:  # noqa: BLE001 - reported below
            outcome.append(e)

    t = threading.Thread(target=reader)
    t.start()
    time.sleep(0.3)
    started = time.monotonic()
    unit.close()
    t.join(10)
    assert not t.is_alive() and time.monotonic() - started < 5
    assert isinstance(outcome[0], velic.LinkError), outcome
    assert unit.closed
    with pytest.raises(velic.LinkError):
        unit["count"]
    unit.close()  # twice is harmless


def test_garbage_collection_closes_the_unit(vu, test_model):
    unit = velic.connect_tcp("127.0.0.1", vu.cmd_port, vu.mon_port, model=test_model)
    assert unit["count"] == 0
    wait_for(lambda: vu.ask("clients cmd") == "1", "the unit sees the client")
    del unit
    gc.collect()
    wait_for(lambda: vu.ask("clients cmd") == "0", "the connection closes with the Unit")
    # The package keeps working for the next unit.
    with velic.connect_tcp("127.0.0.1", vu.cmd_port, vu.mon_port, model=test_model) as again:
        assert again["count"] == 0


def test_two_units_in_two_threads(start_unit, test_model):
    units = [start_unit(), start_unit()]
    for n, vu in enumerate(units):
        vu.control("set count %d" % (100 * (n + 1)))
    errors = []

    def work(n, vu):
        try:
            with velic.connect_tcp("127.0.0.1", vu.cmd_port, vu.mon_port, model=test_model) as unit:
                for i in range(300):
                    # Values of the two units never mix.
                    assert unit["count"] == 100 * (n + 1) + (i > 0)
                    if i == 0:
                        unit["count"] = 100 * (n + 1) + 1
                    assert unit.exec("add", n, i).result == n + i
        except BaseException as e:  # noqa: BLE001 - reported below
            errors.append(e)

    threads = [threading.Thread(target=work, args=(n, vu)) for n, vu in enumerate(units)]
    for t in threads:
        t.start()
    for t in threads:
        t.join(60)
    assert not errors, errors


def test_one_unit_shared_by_threads(unit):
    errors = []

    def work(n):
        try:
            for i in range(200):
                assert unit.exec("add", n, i).result == n + i
        except BaseException as e:  # noqa: BLE001 - reported below
            errors.append(e)

    threads = [threading.Thread(target=work, args=(n,)) for n in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join(60)
    assert not errors, errors


def test_discovery_on_loopback(vu):
    where = "127.0.0.1:%d" % vu.ports["discovery-port"]
    found = velic.discover([where], timeout=5)
    assert len(found) == 1
    f = found[0]
    assert (f.serial_number, f.model, f.label, f.system_type) == ("VU-0001", "Pelgra 1560", "virtual unit",
                                                                   "Sorvan smart")
    assert (f.address, f.port, f.monitoring_port) == ("127.0.0.1", vu.cmd_port, vu.mon_port)
    assert f.firmware_version == "2.4.1" and f.protocol_version == "2.0" and f.features == 0


def test_discovery_of_a_unit_in_use_and_then_connecting(vu, test_model):
    where = "127.0.0.1:%d" % vu.ports["discovery-port"]
    with velic.connect_tcp("127.0.0.1", vu.cmd_port, vu.mon_port, model=test_model) as unit:
        found = velic.discover([where], timeout=5)
        assert [f.port for f in found] == [vu.cmd_port]
        assert unit["count"] == 0  # the unit in use is left alone
    with found[0].connect(model=test_model) as again:
        assert again["count"] == 0


def test_discovery_without_answers_and_bad_targets():
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as mute:  # hears the question, never answers
        mute.bind(("127.0.0.1", 0))
        started = time.monotonic()
        assert velic.discover(["127.0.0.1:%d" % mute.getsockname()[1]], timeout=0.3) == []
        assert time.monotonic() - started < 3
    with pytest.raises(ValueError, match="not-an-address"):
        velic.discover(["not-an-address"], timeout=0.3)
    with pytest.raises(TypeError):
        velic.discover("127.0.0.1", timeout=0.3)  # a list is required
    with pytest.raises(ValueError):
        velic.discover([], timeout=0.3)


def test_serial_line(start_unit, test_model):
    vu = start_unit("--serial")
    assert vu.serial.startswith("/dev/")
    with velic.connect_serial(vu.serial, 115200, "8N1", model=test_model, timeout=10) as unit:
        assert unit.link.startswith("serial://")
        vu.control("set count 12")
        assert unit["count"] == 12
        assert unit.set("name", "over the line") == "over the line"
        assert unit.exec("add", 1, 2).result == 3
        watch = unit.watch("count", interval=0.05)  # polled: a serial line has no monitoring line
        assert watch.next(timeout=10).value == 12
        vu.control("set count 13")
        assert watch.next(timeout=10).value == 13
        watch.close()
    with pytest.raises(ValueError):
        velic.connect_serial("", model=test_model)
