"""watch(): pushed and polled updates, count, break, thresholds, a drop and a
reconnect in the middle, async iteration, and closing the unit while a
watch runs in another thread or task."""
from __future__ import annotations

import asyncio
import datetime as dt
import threading
import time

import pytest

import velic
from conftest import wait_for


def _connect(vu, model, **kwargs):
    return velic.connect_tcp("127.0.0.1", vu.cmd_port, kwargs.pop("monitoring_port", vu.mon_port), model=model,
                             **kwargs)


def test_watch_yields_current_values_then_changes(unit, vu):
    vu.control("set count 3")
    vu.control('set name "start"')
    watch = unit.watch(["count", "name"], interval=0.05)
    first = {next(watch).path: None for _ in range(2)}
    assert set(first) == {"count", "name"}
    vu.control("set count 4")
    update = next(watch)
    assert update == velic.Update("count", 4, update.time)
    assert update.time.tzinfo is not None
    assert abs(update.time - dt.datetime.now(dt.timezone.utc)) < dt.timedelta(seconds=30)
    watch.close()
    assert list(watch) == []  # a closed watch ends


def test_count_and_break_end_the_subscription(start_unit, test_model):
    vu = start_unit(trace=True)
    with _connect(vu, test_model) as unit:
        updates = list(unit.watch("count", interval=0.05, count=1))
        assert [u.path for u in updates] == ["count"]
        vu.wait_trace("mon (remove 'count)")
        for update in unit.watch(["level"], interval=0.05):
            assert update.path == "level"
            break
        vu.wait_trace("mon (remove 'level)")
        assert unit["count"] == 0  # the unit is still usable


def test_threshold(unit, vu):
    vu.control("set level 1.0")
    watch = unit.watch("level", interval=0.05, threshold=0.5)
    assert next(watch).value == 1.0
    vu.control("set level 1.2")  # moved less than the threshold
    time.sleep(0.3)
    vu.control("set level 1.6")
    assert next(watch).value == 1.6
    watch.close()


def test_two_watches_on_one_parameter(unit, vu):
    a = unit.watch("count", interval=0.05)
    b = unit.watch("count", interval=0.05)
    assert next(a).path == "count"
    a.close()
    vu.control("set count 9")
    values = []
    while 9 not in values:  # each subscribe makes the unit push the current value again
        values.append(next(b).value)
        assert len(values) < 5, values
    b.close()


def test_polled_watch_without_a_monitoring_line(vu, test_model):
    vu.control("set count 1")
    with _connect(vu, test_model, monitoring_port=0) as unit:
        watch = unit.watch("count", interval=0.05)
        assert next(watch).value == 1
        vu.control("set count 2")
        update = next(watch)
        assert update.value == 2 and update.time.tzinfo is not None
        assert abs(update.time - dt.datetime.now(dt.timezone.utc)) < dt.timedelta(seconds=30)
        watch.close()


def test_errors_the_unit_reports_for_a_watched_parameter(start_unit, cli_model, test_model):
    vu = start_unit(model=cli_model)
    with _connect(vu, test_model) as unit:
        with pytest.raises(velic.DeviceError) as info:
            next(unit.watch("point", interval=0.05))
        assert info.value.code == -3


def test_a_drop_ends_the_watch_with_link_error(unit, vu):
    watch = unit.watch("count", interval=0.05)
    next(watch)
    vu.control("drop mon")
    with pytest.raises(velic.LinkError):
        for _ in watch:
            pass


def test_a_drop_and_a_reconnect_in_the_middle_of_watch(start_unit, test_model):
    """The unit goes away and comes back: the watch goes on, and what it
    yields after the drop is the new unit's, never an old value."""
    first = start_unit()
    first.control("set count 40")
    ports = first.cmd_port, first.mon_port
    with _connect(first, test_model, timeout=2) as unit:
        watch = unit.watch("count", interval=0.05, reconnect=True)
        assert next(watch).value == 40
        first.stop()
        time.sleep(0.5)  # the watch tries and fails meanwhile
        second = start_unit(cmd_port=ports[0], mon_port=ports[1])
        second.control("set count 41")
        after = []
        for update in watch:
            after.append(update.value)
            if update.value == 41:
                break
        assert 40 not in after, after
        assert unit["count"] == 41
        # A drop of the lines alone is recovered too.
        second.control("drop mon")
        second.control("set count 42")
        for update in watch:
            if update.value == 42:
                break
        watch.close()


def test_async_watch(unit, vu):
    async def main():
        seen = []
        vu.control("set count 5")

        async def change():
            await asyncio.sleep(0.2)
            vu.control("set count 6")

        task = asyncio.get_running_loop().create_task(change())
        async for update in unit.watch("count", interval=0.05, count=2):
            seen.append(update.value)
        await task
        return seen

    assert asyncio.run(main()) == [5, 6]


def test_async_watch_ends_on_break(start_unit, test_model):
    vu = start_unit(trace=True)
    with _connect(vu, test_model) as unit:
        async def main():
            async for update in unit.watch("count", interval=0.05):
                return update.value

        assert asyncio.run(main()) == 0
        vu.wait_trace("mon (remove 'count)")


def test_closing_the_unit_ends_a_watch_in_another_thread(vu, test_model):
    unit = _connect(vu, test_model)
    outcome = []

    def follow():
        try:
            for update in unit.watch(["count", "level"], interval=0.05):
                outcome.append(update.path)
            outcome.append("ended")
        except BaseException as e:  # noqa: BLE001 - reported below
            outcome.append(e)

    t = threading.Thread(target=follow)
    t.start()
    wait_for(lambda: len(outcome) >= 2, "the first updates")
    unit.close()
    t.join(10)
    assert not t.is_alive()
    assert outcome[-1] == "ended", outcome
    with pytest.raises(velic.LinkError):
        unit.watch("count")


def test_closing_the_unit_ends_an_async_watch(vu, test_model):
    unit = _connect(vu, test_model)

    async def main():
        seen = []

        async def follow():
            async for update in unit.watch("count", interval=0.05):
                seen.append(update.value)
            return "ended"

        task = asyncio.get_running_loop().create_task(follow())
        while not seen:
            await asyncio.sleep(0.02)
        unit.close()
        return await asyncio.wait_for(task, 10)

    assert asyncio.run(main()) == "ended"


def test_closing_while_watching_over_and_over(vu, test_model):
    """Closing at any moment of a running watch never crashes or hangs."""
    for n in range(15):
        unit = _connect(vu, test_model)
        t = threading.Thread(target=lambda: list(unit.watch(["count", "level", "name"], interval=0.05)))
        t.start()
        time.sleep(0.01 * (n % 5))
        unit.close()
        t.join(10)
        assert not t.is_alive()


def test_watch_arguments(unit):
    for kwargs, error in [({"interval": 0}, ValueError), ({"threshold": -1}, ValueError),
                          ({"count": 0}, ValueError)]:
        with pytest.raises(error):
            unit.watch("count", **kwargs)
    with pytest.raises(KeyError):
        unit.watch("nope")
    with pytest.raises(TypeError):
        unit.watch("stage")
    with pytest.raises(ValueError):
        unit.watch([])
