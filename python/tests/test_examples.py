"""The examples in python/examples run against the virtual unit with the
product's model, as a user would start them."""
from __future__ import annotations

import csv
import io
import os
import subprocess
import sys

import pytest

from conftest import DEADLINE, wait_for


@pytest.fixture
def examples(request):
    return request.config.getoption("--examples")


@pytest.fixture
def product_unit(start_unit, product_model):
    return start_unit(model=product_model)


def _args(vu):
    # No --model: the example takes the one beside the package (the product's).
    return ["--host", "127.0.0.1", "--port", str(vu.cmd_port), "--monitoring-port", str(vu.mon_port)]


def test_ramp_current(examples, product_unit):
    vu = product_unit
    vu.control("set tec1:temp-sp 250")  # tenths of a degree, as the unit reports them
    vu.control("set tec1:temp 250")  # settled
    vu.control("set laser:i-sp 0")
    vu.control("release laser:i-sp")
    result = subprocess.run([sys.executable, os.path.join(examples, "ramp_current.py"), *_args(vu),
                             "--to", "600", "--step", "200", "--settle", "10"],
                            capture_output=True, text=True, timeout=DEADLINE * 3)
    assert result.returncode == 0, result.stderr
    lines = result.stdout.splitlines()
    assert [line.split(", ")[1] for line in lines[:-1]] == ["current set-point %d mA" % i for i in (200, 400, 600)]
    assert vu.ask("get laser:i-sp") == "600" and vu.ask("get laser:en") == "#t"


def test_ramp_current_gives_up_when_the_temperature_does_not_settle(examples, product_unit):
    vu = product_unit
    vu.control("set tec1:temp-sp 250")
    vu.control("set tec1:temp 350")
    result = subprocess.run([sys.executable, os.path.join(examples, "ramp_current.py"), *_args(vu),
                             "--to", "600", "--settle", "0.5"], capture_output=True, text=True, timeout=DEADLINE)
    assert result.returncode != 0 and "velic.errors.TimeoutError" in result.stderr


def test_log_csv(examples, product_unit, tmp_path):
    vu = product_unit
    vu.control("set tec1:temp 310")
    out = tmp_path / "log.csv"
    result = subprocess.run([sys.executable, os.path.join(examples, "log_csv.py"), *_args(vu), "--seconds", "0.6",
                             "--interval", "0.1", "--output", str(out), "tec1:temp", "laser:en"],
                            capture_output=True, text=True, timeout=DEADLINE)
    assert result.returncode == 0, result.stderr
    rows = list(csv.reader(io.StringIO(out.read_text())))
    assert rows[0] == ["time", "tec1:temp", "laser:en"]
    assert len(rows) >= 4 and all(r[1:] == ["310", "False"] for r in rows[1:])
    assert all(r[0].endswith("+00:00") for r in rows[1:])


def test_react_to_limit(examples, product_unit):
    vu = product_unit
    vu.control("set tec1:temp 250")
    vu.control("set laser:en #t")
    proc = subprocess.Popen([sys.executable, os.path.join(examples, "react_to_limit.py"), *_args(vu),
                             "--limit", "400"], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        assert proc.stdout.readline().startswith("watching tec1:temp")
        vu.control("set tec1:temp 390")
        vu.control("set tec1:temp 410")
        out, err = proc.communicate(timeout=DEADLINE)
        assert proc.returncode == 0, err
        assert "tec1:temp = 410: laser switched off" in out
        assert vu.ask("get laser:en") == "#f"
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
