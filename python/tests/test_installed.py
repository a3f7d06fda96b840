"""Installed into a prefix of its own (components sdk and python), the
package finds the library and the model installed beside it, from anywhere,
with nothing but PYTHONPATH set."""
from __future__ import annotations

import os
import shutil
import subprocess
import sys
import tempfile

import pytest

from conftest import DEADLINE

SCRIPT = r"""
import sys, velic
prefix, port, monitoring_port = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
assert velic.__file__.startswith(prefix), velic.__file__
assert velic.library_path().startswith(prefix), velic.library_path()
assert velic.default_model().startswith(prefix), velic.default_model()
with velic.connect_tcp("127.0.0.1", port, monitoring_port) as unit:
    print("laser:i-set =", unit["laser:i-set"])
    print(next(iter(unit.watch("laser:en"))).value)
"""


def test_installed_package(request, start_unit, product_model):
    cmake, build_dir = request.config.getoption("--cmake"), request.config.getoption("--build-dir")
    assert cmake and build_dir, "the installed test needs --cmake and --build-dir"
    prefix = tempfile.mkdtemp(prefix="velic-python-install-")
    try:
        for component in ("sdk", "python"):
            result = subprocess.run([cmake, "--install", build_dir, "--prefix", prefix, "--component", component],
                                    capture_output=True, text=True, timeout=120)
            assert result.returncode == 0, result.stdout + result.stderr
        site = os.path.join(prefix, "lib", "python3", "dist-packages")
        assert os.path.isfile(os.path.join(site, "velic", "__init__.py"))
        assert os.path.isfile(os.path.join(site, "velic", "py.typed"))
        assert os.path.isfile(os.path.join(prefix, "share", "doc", "python3-velic", "examples", "log_csv.py"))
        vu = start_unit(model=product_model)
        env = {k: v for k, v in os.environ.items()
               if k not in ("LD_LIBRARY_PATH", "VELIC_SDK_LIBRARY", "VELIC_SDK_MODEL", "PYTHONPATH")}
        env["PYTHONPATH"] = site
        result = subprocess.run(["/usr/bin/python3", "-c", SCRIPT, prefix, str(vu.cmd_port), str(vu.mon_port)],
                                capture_output=True, text=True, timeout=DEADLINE, cwd="/", env=env)
        assert result.returncode == 0, result.stderr
        assert result.stdout.splitlines() == ["laser:i-set = 1500", "False"]
    finally:
        shutil.rmtree(prefix)
