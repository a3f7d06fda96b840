#!/usr/bin/python3
"""Runs velic-bridge against a real broker (Debian's mosquitto, started here on
a free loopback port with its own configuration, persistence off) and
velic-virtual-unit processes on loopback, and checks what reaches an MQTT
subscriber and what reaches the units. One case per invocation:

    velic_bridge_test.py --bridge BIN --unit BIN --mosquitto BIN --model XML CASE

Every wait is for a message, a line or a process end, bounded by a deadline.
"""
import argparse
import ctypes
import json
import os
import queue
import select
import signal
import socket
import subprocess
import sys
import tempfile
import time

import paho.mqtt.client as mqtt

ARGS = None
DEADLINE = 20  # seconds for any one step
TMP = None


def check(condition, message, *context):
    if not condition:
        raise AssertionError("\n".join([message] + [str(c) for c in context]))


def die_with_parent():
    PR_SET_PDEATHSIG = 1
    ctypes.CDLL(None).prctl(PR_SET_PDEATHSIG, signal.SIGTERM)


CHILDREN = []


def start(args, **kwargs):
    proc = subprocess.Popen(args, preexec_fn=die_with_parent, **kwargs)
    CHILDREN.append(proc)
    return proc


def stop(proc, sig=signal.SIGTERM):
    if proc.poll() is None:
        proc.send_signal(sig)
    try:
        return proc.wait(DEADLINE)
    except subprocess.TimeoutExpired:
        proc.kill()
        raise AssertionError("%s did not end on signal %d" % (proc.args[0], sig))


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Lines:
    """Lines of a child's pipe, each waited for with a deadline."""

    def __init__(self, pipe):
        self.pipe, self.buffer, self.seen = pipe, b"", []

    def read(self, what, timeout=DEADLINE):
        end = time.monotonic() + timeout
        while b"\n" not in self.buffer:
            left = end - time.monotonic()
            ready, _, _ = select.select([self.pipe], [], [], max(left, 0))
            check(ready, "no line in time: " + what)
            chunk = os.read(self.pipe.fileno(), 65536)
            check(chunk, "end of output while waiting for " + what)
            self.buffer += chunk
        line, self.buffer = self.buffer.split(b"\n", 1)
        line = line.decode(errors="replace")
        self.seen.append(line)
        return line

    def drain(self, seconds=0.3):
        """Everything that arrives within the given time."""
        end = time.monotonic() + seconds
        while True:
            left = end - time.monotonic()
            if left <= 0:
                return
            ready, _, _ = select.select([self.pipe], [], [], left)
            if not ready:
                return
            chunk = os.read(self.pipe.fileno(), 65536)
            if not chunk:
                return
            self.buffer += chunk
            while b"\n" in self.buffer:
                line, self.buffer = self.buffer.split(b"\n", 1)
                self.seen.append(line.decode(errors="replace"))


class Broker:
    """mosquitto on 127.0.0.1 only, anonymous, no persistence."""

    def __init__(self, port=None):
        self.port = port or free_port()
        self.conf = os.path.join(TMP, "mosquitto-%d.conf" % self.port)
        with open(self.conf, "w") as f:
            f.write("listener %d 127.0.0.1\nallow_anonymous true\npersistence false\nlog_dest stderr\n"
                    "log_type error\nlog_type warning\n" % self.port)
        self.proc = start([ARGS.mosquitto, "-c", self.conf], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        end = time.monotonic() + DEADLINE
        while True:
            if self.proc.poll() is not None:
                raise AssertionError("mosquitto ended: " + self.proc.stderr.read().decode(errors="replace"))
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=1).close()
                return
            except OSError:
                check(time.monotonic() < end, "mosquitto does not listen on port %d" % self.port)
                time.sleep(0.05)

    def stop(self):
        stop(self.proc)


