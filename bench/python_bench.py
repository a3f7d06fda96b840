#!/usr/bin/env python3
"""The Python package's side of velic-bench (group 1): run by velic-bench
under its unit launcher, it connects velic.Unit objects to the units the
bench started and answers one line per command on stdin:

    get SECONDS              unit.get("count") round trips per second
    watch WARMUP WINDOW      updates per second of one watch over every
                             "p0000".. parameter, and this thread's CPU
                             time per update in microseconds
    quit

It prints "ready" once connected, as the virtual unit does.
"""
import argparse
import sys
import time

import velic


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("--cmd-port", type=int, required=True)
    parser.add_argument("--mon-port", type=int, required=True)
    parser.add_argument("--model", required=True)
    parser.add_argument("--watch-cmd-port", type=int, required=True)
    parser.add_argument("--watch-mon-port", type=int, required=True)
    parser.add_argument("--watch-model", required=True)
    parser.add_argument("--watch-count", type=int, required=True)
    args = parser.parse_args()

    unit = velic.connect_tcp("127.0.0.1", args.cmd_port, args.mon_port, model=args.model)
    watched = velic.connect_tcp("127.0.0.1", args.watch_cmd_port, args.watch_mon_port, model=args.watch_model)
    paths = ["p%04d" % i for i in range(args.watch_count)]
    print("ready", flush=True)
    for line in sys.stdin:
        words = line.split()
        if not words:
            continue
        if words[0] == "quit":
            break
        if words[0] == "get":
            seconds = float(words[1])
            n, bad = 0, 0
            start = time.perf_counter()
            while True:
                if not isinstance(unit.get("count"), int):
                    bad += 1
                n += 1
                t = time.perf_counter() - start
                if t >= seconds:
                    break
            print("%.1f %d" % (n / t, bad), flush=True)
        elif words[0] == "watch":
            warmup, window = float(words[1]), float(words[2])
            with watched.watch(paths, interval=0.05) as watch:
                end = time.perf_counter() + warmup
                while time.perf_counter() < end:
                    watch.next(timeout=5)
                n = 0
                cpu = time.thread_time()
                start = time.perf_counter()
                while time.perf_counter() - start < window:
                    watch.next(timeout=5)
                    n += 1
                t = time.perf_counter() - start
                used = time.thread_time() - cpu
            print("%.1f %.2f" % (n / t, used * 1e6 / n if n else 0.0), flush=True)
        else:
            print("error: unknown command %s" % words[0], flush=True)
    unit.close()
    watched.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
