#!/usr/bin/env python3
"""Ramps the laser current in steps, and before each step waits until the
TEC temperature has settled at its set-point.

    ramp_current.py --host 192.168.1.20 --to 1500 --step 250
"""
import argparse

import velic

parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
parser.add_argument("--host", default="127.0.0.1")
parser.add_argument("--port", type=int, default=1998)
parser.add_argument("--monitoring-port", type=int, default=1999)
parser.add_argument("--model", help="the unit's XML model (default: the one installed with the SDK)")
parser.add_argument("--to", type=int, default=1500, help="final current in mA")
parser.add_argument("--step", type=int, default=250, help="mA per step")
parser.add_argument("--tolerance", type=int, default=10,
                    help="how close to its set-point the temperature must be (tenths of a degree)")
parser.add_argument("--settle", type=float, default=60.0, help="seconds to wait for the temperature at most")
args = parser.parse_args()


def wait_for_temperature(unit: velic.Unit) -> int:
    """Waits until tec1:temp is within the tolerance of tec1:temp-sp."""
    target = unit["tec1:temp-sp"]
    watch = unit.watch("tec1:temp", interval=0.1)
    try:
        while True:
            update = watch.next(timeout=args.settle)  # raises velic.TimeoutError when it does not settle
            if abs(update.value - target) <= args.tolerance:
                return update.value
    finally:
        watch.close()


with velic.connect_tcp(args.host, args.port, args.monitoring_port, model=args.model) as unit:
    unit["laser:en"] = True
    current = unit["laser:i-sp"]
    while current != args.to:
        temp = wait_for_temperature(unit)
        current = min(current + args.step, args.to) if args.to > current else max(current - args.step, args.to)
        kept = unit.set("laser:i-sp", current)
        print("temperature %.1f degrees Celsius, current set-point %d mA" % (temp / 10, kept), flush=True)
    print("done: laser:i-act = %d mA" % unit["laser:i-act"])