class Unit:
    """A virtual unit on loopback with --trace: every telegram it receives is
    a line of self.trace."""

    def __init__(self, *extra, ports=None):
        ports = ["--cmd-port", str(ports[0]), "--mon-port", str(ports[1])] if ports else \
            ["--cmd-port", "0", "--mon-port", "0"]
        self.proc = start([ARGS.unit, "--host", "127.0.0.1", *ports, "--quiet", "--trace", *extra],
                          stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.out = Lines(self.proc.stdout)
        self.trace = Lines(self.proc.stderr)
        self.ports = {}
        while True:
            line = self.out.read("the unit's start-up")
            if line == "ready":
                break
            key, _, value = line.partition(" ")
            self.ports[key] = int(value) if value.isdigit() else value

    def tcp(self):
        return "127.0.0.1:%d:%d" % (self.ports["cmd-port"], self.ports["mon-port"])

    def control(self, command):
        self.proc.stdin.write(command.encode() + b"\n")
        self.proc.stdin.flush()
        answer = self.out.read("the answer to " + command)
        check(answer == "ok", "control '%s' answered '%s'" % (command, answer))

    def telegrams(self, seconds=0.5):
        """The telegrams received since the last call."""
        self.trace.drain(seconds)
        new, self.trace.seen = self.trace.seen, []
        return [line for line in new if line.startswith("trace ")]

    def stop(self):
        stop(self.proc)


class Subscriber:
    """An MQTT client that collects every message it gets."""

    def __init__(self, port, topic="velic/#"):
        self.messages = queue.Queue()
        self.all = []
        self.client = mqtt.Client(client_id="test-%d-%f" % (os.getpid(), time.time()), clean_session=True)
        self.client.on_message = lambda c, u, m: self.messages.put((m.topic, m.payload, m.retain))
        connected = queue.Queue()
        self.client.on_connect = lambda c, u, f, rc: connected.put(rc)
        self.client.connect("127.0.0.1", port)
        self.client.loop_start()
        check(connected.get(timeout=DEADLINE) == 0, "the test's client cannot connect")
        self.client.subscribe(topic, 1)

    def next(self, what, timeout=DEADLINE):
        try:
            m = self.messages.get(timeout=timeout)
        except queue.Empty:
            raise AssertionError("no message in time: %s\nseen: %s" % (what, self.all[-30:]))
        self.all.append(m)
        return m

    def wait(self, topic, predicate=lambda payload: True, what=None):
        """The next message on topic whose payload satisfies predicate."""
        end = time.monotonic() + DEADLINE
        while True:
            left = end - time.monotonic()
            check(left > 0, "no message on %s in time: %s\nseen: %s" % (topic, what or "", self.all[-30:]))
            t, payload, retain = self.next(what or topic, left)
            if t == topic and predicate(payload):
                return payload, retain

    def until(self, expected, what="the expected state"):
        """Reads messages until the latest payload of every topic in expected
        satisfies its predicate (or equals it); messages of several
        connections have no order among them."""
        got = {}
        test = {t: (e if callable(e) else (lambda p, e=e: p == e)) for t, e in expected.items()}
        while not all(t in got and f(got[t]) for t, f in test.items()):
            t, payload, _ = self.next("%s; so far %s" % (what, got))
            got[t] = payload
        return got

    def latest(self, seconds=1.0):
        """topic -> last payload of what arrives within seconds."""
        out = {}
        end = time.monotonic() + seconds
        while True:
            left = end - time.monotonic()
            if left <= 0:
                return out
            try:
                t, payload, _ = self.messages.get(timeout=left)
            except queue.Empty:
                return out
            self.all.append((t, payload, False))
            out[t] = payload

    def publish(self, topic, payload):
        info = self.client.publish(topic, payload, qos=1)
        info.wait_for_publish()

    def close(self):
        self.client.loop_stop()
        self.client.disconnect()


class Bridge:
    def __init__(self, text, name="bridge.ini", verbose=True):
        self.config = os.path.join(TMP, name)
        with open(self.config, "w") as f:
            f.write(text)
        self.proc = start([ARGS.bridge, "--config", self.config] + (["--verbose"] if verbose else []),
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.log = Lines(self.proc.stderr)

    def wait_log(self, text):
        return self.log_until(text)

    def log_until(self, text):
        while True:
            line = self.log.read("the log line %r" % text)
            if text in line:
                return line

    def stop(self, sig=signal.SIGTERM):
        status = stop(self.proc, sig)
        self.log.drain(0.1)
        return status


def config(broker, units, prefix="velic"):
    text = "[broker]\nurl = tcp://127.0.0.1:%d\nclient_id = bridge-under-test\nprefix = %s\n" % (broker.port, prefix)
    for name, unit, body in units:
        text += "\n[unit %s]\ntcp = %s\nmodel = %s\n%s\n" % (name, unit.tcp(), ARGS.model, body)
    return text


PUBLISH = "publish = flag, count@100, level@100/0.5, name, blob, record, fixed\n" \
          "writable = flag, count, level, name, blob, record\ncommands = add, fail\n"


def value_of(payload):
    return json.loads(payload)


def is_value(v):
    return lambda payload: "value" in json.loads(payload) and json.loads(payload)["value"] == v


def utc_ms(text):
    import datetime
    return datetime.datetime.strptime(text, "%Y-%m-%dT%H:%M:%S.%fZ").replace(
        tzinfo=datetime.timezone.utc).timestamp() * 1000


# ---- cases -------------------------------------------------------------------

def case_retained():
    """Two units: status, values (with the SDK's time stamps) and the bridge's
    status arrive retained; a late subscriber gets them all; SIGTERM and
    SIGINT publish offline and exit 0."""
    broker = Broker()
    a, b = Unit("--model", ARGS.model), Unit("--model", ARGS.model)
    a.control("set count 17")
    a.control("set name \"hello\"")
    b.control("set count 42")
    for sig in (signal.SIGTERM, signal.SIGINT):
        bridge = Bridge(config(broker, [("a", a, PUBLISH), ("b", b, PUBLISH)]))
        watcher = Subscriber(broker.port)
        watcher.until({"velic/a/status": b"online", "velic/b/status": b"online", "velic/b/value/count": is_value(42)})
        late = Subscriber(broker.port)
        got = late.latest(1.5)
        check(got.get("velic/bridge/status") == b"online", "bridge status", got)
        for unit in ("a", "b"):
            check(got.get("velic/%s/status" % unit) == b"online", "status of " + unit, got)
            for path in ("flag", "count", "level", "name", "blob", "record", "fixed"):
                check("velic/%s/value/%s" % (unit, path) in got, "no retained value %s of %s" % (path, unit), got)
        v = json.loads(got["velic/a/value/count"])
        check(v["value"] == 17 and abs(utc_ms(v["time"]) - time.time() * 1000) < 60000, "count of a", v)
        check(json.loads(got["velic/a/value/name"])["value"] == "hello", "name", got)
        check(json.loads(got["velic/a/value/flag"])["value"] is False, "flag", got)
        check(isinstance(json.loads(got["velic/a/value/record"])["value"], list), "record as array", got)
        check(isinstance(json.loads(got["velic/a/value/blob"])["value"], str), "blob as base64", got)
        late.close()
        check(bridge.stop(sig) == 0, "exit status after signal %d" % sig)
        got = watcher.latest(1.0)
        check(got.get("velic/a/status") == b"offline" and got.get("velic/b/status") == b"offline",
              "offline after signal %d" % sig, got)
        check(got.get("velic/bridge/status") == b"offline", "bridge offline after signal %d" % sig, got)
        stats = json.loads(got["velic/bridge/stats"])
        check(stats["updates_in"] >= 14 and stats["updates_out"] >= 14, "stats", stats)
        watcher.close()
    # Gone for good without a word: the last will says offline.
    bridge = Bridge(config(broker, [("a", a, PUBLISH)]))
    watcher = Subscriber(broker.port)
    watcher.until({"velic/bridge/status": b"online", "velic/a/status": b"online"})
    bridge.proc.kill()
    bridge.proc.wait()
    watcher.until({"velic/bridge/status": b"offline", "velic/a/status": b"offline"}, "the last wills")


def case_unit_restart():
    """A unit that goes away: offline, back-off, online again with fresh
    values; the value from before is never published as new."""
    broker = Broker()
    a, b = Unit("--model", ARGS.model), Unit("--model", ARGS.model)
    a.control("set count 17")
    bridge = Bridge(config(broker, [("a", a, PUBLISH), ("b", b, PUBLISH)]))
    watcher = Subscriber(broker.port)
    watcher.until({"velic/a/status": b"online", "velic/a/value/count": is_value(17)})
    ports = (a.ports["cmd-port"], a.ports["mon-port"])
    a.stop()
    watcher.wait("velic/a/status", lambda p: p == b"offline", "a's link dropped")
    bridge.wait_log("a: lost the unit")
    time.sleep(1.5)  # a few failed attempts with back-off
    watcher.latest(0.2)  # what came before the restart
    restarted = time.time() * 1000
    a = Unit("--model", ARGS.model, ports=ports)
    a.control("set count 99")
    first = None
    while True:
        t, payload, _ = watcher.next("a back online")
        if t.startswith("velic/a/value/") and first is None:
            first = json.loads(payload)
            check(utc_ms(first["time"]) >= restarted - 50, "an old value published as new", t, first)
        if t == "velic/a/value/count":
            v = json.loads(payload)
            if v["value"] == 99:
                check(utc_ms(v["time"]) >= restarted - 50, "count's time", v)
                break
            check(v["value"] != 17, "the old count published again", v)
    late = Subscriber(broker.port)
    got = late.latest(1.0)
    check(got.get("velic/a/status") == b"online" and got.get("velic/b/status") == b"online", "both online", got)
    check(bridge.stop() == 0, "exit status")


def case_broker_restart():
    """The broker goes away and comes back empty (no persistence): the bridge
    reconnects and publishes status and the latest values again."""
    broker = Broker()
    a, b = Unit("--model", ARGS.model), Unit("--model", ARGS.model)
    a.control("set count 17")
    bridge = Bridge(config(broker, [("a", a, PUBLISH), ("b", b, PUBLISH)]))
    watcher = Subscriber(broker.port)
    watcher.until({"velic/b/status": b"online", "velic/a/value/count": is_value(17)})
    watcher.close()
    broker.stop()
    bridge.wait_log("lost the broker")
    a.control("set count 18")  # changes while the broker is away are not lost
    time.sleep(1.0)
    broker = Broker(broker.port)
    bridge.wait_log("connected to the broker")
    late = Subscriber(broker.port)
    got = late.latest(2.0)
    check(got.get("velic/bridge/status") == b"online", "bridge status again", got)
    check(got.get("velic/a/status") == b"online" and got.get("velic/b/status") == b"online", "status again", got)
    check(json.loads(got.get("velic/a/value/count", b"{}")).get("value") == 18, "latest count again", got)
    for path in ("flag", "level", "name", "blob", "record", "fixed"):
        check("velic/b/value/" + path in got, "value %s again" % path, got)
    # Writes work over the new connection.
    late.publish("velic/a/set/count", json.dumps({"value": 5, "id": 1}))
    payload, _ = late.wait("velic/a/result/count")
    check(json.loads(payload) == {"id": 1, "ok": True, "value": 5}, "write after the broker's return", payload)
    check(bridge.stop() == 0, "exit status")


def case_writes():
    """Writes and commands allowed by the configuration reach the unit and
    are answered with the kept value; everything else is refused in the
    result and the unit sees nothing of it."""
    broker = Broker()
    a = Unit("--model", ARGS.model)
    a.control("limit count -1000 1000")
    bridge = Bridge(config(broker, [("a", a, "publish = count\nwritable = count, name, record, blob, flag, level\n"
                                                "commands = add, fail\n")]))
    client = Subscriber(broker.port)
    client.wait("velic/a/status", lambda p: p == b"online")
    a.telegrams()

    def ask(topic, body):
        client.publish("velic/a/" + topic, json.dumps(body) if not isinstance(body, (str, bytes)) else body)
        result_topic = "velic/a/result/" + topic.split("/", 1)[1]
        payload, retain = client.wait(result_topic)
        check(not retain, "results are not retained", result_topic)
        return json.loads(payload)

    allowed = [
        ("set/count", {"value": 250, "id": "w1"}, {"id": "w1", "ok": True, "value": 250}, "(param-set! 'count 250)"),
        ("set/count", {"value": 5000, "id": 2}, {"id": 2, "ok": True, "value": 1000, "status": 2}, "(param-set! 'count 5000)"),
        ("set/name", {"value": "a \"quoted\" word"}, {"id": None, "ok": True, "value": "a \"quoted\" word"}, "(param-set! 'name"),
        ("set/flag", {"value": True, "id": 3}, {"id": 3, "ok": True, "value": True}, "(param-set! 'flag #t)"),
        ("set/level", {"value": 2.5, "id": 4}, {"id": 4, "ok": True, "value": 2.5}, "(param-set! 'level 2.5)"),
        ("set/level", {"value": 3, "id": 5}, {"id": 5, "ok": True, "value": 3}, "(param-set! 'level 3"),
        ("set/blob", {"value": "AAEC/w==", "id": 6}, {"id": 6, "ok": True, "value": "AAEC/w=="}, "(param-set! 'blob"),
        ("set/record", {"value": [7, "x", 1.5], "id": 7}, {"id": 7, "ok": True, "value": [7, "x", 1.5]}, "(param-set! 'record"),
        ("exec/add", {"args": [2, 3], "id": 8}, {"id": 8, "ok": True, "value": 5}, "(exec 'add 2 3)"),
    ]
    for topic, body, expected, telegram in allowed:
        got = ask(topic, body)
        check(got == expected, "answer to %s %s" % (topic, body), got)
        sent = a.telegrams()
        check(any(telegram in t for t in sent), "the unit did not get " + telegram, sent)
    got = ask("exec/fail", {"id": 9})
    check(got["ok"] is False and got["error"]["code"] == -42, "a failing command", got)
    a.telegrams()

    refused = [
        ("set/fixed", {"value": 1, "id": 1}, -22, "not writable"),
        ("set/nope", {"value": 1, "id": 2}, -22, "not writable"),
        ("exec/echo", {"args": ["x"], "id": 3}, -22, "may not be run"),
        ("exec/add", {"args": [1], "id": 4}, -2, "takes 2 argument"),
        ("exec/add", {"args": [1, "2"], "id": 5}, -2, "argument 2"),
    ]
    for topic, body, code, text in refused:
        got = ask(topic, body)
        check(got["ok"] is False and got["error"]["code"] == code and text in got["error"]["text"],
              "refusal of %s %s" % (topic, body), got)
        check(got["id"] == body["id"], "id echoed", got)
    sent = [t for t in a.telegrams(1.0) if "param-set!" in t or "exec" in t]
    check(not sent, "refused requests reached the unit", sent)
    # The unit goes away: writes are refused as not connected.
    a.stop()
    client.wait("velic/a/status", lambda p: p == b"offline")
    got = ask("set/count", {"value": 1, "id": 10})
    check(got["ok"] is False and got["error"]["code"] == -25, "write while offline", got)
    check(bridge.stop() == 0, "exit status")


def case_hostile():
    """Payloads that are not what a set or exec takes: each is refused in the
    result, nothing reaches the unit, and the bridge carries on."""
    broker = Broker()
    a = Unit("--model", ARGS.model)
    bridge = Bridge(config(broker, [("a", a, "publish = count\nwritable = count, flag, level, name, blob, record\n"
                                                "commands = add\n")]))
    client = Subscriber(broker.port)
    client.wait("velic/a/status", lambda p: p == b"online")
    a.telegrams()
    table = [
        ("set/count", b"not json", "not JSON"),
        ("set/count", b"", "not JSON"),
        ("set/count", b"\xff\xfe{}", "not JSON"),
        ("set/count", b'{"value": NaN}', "not JSON"),
        ("set/count", b'{"value": Infinity}', "not JSON"),
        ("set/count", b'{"value": 1e999}', "not JSON"),
        ("set/count", b'[1, 2]', "not a JSON object"),
        ("set/count", b'"value"', "not a JSON object"),
        ("set/count", b'{"id": 1}', "no \\\"value\\\""),
        ("set/count", b'{"value": 1, "extra": 2}', "unknown key"),
        ("set/count", b'{"value": 1, "id": {"x": [1]}}', "\\\"id\\\" must be"),
        ("set/count", b'{"value": "12"}', "expected an integer"),
        ("set/count", b'{"value": 1.5}', "expected an integer"),
        ("set/count", b'{"value": 2147483648}', "from -2147483648"),
        ("set/count", b'{"value": -2147483649}', "from -2147483648"),
        ("set/count", b'{"value": 18446744073709551616}', "expected an integer"),
        ("set/count", b'{"value": true}', "expected an integer"),
        ("set/count", b'{"value": null}', "expected an integer"),
        ("set/flag", b'{"value": 1}', "expected true or false"),
        ("set/flag", b'{"value": "on"}', "expected true or false"),
        ("set/level", b'{"value": "1.5"}', "expected a number"),
        ("set/name", b'{"value": 5}', "expected a string"),
        ("set/name", b'{"value": "a\\u0000b"}', "NUL"),
        ("set/blob", b'{"value": "not base64!"}', "base64"),
        ("set/blob", b'{"value": "AAE"}', "base64"),
        ("set/record", b'{"value": [1, [2]]}', "element 1"),
        ("set/record", b'{"value": {"n": 1}}', "expected an array"),
        ("set/count", b'{"value": ' + b"[" * 5000 + b"]" * 5000 + b"}", "expected an integer"),
        ("set/count", b'{"value": "' + b"x" * 200000 + b'"}', "payload too large"),
        ("exec/add", b'{"args": "1 2"}', "must be an array"),
        ("set/bad%zzescape", b'{"value": 1}', "not writable"),
        ("set/count%", b'{"value": 1}', "not writable"),
    ]
    for topic, payload, text in table:
        client.publish("velic/a/" + topic, payload)
        answer, _ = client.wait("velic/a/result/" + topic.split("/", 1)[1], what="answer to %r" % payload[:60])
        got = json.loads(answer)
        check(got["ok"] is False and text in answer.decode(), "refusal of %r" % payload[:80], answer[:300])
    sent = [t for t in a.telegrams(1.0) if "param-set!" in t or "exec" in t]
    check(not sent, "hostile payloads reached the unit", sent)
    check(bridge.proc.poll() is None, "the bridge ended")
    client.publish("velic/a/set/count", json.dumps({"value": 3, "id": "after"}))
    answer, _ = client.wait("velic/a/result/count")
    check(json.loads(answer) == {"id": "after", "ok": True, "value": 3}, "a good write after the hostile ones", answer)
    check(bridge.stop() == 0, "exit status")


def case_bad_config():
    """Bad files are refused with the line and the reason (exit 2) before
    anything connects: neither the broker nor the unit sees a client."""
    watch = socket.socket()
    watch.bind(("127.0.0.1", 0))
    watch.listen(8)
    watch.setblocking(False)
    port = watch.getsockname()[1]
    password = os.path.join(TMP, "password")
    with open(password, "w") as f:
        f.write("s3cret-word\n")
    broker = "[broker]\nurl = tcp://127.0.0.1:%d\n" % port
    unit = "[unit a]\ntcp = 127.0.0.1:%d:%d\nmodel = %s\n" % (port, port, ARGS.model)
    table = [
        ("", ":", "no [broker]"),
        (broker, ":", "no [unit NAME]"),
        ("[broker]\n" + unit, ":1:", "url: missing"),
        (broker.replace("tcp://", "http://") + unit, ":2:", "url: "),
        (broker.replace("127.0.0.1:%d" % port, "127.0.0.1:70000") + unit, ":2:", "port 70000"),
        (broker + "colour = blue\n" + unit, ":3:", "colour: unknown key"),
        (broker + "prefix = a/#\n" + unit, ":3:", "prefix"),
        (broker + "prefix = /a\n" + unit, ":3:", "prefix"),
        (broker + "password_file = %s\n" % password + unit, ":3:", "needs a username"),
        (broker + "username = u\npassword_file = /nonexistent/pw\n" + unit, ":4:", "cannot read"),
        (broker + "ca_file = /etc/hostname\n" + unit, ":3:", "only for mqtts"),
        (broker + "url = tcp://127.0.0.1:1\n" + unit, ":3:", "duplicate key"),
        (broker + "[elsewhere]\n" + unit, ":3:", "unknown section"),
        (broker + unit.replace("[unit a]", "[unit bad/name]"), ":3:", "topic level"),
        (broker + unit.replace("[unit a]", "[unit bridge]"), ":3:", "'bridge'"),
        (broker + unit + unit.replace("tcp =", "serial = x\n; tcp ="), ":6:", "duplicate section"),
        (broker + unit.replace("tcp = 127.0.0.1:%d:%d" % (port, port), "tcp = 127.0.0.1:99999:1"), ":4:", "command port"),
        (broker + unit.replace("tcp = 127.0.0.1:%d:%d" % (port, port), "serial = ttyUSB0:115200:9X1"), ":4:", "framing"),
        (broker + unit.replace("tcp =", "serial = ttyUSB0:115200:8N1\ntcp ="), ":4:", "either tcp"),
        (broker + unit.replace(ARGS.model, "/nonexistent.xml"), ":5:", "cannot load the model"),
        (broker + unit + "publish = count, nope\n", ":6:", "no object 'nope'"),
        (broker + unit + "publish = count@10\n", ":6:", "from 50"),
        (broker + unit + "publish = count@100/-1\n", ":6:", "threshold"),
        (broker + unit + "publish = name@100/2\n", ":6:", "needs a number"),
        (broker + unit + "publish = count, count@200\n", ":6:", "named twice"),
        (broker + unit + "publish = add\n", ":6:", "not a parameter"),
        (broker + unit + "writable = add\n", ":6:", "not a parameter"),
        (broker + unit + "commands = count\n", ":6:", "not a command"),
        (broker + unit + "speed = 3\n", ":6:", "speed: unknown key"),
        (broker + unit + "publish count\n", ":6:", ""),
    ]
    for text, where, reason in table:
        path = os.path.join(TMP, "bad.ini")
        with open(path, "w") as f:
            f.write(text)
        result = subprocess.run([ARGS.bridge, "--config", path], capture_output=True, timeout=DEADLINE)
        err = result.stderr.decode(errors="replace")
        check(result.returncode == 2, "exit status for %r" % text, result.returncode, err)
        check(path + where in err and reason in err, "message for %r" % text, err)
        check("s3cret" not in err, "the password in a log line", err)
        try:
            watch.accept()
            raise AssertionError("a connection was made for a bad file %r" % text)
        except BlockingIOError:
            pass
    result = subprocess.run([ARGS.bridge, "--config", os.path.join(TMP, "missing.ini")], capture_output=True)
    check(result.returncode == 2 and b"cannot read" in result.stderr, "a missing file", result.stderr)
    result = subprocess.run([ARGS.bridge], capture_output=True)
    check(result.returncode == 2 and b"--config" in result.stderr, "no --config", result.stderr)
    # A good one passes --check, and the password stays out of logs and ps.
    good = os.path.join(TMP, "good.ini")
    with open(good, "w") as f:
        f.write(broker + "username = u\npassword_file = %s\n" % password + unit + "publish = count\n")
    result = subprocess.run([ARGS.bridge, "--config", good, "--check"], capture_output=True, timeout=DEADLINE)
    check(result.returncode == 0, "--check of a good file", result.stderr)
    bridge = start([ARGS.bridge, "--config", good, "--verbose"], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    time.sleep(1.0)
    with open("/proc/%d/cmdline" % bridge.pid, "rb") as f:
        check(b"s3cret" not in f.read(), "the password on the command line")
    stop(bridge)
    check(b"s3cret" not in bridge.stderr.read(), "the password in the log")


def case_topic_unsafe():
    """A path with '/', '+', '#' and '%' is one percent-encoded topic level,
    and writes to it work through the same encoding."""
    broker = Broker()
    a = Unit("--model", ARGS.model)
    a.control("set a/b+c#d%e 31")
    bridge = Bridge(config(broker, [("a", a, "publish = a/b+c#d%e@100, count\nwritable = a/b+c#d%e\n")]))
    client = Subscriber(broker.port)
    payload, _ = client.wait("velic/a/value/a%2Fb%2Bc%23d%25e", is_value(31))
    client.publish("velic/a/set/a%2Fb%2Bc%23d%25e", json.dumps({"value": 32, "id": 1}))
    payload, _ = client.wait("velic/a/result/a%2Fb%2Bc%23d%25e")
    check(json.loads(payload) == {"id": 1, "ok": True, "value": 32}, "write to an unsafe path", payload)
    sent = a.telegrams()
    check(any("(param-set! 'a/b+c#d%e 32)" in t for t in sent), "telegram", sent)
    # Nothing was published outside the expected topics.
    late = Subscriber(broker.port, "#")
    got = late.latest(1.0)
    for topic in got:
        check(topic in ("velic/bridge/status", "velic/a/status", "velic/a/value/count",
                        "velic/a/value/a%2Fb%2Bc%23d%25e"), "unexpected topic " + topic, got)
    check(bridge.stop() == 0, "exit status")


def main():
    global ARGS, TMP
    parser = argparse.ArgumentParser()
    parser.add_argument("--bridge", required=True)
    parser.add_argument("--unit", required=True)
    parser.add_argument("--mosquitto", required=True)
    parser.add_argument("--model", required=True)
    parser.add_argument("case")
    ARGS = parser.parse_args()
    with tempfile.TemporaryDirectory(prefix="velic-bridge-test-") as tmp:
        TMP = tmp
        try:
            globals()["case_" + ARGS.case.replace("-", "_")]()
        finally:
            for proc in CHILDREN:
                if proc.poll() is None:
                    proc.kill()
                    proc.wait()
    print("ok:", ARGS.case)


if __name__ == "__main__":
    main()
