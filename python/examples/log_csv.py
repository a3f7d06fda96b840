#!/usr/bin/env python3
"""Logs two parameters to a CSV file for a given time, one row per
interval with a UTC time stamp.

    log_csv.py --host 192.168.1.20 --seconds 60 --output log.csv laser:i-act tec1:temp
"""
import argparse
import csv
import datetime
import sys
import time

import velic

parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
parser.add_argument("--host", default="127.0.0.1")
parser.add_argument("--port", type=int, default=1998)
parser.add_argument("--monitoring-port", type=int, default=1999)
parser.add_argument("--model", help="the unit's XML model (default: the one installed with the SDK)")
parser.add_argument("--seconds", type=float, default=10.0, help="how long to log")
parser.add_argument("--interval", type=float, default=0.5, help="seconds between rows")
parser.add_argument("--output", help="CSV file (default: standard output)")
parser.add_argument("paths", nargs=2, default=["laser:i-act", "tec1:temp"], metavar="PATH")
args = parser.parse_args()

out = open(args.output, "w", newline="") if args.output else sys.stdout
writer = csv.writer(out)
writer.writerow(["time"] + args.paths)
with velic.connect_tcp(args.host, args.port, args.monitoring_port, model=args.model) as unit:
    end = time.monotonic() + args.seconds
    while time.monotonic() < end:
        now = datetime.datetime.now(datetime.timezone.utc).isoformat(timespec="milliseconds")
        writer.writerow([now] + [unit[path] for path in args.paths])
        out.flush()
        time.sleep(args.interval)
if out is not sys.stdout:
    out.close()
