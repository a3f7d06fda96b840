#!/usr/bin/env python3
"""Switches the laser off as soon as a parameter crosses a limit (by
default when the TEC temperature rises above 40 degrees Celsius; the unit
reports it in tenths of a degree, so the limit is 400).

    react_to_limit.py --host 192.168.1.20 --path tec1:temp --limit 400
"""
import argparse

import velic

parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
parser.add_argument("--host", default="127.0.0.1")
parser.add_argument("--port", type=int, default=1998)
parser.add_argument("--monitoring-port", type=int, default=1999)
parser.add_argument("--model", help="the unit's XML model (default: the one installed with the SDK)")
parser.add_argument("--path", default="tec1:temp")
parser.add_argument("--limit", type=float, default=400.0)
args = parser.parse_args()

with velic.connect_tcp(args.host, args.port, args.monitoring_port, model=args.model) as unit:
    print("watching %s for values above %g" % (args.path, args.limit), flush=True)
    # reconnect=True: a short drop of the line does not end the guard.
    for update in unit.watch(args.path, interval=0.1, reconnect=True):
        if update.value > args.limit:
            unit["laser:en"] = False
            print("%s %s = %s: laser switched off" % (update.time.isoformat(), update.path, update.value),
                  flush=True)
            break
