#!/usr/bin/env python3
"""Runs the velic binary against velic-virtual-unit processes and checks what
it prints and how it exits. One case per invocation:

    velic_cli_test.py --velic BIN --unit BIN --cli-model XML CASE

Units listen on ephemeral loopback ports, which they print before "ready";
every wait is on a line of output or a process end, bounded by a deadline.
"""
import argparse
import ctypes
import json
import os
import re
import select
import signal
import socket
import subprocess
import sys

ARGS = None
DEADLINE = 20  # seconds for any one step


def check(condition, message, *context):
    if not condition:
        raise AssertionError("\n".join([message] + [str(c) for c in context]))


class Lines:
    """Lines of a child's pipe, each waited for with a deadline."""

    def __init__(self, pipe):
        self.pipe, self.buffer = pipe, b""

    def read(self, what):
        while b"\n" not in self.buffer:
            ready, _, _ = select.select([self.pipe], [], [], DEADLINE)
            check(ready, "no line in time: " + what)
            chunk = os.read(self.pipe.fileno(), 4096)
            check(chunk, "end of output while waiting for " + what)
            self.buffer += chunk
        line, self.buffer = self.buffer.split(b"\n", 1)
        return line.decode()

    def until(self, text, what):
        """Reads lines until one contains text, and returns it."""
        while True:
            line = self.read(what)
            if text in line:
                return line


CHILDREN = []  # ended at exit, so that no unit outlives its test


def die_with_parent():
    # Even when this script is killed (a test time-out), its children go too.
    PR_SET_PDEATHSIG = 1
    ctypes.CDLL(None).prctl(PR_SET_PDEATHSIG, signal.SIGTERM)


def start(args, **kwargs):
    proc = subprocess.Popen(args, preexec_fn=die_with_parent, **kwargs)
    CHILDREN.append(proc)
    return proc


class Unit:
    """A virtual unit on loopback; its stdin is the control channel. With
    log=True its log lines can be read from self.log."""

    def __init__(self, *extra, log=False):
        ports = [arg for option in ("--cmd-port", "--mon-port") if option not in extra for arg in (option, "0")]
        self.proc = start([ARGS.unit, "--host", "127.0.0.1", *ports, *([] if log else ["--quiet"]), *extra],
                          stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE if log else None)
        self.out = Lines(self.proc.stdout)
        self.log = Lines(self.proc.stderr) if log else None
        self.ports = {}
        while True:
            line = self.out.read("the unit's start-up")
            if line == "ready":
                break
            key, _, value = line.partition(" ")
            self.ports[key] = int(value) if value.isdigit() else value

    def control(self, command):
        self.proc.stdin.write(command.encode() + b"\n")
        self.proc.stdin.flush()
        answer = self.out.read("the answer to " + command)
        check(answer == "ok", "control '%s' answered '%s'" % (command, answer))

    def connection(self, monitoring=True):
        return ["--cmd-port", str(self.ports["cmd-port"]),
                "--mon-port", str(self.ports["mon-port"] if monitoring else 0)]


    def wait_log(self, text):
        self.log.until(text, "the log line " + repr(text))


def velic(*args, stdin=None):
    return subprocess.run([ARGS.velic, *args], input=stdin, capture_output=True, timeout=DEADLINE)


def expect(result, status, out=None, err=None):
    stdout, stderr = result.stdout.decode(errors="replace"), result.stderr.decode(errors="replace")
    context = ("args: %s" % result.args[1:], "status: %d" % result.returncode,
               "stdout: " + stdout, "stderr: " + stderr)
    check(result.returncode == status, "expected exit status %d" % status, *context)
    for text in [out] if isinstance(out, str) else out or []:
        check(text in stdout, "stdout lacks %r" % text, *context)
    for text in [err] if isinstance(err, str) else err or []:
        check(text in stderr, "stderr lacks %r" % text, *context)
    return stdout


def json_lines(text):
    return [json.loads(line) for line in text.splitlines()]


def free_port(kind=socket.SOCK_STREAM):
    with socket.socket(socket.AF_INET, kind) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def cli_model():
    return ["--model", ARGS.cli_model]


# ---- cases ------------------------------------------------------------------

def case_usage():
    """Help, version and every mistake that is caught before connecting."""
    table = [
        (["--help"], 0, ["Exit status", "watch PATH", "discover [ADDRESS...]"], None),
        (["--version"], 0, ["velic ", "velic-sdk 2.0.0"], None),
        (["watch", "--help"], 0, ["--interval", "--threshold", "--count", "Examples"], None),
        (["help", "set"], 0, ["Usage: velic [OPTIONS] set PATH VALUE"], None),
        ([], 2, None, "name a subcommand"),
        (["frob"], 2, None, "unknown subcommand 'frob'"),
        (["get", "--bogus", "laser:en"], 2, None, "unrecognised option"),
        (["get", "--interval", "5", "laser:en"], 2, None, "--interval is not an option of get"),
        (["get"], 2, None, "name at least one parameter"),
        (["get", "nope"], 2, None, "unknown path 'nope'"),
        (["get", "force-scan"], 2, None, "is a command"),
        (["exec", "laser:en"], 2, None, "is not a command"),
        (["set", "laser:en", "maybe"], 2, None, "expected a boolean"),
        (["set", "laser:i-set", "12x"], 2, None, "expected an integer"),
        (["set", "laser:i-set", "99999999999"], 2, None, "expected an integer"),
        (["set", "laser:i-set", "1", "2"], 2, None, "takes one int value"),
        (["set", "laser", "1"], 2, None, "has members"),
        (["exec", "counter-pos"], 2, None, "takes 1 argument (position:int), not 0"),
        (["exec", "counter-pos", "x"], 2, None, "argument 'position' of counter-pos"),
        (["--level", "boss", "get", "laser:en"], 2, None, "--level takes"),
        (["--password", "velic", "get", "laser:en"], 2, None, "--password goes with --level"),
        (["--settings", "9N1", "get", "laser:en"], 2, None, "--settings takes data bits 5..8"),
        (["--serial", "/dev/null", "--settings", "8N1;hw", "get", "laser:en"], 2, None, "not '8N1;hw'"),
        (["--serial", "/dev/null", "--settings", "8X1", "get", "laser:en"], 2, None, "not '8X1'"),
        (["--baud", "0", "--serial", "/dev/null", "get", "laser:en"], 2, None, "baud rate must be above 0"),
        (["--cmd-port", "70000", "get", "laser:en"], 2, None, "ports go from 0 to 65535"),
        (["watch", "laser:en", "--threshold", "nan"], 2, None, "--threshold takes a number from 0 up"),
        (["get", "laser:en", "--reconnect"], 2, None, "--reconnect is not an option of get"),
        (["tree", "--timeout", "1"], 2, None, "--timeout is not an option of tree"),
        (["--model", "/nonexistent/model.xml", "tree"], 2, None, "cannot load the model"),
        (cli_model() + ["set", "level", "fast"], 2, None, "expected a real number"),
        (cli_model() + ["set", "blob", "0g"], 2, None, "expected bytes as pairs of hex digits"),
        (cli_model() + ["exec", "upload", "--input", "/nonexistent/file"], 2, None, "cannot read the input file"),
    ]
    # Every time option: a time above 0; NaN, 0 and negative times are mistakes
    # (a discovery that would never end among them).
    for option, command in (("--timeout", ["get", "laser:en"]), ("--timeout", ["discover", "127.0.0.1"]),
                            ("--connect-timeout", ["get", "laser:en"]), ("--interval", ["watch", "laser:en"])):
        for value in ("0", "-1", "nan", "-inf"):
            table.append((command + [option + "=" + value], 2, None, option + " takes a time above 0"))
    table.append((["get", "laser:en", "--timeout", "inf"], 2, None, "--timeout takes a time above 0, not inf"))
    for args, status, out, err in table:
        expect(velic(*args), status, out, err)


def case_tree():
    out = expect(velic("tree"), 0, ["laser:en", "force-scan", "tec1:temp-sp"])
    rows = {line.split()[0]: line.split()[1:] for line in out.splitlines()}
    check(rows["laser:en"][:2] == ["param", "bool"], "laser:en row", rows["laser:en"])
    check("write nobody" in " ".join(rows["laser:i-act"]), "laser:i-act is read-only", rows["laser:i-act"])
    check(rows["force-scan"][:2] == ["command", "void"], "force-scan row", rows["force-scan"])
    out = expect(velic("tree", "stepper"), 0, "args position:int value:int")
    check(all(line.lstrip().startswith("stepper") for line in out.splitlines()), "tree stepper shows only it", out)

    out = expect(velic("tree", "laser"), 0)
    check(any(line.startswith("  laser:i-act ") and line.endswith("  Laser current [mA]")
              for line in out.splitlines()), "tree shows descriptions", out)
    paths = expect(velic("tree", "--paths"), 0).splitlines()
    check("laser:en" in paths and "force-scan" in paths and all(" " not in p for p in paths), "tree --paths", paths)
    check(paths == [line.split()[0] for line in expect(velic("tree"), 0).splitlines()], "the same paths", paths)

    objects = {o["path"]: o for o in json_lines(expect(velic(*cli_model(), "--json", "tree"), 0))}
    check(objects["secret"] == {"path": "secret", "kind": "param", "type": "int", "read": "normal",
                                "write": "service", "description": "Writable at service level"},
          "secret", objects["secret"])
    check(objects["record"]["type"] == "atomic", "record", objects["record"])
    check(objects["add"]["returns"] == "int" and [a["name"] for a in objects["add"]["args"]] == ["a", "b"],
          "add", objects["add"])
    products = {o["path"]: o for o in json_lines(expect(velic("--json", "tree", "laser", "tec1"), 0))}
    check(products["laser:i-act"]["unit"] == "mA" and products["tec1:temp"]["unit"] == "0.1 degrees Celsius" and
          products["laser:en"]["description"] == "Laser on/off" and "unit" not in products["laser:en"],
          "units and descriptions in json", products)


def case_get_set():
    """Set then get, for every kind of value and every spelling of a boolean."""
    product, cli = Unit(), Unit("--model", ARGS.cli_model)
    table = [
        (product, ["laser:en", "on"], "true"),
        (product, ["laser:en", "off"], "false"),
        (product, ["laser:en", "#t"], "true"),
        (product, ["laser:en", "0"], "false"),
        (product, ["laser:en", "TRUE"], "true"),
        (product, ["laser:i-set", "1500"], "1500 mA"),
        (product, ["laser:i-set", "0x10"], "16 mA"),
        (product, ["tec1:temp-sp", "300"], "300 [0.1 degrees Celsius]"),
        (product, ["system-model", "Pelgra", "2000"], "Pelgra 2000"),
        (cli, ["count", "-5"], "-5"),
        (cli, ["level", "2.5"], "2.5"),
        (cli, ["level", "-1e3"], "-1000"),
        (cli, ["name", "hello  world"], "hello  world"),
        (cli, ["blob", "00ff10"], "00ff10"),
        (cli, ["record", "7", "a b", "1.5"], '7 "a b" 1.5'),
    ]
    for unit, (path, *value), shown in table:
        model = cli_model() if unit is cli else []
        expect(velic(*model, *unit.connection(), "set", path, *value), 0, "%s = %s\n" % (path, shown))
        expect(velic(*model, *unit.connection(), "get", path), 0, "%s = %s\n" % (path, shown))

    out = expect(velic(*product.connection(), "get", "tec1", "serial-number"), 0, "serial-number = VU-0001")
    check([line.split()[0] for line in out.splitlines()] ==
          ["tec1:en", "tec1:temp", "tec1:temp-sp", "tec1:i", "tec1:max-i", "serial-number"],
          "get tec1 lists its members", out)

    c = cli_model() + cli.connection()
    got = json_lines(expect(velic(*c, "--json", "get", "record", "blob", "flag"), 0))
    check([g["path"] for g in got] == ["record", "blob", "flag"], "json get paths", got)
    check(got[0]["value"] == [7, "a b", 1.5] and got[0]["type"] == "atomic", "json record", got[0])
    check(got[1]["value"] == "00ff10" and got[2]["value"] is False, "json blob and flag", got)
    done = json_lines(expect(velic(*c, "--json", "set", "level", "0.25"), 0))
    check(done == [{"path": "level", "type": "real", "value": 0.25, "status": 0, "description": "A real"}],
          "json set", done)
    got = json_lines(expect(velic(*product.connection(), "--json", "get", "laser:i-set"), 0))
    check(got == [{"path": "laser:i-set", "type": "int", "value": 16, "unit": "mA",
                   "description": "Directly set laser current [mA]"}], "json get with a unit", got)


def case_errors():
    """The unit's errors come with code and text; connection trouble is status 3."""
    unit = Unit("--model", ARGS.cli_model)
    c = cli_model() + unit.connection()
    expect(velic(*c, "set", "fixed", "5"), 1, err="fixed: error -11: Parameter is read-only")
    expect(velic(*c, "set", "secret", "5"), 1, err="secret: error -22: Access denied")
    expect(velic(*c, "--level", "service", "--password", "velic", "set", "secret", "5"), 0, "secret = 5")
    expect(velic(*c, "--level", "service", "--password", "wrong", "set", "secret", "5"), 1,
           err="cannot change to user level service: error -22: the unit stays at level normal (wrong password?)")
    # Every level name the help offers is taken.
    names = expect(velic("--help"), 0).split("change to this user level after connecting:")[1]
    names = names.split("--password")[0].replace(" or ", ", ").split(",")
    names = [n.strip() for n in names]
    check(names == ["internal", "service", "maintenance", "normal", "0..3"], "level names in the help", names)
    for level in ["internal", "service", "maintenance", "normal", "0", "1", "2", "3", "Service"]:
        expect(velic(*c, "--level", level, "--password", "velic", "get", "flag"), 0, "flag = false")
    # The product's model has no command to change the level.
    expect(velic(*unit.connection(), "--level", "service", "--password", "velic", "get", "laser:en"), 1,
           err="cannot change to user level service: error -3: the model has no command change-ul")
    expect(velic(*c, "exec", "fail"), 1, err="fail: error -42: Command failed on purpose")
    # The unit clips to its limit and says so with status 2.
    expect(velic(*c, "set", "count", "5000"), 0, "count = 1000", "status 2 (value clipped to a limit)")
    clipped = json_lines(expect(velic(*c, "--json", "set", "count", "-5000"), 0))
    check(clipped == [{"path": "count", "type": "int", "value": -1000, "status": 2, "sent": -5000,
                       "description": "An integer, limited to -1000..1000"}], "json of a clipped set", clipped)
    errors = json_lines(expect(velic(*c, "--json", "set", "fixed", "1"), 1))
    check(errors[0]["error"] == {"code": -11, "text": "Parameter is read-only"}, "json error", errors)
    # The product model knows a parameter that this unit does not.
    expect(velic(*unit.connection(), "get", "laser:en"), 1, err="laser:en: error -3: No such parameter")

    expect(velic("--cmd-port", str(free_port()), "get", "laser:en"), 3, err="cannot connect to 127.0.0.1")
    with socket.socket() as silent:  # accepts connections and never says a word
        silent.bind(("127.0.0.1", 0))
        silent.listen(4)
        port = str(silent.getsockname()[1])
        expect(velic("--cmd-port", port, "--mon-port", "0", "--connect-timeout", "0.3", "get", "laser:en"), 3,
               err="no answer from 127.0.0.1 port %s within 0.3 s" % port)


def case_timeout():
    """--timeout gives up one request that the unit does not answer."""
    unit = Unit("--model", ARGS.cli_model)
    c = cli_model() + unit.connection()
    unit.control("silent-next")
    expect(velic(*c, "--timeout", "0.3", "get", "count"), 3, err="count: no answer within 0.3 s (--timeout)")
    expect(velic(*c, "exec", "sleep", "60000", "--timeout", "0.3"), 3, err="sleep: no answer within 0.3 s")
    unit.control("silent-next")
    expect(velic(*c, "set", "count", "7", "--timeout", "0.3"), 3, err="count: no answer within 0.3 s")
    # Answered in time, the same requests work.
    expect(velic(*c, "exec", "sleep", "10", "--timeout", "5"), 0, "result: ")
    expect(velic(*c, "--timeout", "5", "get", "count"), 0, "count = ")


def case_command_line_only():
    """get, set, exec and tree need no monitoring line."""
    unit = Unit("--model", ARGS.cli_model, "--no-mon")
    c = cli_model() + ["--cmd-port", str(unit.ports["cmd-port"]), "--mon-port", str(free_port())]
    expect(velic(*c, "set", "count", "12"), 0, "count = 12\n")
    expect(velic(*c, "get", "count"), 0, "count = 12\n")
    expect(velic(*c, "exec", "add", "2", "3"), 0, "result: 5\n")
    expect(velic(*c, "--level", "service", "--password", "velic", "set", "secret", "1"), 0, "secret = 1")
    expect(velic(*c, "tree", "count"), 0, "count")
    # watch pushes on the monitoring line, so it needs it, unless told to poll.
    # The refused monitoring line is noticed either before the unit's greeting
    # completes the connect or just after it: both end in "no connection".
    result = velic(*c, "watch", "count", "--count", "1")
    expect(result, 3, err="Cannot open monitor line: Connection refused")
    check(re.search(r"velic: (cannot connect to|the connection to) 127\.0\.0\.1", result.stderr.decode()),
          "no-connection message", result.stderr)
    c[-1] = "0"
    expect(velic(*c, "watch", "count", "--count", "1", "--interval", "50"), 0, "count = 12\n")


def case_output_safety():
    """What the unit sends cannot fake lines or reach the terminal as control
    characters, and --json stays valid JSON whatever the bytes."""
    unit = Unit("--model", ARGS.cli_model)
    c = cli_model() + unit.connection()
    unit.control(r'set name "a\x1b[31mred\r\nfake = 1\x00\xff\xc2\x9b\xe2\x82\xac"')
    result = velic(*c, "--trace", "get", "name")
    out = expect(result, 0)
    check(out == "name = a\\x1b[31mred\\r\\nfake = 1\\x00\\xff\\xc2\\x9b\u20ac\n", "escaped value", out)
    check(not any(b < 0x20 and b != 0x0A for b in result.stdout + result.stderr), "no control bytes", result)
    got = json.loads(expect(velic(*c, "--json", "get", "name"), 0))
    check(got["value"] == "a\x1b[31mred\r\nfake = 1\x00\xff\x9b\u20ac", "the value in json", got)

    # A unit that answers a discovery with raw control bytes and a byte that is not UTF-8.
    answer = b'("SN\x1b[2J" "1.0" "2.0" "t" "m\xff" "lab\x1b]0;owned\x07" 0 "127.0.0.1" 1998 1999)'
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as fake:
        fake.bind(("127.0.0.1", 0))
        where = "127.0.0.1:%d" % fake.getsockname()[1]
        for args in (["discover", where, "--count", "1"], ["--json", "discover", where, "--count", "1"]):
            proc = start([ARGS.velic, *args], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            fake.settimeout(DEADLINE)
            question, sender = fake.recvfrom(512)
            fake.sendto(answer, sender)
            out, err = proc.communicate(timeout=DEADLINE)
            check(proc.returncode == 0, "discover with a crafted answer", out, err)
            if "--json" in args:
                found = json.loads(out.decode())
                check(found["label"] == "lab\x1b]0;owned\x07" and found["model"] == "m\xff", "json", found)
            else:
                check(b"SN\\x1b[2J" in out and b"lab\\x1b]0;owned\\x07" in out and b"m\\xff" in out and
                      not any(b < 0x20 and b != 0x0A for b in out), "escaped fields", out)

    # Command output is data in a pipe, but on a terminal only its lines and
    # tabs pass as they are.
    import pty
    master, slave = pty.openpty()
    proc = start([ARGS.velic, *c, "exec", "download", "16"], stdout=slave, stderr=subprocess.PIPE)
    os.close(slave)
    text = b""
    while True:
        ready, _, _ = select.select([master], [], [], DEADLINE)
        check(ready, "no output on the terminal in time", text)
        try:
            chunk = os.read(master, 4096)
        except OSError:  # the other side is gone
            break
        if not chunk:
            break
        text += chunk
    os.close(master)
    check(proc.wait(timeout=DEADLINE) == 0, "exec on a terminal", proc.stderr.read())
    expected = "".join("\t" if b == 9 else "\n" if b == 10 else "\\r" if b == 13 else "\\x%02x" % b
                       for b in range(16)) + "\nresult: 16\n"
    check(text.replace(b"\r\n", b"\n").decode() == expected, "output on a terminal", text)


def case_exec():
    product, cli = Unit(), Unit("--model", ARGS.cli_model)
    p = product.connection()
    out = expect(velic(*p, "exec", "force-scan"), 0)
    check(out.splitlines() == ["scan 0%", "scan 25%", "scan 50%", "scan 75%", "scan 100%",
                               "maximum power at poti position 500"], "force-scan output", out)
    expect(velic(*p, "exec", "counter-pos", "3"), 0, "result: 121\n")
    expect(velic(*p, "exec", "stepper:set-counter-pos", "4", "-7"), 0, "result: 0")
    expect(velic(*p, "exec", "counter-pos", "4"), 0, "result: -7\n")
    done = json_lines(expect(velic(*p, "--json", "exec", "force-scan"), 0))
    check(len(done) == 1 and done[0]["result"] is None and "scan 100%\n" in done[0]["output"],
          "json force-scan", done)

    c = cli_model() + cli.connection()
    out = expect(velic(*c, "exec", "stream", "3"), 0)
    check(out == "line 1\nline 2\nline 3\nresult: 3\n", "output, then the result", out)
    expect(velic(*c, "exec", "add", "2", "-3"), 0, "result: -1\n")
    expect(velic(*c, "exec", "echo", "hi there"), 0, "result: hi there\n")
    expect(velic(*c, "exec", "upload", "--input", "-", stdin=bytes(range(200))), 0, "result: 200\n")
    out = velic(*c, "exec", "download", "5")
    check(out.returncode == 0 and out.stdout == bytes(range(5)) + b"\nresult: 5\n", "binary output", out)

    # SIGINT while the unit takes its time: the request is given up.
    proc = start([ARGS.velic, *c, "--trace", "exec", "sleep", "60000"],
                 stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    err = Lines(proc.stderr)
    while "(exec 'sleep 60000)" not in err.read("the exec telegram"):
        pass
    proc.send_signal(signal.SIGINT)
    out, rest = proc.communicate(timeout=DEADLINE)
    check(proc.returncode == 130 and b"velic: interrupted" in err.buffer + rest, "an interrupted exec", rest)


def case_hostile():
    """Input that would carry telegrams, model files without bound, signals
    outside a wait."""
    import tempfile
    product = Unit()
    p = product.connection()
    before = expect(velic(*p, "get", "laser:en"), 0)
    with tempfile.TemporaryDirectory() as tmp:
        smuggled = os.path.join(tmp, "input")
        with open(smuggled, "w") as f:
            f.write("(param-set! 'laser:en #t)\n")
        # force-scan declares no input: refused, nothing sent
        result = velic(*p, "--trace", "exec", "force-scan", "--input", smuggled)
        check(result.returncode not in (0, 130), "input for a command without input", result)
        check(b"(exec 'force-scan)" not in result.stderr, "nothing is sent", result.stderr)
        check(b"takes no input" in result.stderr, "the reason is given", result.stderr)
        expect(velic(*p, "get", "laser:en"), 0, before)

        # model files: devices, FIFOs, directories are refused at once
        fifo = os.path.join(tmp, "fifo")
        os.mkfifo(fifo)
        for model in ("/dev/zero", fifo, tmp):
            expect(velic("--model", model, "tree"), 2, None, "not a regular file")
            result = subprocess.run([ARGS.unit, "--model", model, "--cmd-port", "0", "--mon-port", "0", "--quiet"],
                                    capture_output=True, timeout=DEADLINE)
            check(result.returncode != 0 and b"not a regular file" in result.stderr, "the unit refuses " + model,
                  result)
        big = os.path.join(tmp, "big.xml")
        with open(big, "w") as f:
            f.write("<system name='s'>" + " " * (5 << 20) + "</system>")
        expect(velic("--model", big, "tree"), 2, None, "larger than")

    # SIGTERM while reading --input from a pipe that stays open: no SDK wait
    # runs, the program ends with 130 all the same.
    for sig in (signal.SIGTERM, signal.SIGINT):
        proc = start([ARGS.velic, *cli_model(), "--cmd-port", "1", "--mon-port", "0", "exec", "upload", "--input", "-"],
                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        # Signals reach velic's own handling once its signal thread runs; a
        # machine under load may take a while to get there.
        for _ in range(DEADLINE * 20):
            if len(os.listdir("/proc/%d/task" % proc.pid)) >= 2:
                break
            select.select([], [], [], 0.05)
        select.select([], [], [], 0.3)
        proc.send_signal(sig)
        try:
            proc.wait(timeout=DEADLINE)  # the pipe stays open: the signal alone must end it
        except subprocess.TimeoutExpired:
            check(False, "velic still reads its input after the signal", sig)
        out, err = proc.communicate(timeout=DEADLINE)
        check(proc.returncode == 130 and b"interrupted" in err, "a signal outside a wait", sig, proc.returncode, err)


def watch(unit, *args, monitoring=True):
    proc = start([ARGS.velic, *unit.connection(monitoring), "watch", *args],
                 stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    return proc, Lines(proc.stdout)


def finish(proc, lines, status):
    out, err = proc.communicate(timeout=DEADLINE)
    out, err = (lines.buffer + out).decode(), err.decode()
    check(proc.returncode == status, "watch exit status %s, expected %d" % (proc.returncode, status), out, err)
    return out, err


def case_watch():
    """Updates pushed on the monitoring line: each change of the unit shows up
    once, with its time stamp and unit."""
    unit = Unit()
    proc, lines = watch(unit, "laser:i-set", "--interval", "50", "--count", "2")
    first = lines.read("the first update")
    check(first.endswith("  laser:i-set = 1500 mA") and first[:4].isdigit(), "first update", first)
    unit.control("set laser:i-set 1234")
    out, _ = finish(proc, lines, 0)
    check(out.endswith("  laser:i-set = 1234 mA\n") and out.count("\n") == 1, "second update", out)
    unit.control("set laser:i-set 1500")

    proc, lines = watch(unit, "--json", "laser:i-set", "stepper:pos", "--interval", "50", "--count", "3")
    first = [json.loads(lines.read("the first updates")) for _ in range(2)]
    check(sorted(u["path"] for u in first) == ["laser:i-set", "stepper:pos"], "first json updates", first)
    check([u.get("unit") for u in sorted(first, key=lambda u: u["path"])] == ["mA", None], "json units", first)
    unit.control("set stepper:pos 43")
    update = json.loads(finish(proc, lines, 0)[0])
    check(update["path"] == "stepper:pos" and update["value"] == 43 and update["time"].endswith("Z"),
          "json update", update)


def case_watch_polled():
    """Without a monitoring line velic polls: every answer is a sample, and
    --count counts samples, changed or not."""
    unit = Unit("--trace", log=True)
    out = expect(velic(*unit.connection(False), "watch", "status", "--interval", "50", "--count", "3"), 0)
    check(len(out.splitlines()) == 3 and all(line.endswith("  status = 0") for line in out.splitlines()),
          "three samples of an unchanged value", out)

    proc, lines = watch(unit, "--json", "laser:i-set", "stepper:pos", "--interval", "50", monitoring=False)
    samples = [json.loads(lines.read("the first samples")) for _ in range(2)]
    check(samples[0]["unit"] == "mA", "first json samples", samples)
    unit.control("set stepper:pos 42")
    while samples[-1] != {**samples[1], "value": 42, "time": samples[-1]["time"]}:
        samples.append(json.loads(lines.read("the change among the samples")))
    check([u["path"] for u in samples] == ["laser:i-set", "stepper:pos"] * (len(samples) // 2),
          "each round asks for each parameter", samples)
    proc.send_signal(signal.SIGINT)
    finish(proc, lines, 0)

    # With a threshold, numbers are printed when they moved that far since the
    # last line printed.
    unit.control("set laser:i-set 1500")
    proc, lines = watch(unit, "laser:i-set", "--interval", "50", "--threshold", "100", "--count", "2",
                        monitoring=False)
    check(lines.read("the first sample").endswith("laser:i-set = 1500 mA"), "first sample")
    unit.control("set laser:i-set 1550")
    for _ in range(3):  # polled three times since: not worth a line
        unit.wait_log("trace cmd (param-ref 'laser:i-set)")
    unit.control("set laser:i-set 1650")
    out, _ = finish(proc, lines, 0)
    check(out.endswith("  laser:i-set = 1650 mA\n") and out.count("\n") == 1, "the move past the threshold", out)


def case_watch_end():
    """A signal ends watch cleanly; a lost connection ends it with status 3,
    unless --reconnect keeps it watching."""
    unit = Unit()
    for sig, monitoring in ((signal.SIGINT, True), (signal.SIGTERM, False)):
        proc, lines = watch(unit, "laser:i-act", "--interval", "50", monitoring=monitoring)
        lines.read("the first update")
        proc.send_signal(sig)
        _, err = finish(proc, lines, 0)
        check(err == "", "nothing on stderr after a signal", err)
    proc, lines = watch(unit, "laser:i-act")
    lines.read("the first update")
    unit.control("drop mon")
    _, err = finish(proc, lines, 3)
    check("was lost" in err, "lost connection reported", err)

    for monitoring, line in ((True, "mon"), (False, "cmd")):
        unit.control("set laser:i-set 1500")
        proc = start([ARGS.velic, *unit.connection(monitoring), "watch", "laser:i-set", "--interval", "50",
                      "--reconnect"], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        lines, err = Lines(proc.stdout), Lines(proc.stderr)
        check(lines.read("the first update").endswith("laser:i-set = 1500 mA"), "first update")
        unit.control("drop " + line)
        err.until("was lost; connecting again", "the loss reported")
        err.until("connected again to 127.0.0.1", "the reconnect reported")
        unit.control("set laser:i-set 1234")
        lines.until("laser:i-set = 1234 mA", "the update after the reconnect")
        proc.send_signal(signal.SIGINT)
        finish(proc, lines, 0)

    # The unit goes away for a while and comes back on the same ports: the
    # attempts in between fail, the watch goes on.
    proc = start([ARGS.velic, *unit.connection(), "watch", "laser:i-set", "--reconnect"],
                 stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    lines, err = Lines(proc.stdout), Lines(proc.stderr)
    lines.read("the first update")
    unit.proc.terminate()
    unit.proc.wait(timeout=DEADLINE)
    err.until("trying again", "a failed attempt")
    err.until("trying again", "a second failed attempt")
    back = Unit("--cmd-port", str(unit.ports["cmd-port"]), "--mon-port", str(unit.ports["mon-port"]),
                "--discovery-port", "0")
    err.until("connected again", "the reconnect")
    lines.read("the update after the reconnect")
    back.control("set laser:i-set 777")
    lines.until("laser:i-set = 777 mA", "the change after the reconnect")
    proc.send_signal(signal.SIGINT)
    _, rest = finish(proc, lines, 0)
    check("was lost" not in err.buffer.decode() + rest, "connected once, and for good", err.buffer, rest)


CSV_TIME = r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z"


def case_watch_csv():
    """--csv records time,path,value lines as control-gui's recorder does:
    values as get prints them, strings quoted CSV-style, a "disconnected"
    line per path when the line drops; --output writes the UTC day's file and
    a recording that cannot be written ends the watch with status 5."""
    import tempfile
    unit = Unit("--model", ARGS.cli_model)
    unit.control("set level 0.1")
    unit.control(r'set name "say \"hi\", twice\r\n"')
    unit.control("set record (7 \"a b\" 2.5)")
    c = cli_model() + unit.connection(False)
    out = expect(velic(*c, "watch", "flag", "count", "level", "name", "blob", "record", "--csv", "--interval", "50",
                       "--count", "6"), 0)
    lines = out.splitlines()
    check(lines[0] == "time,path,value", "the header", out)
    rows = [line.split(",", 1) for line in lines[1:]]
    check(all(re.fullmatch(CSV_TIME, t) for t, _ in rows), "ISO 8601 UTC times with milliseconds", out)
    check([rest for _, rest in rows] == [
        "flag,false", "count,0", "level,0.1", 'name,"say ""hi"", twice\\r\\n"',
        "blob,", 'record,"7 ""a b"" 2.5"'], "the values as get prints them", out)

    # Pushed, with a dropped line: a "disconnected" line per path, then the
    # recording goes on.
    proc = start([ARGS.velic, *cli_model(), *unit.connection(), "watch", "count", "level", "--csv", "--interval",
                  "50", "--reconnect"], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    lines = Lines(proc.stdout)
    check(lines.read("the header") == "time,path,value", "header of a pushed recording")
    first = sorted(lines.read("the first values").split(",", 1)[1] for _ in range(2))
    check(first == ["count,0", "level,0.1"], "the first pushed values", first)
    unit.control("drop mon")
    lost = sorted(lines.read("the disconnect lines").split(",", 1)[1] for _ in range(2))
    check(lost == ["count,disconnected", "level,disconnected"], "one disconnect line a path", lost)
    unit.control("set count 42")
    lines.until("count,42", "the value after the reconnect")
    proc.send_signal(signal.SIGINT)
    finish(proc, lines, 0)

    with tempfile.TemporaryDirectory() as folder:
        out = expect(velic(*c, "watch", "count", "--csv", "--output", folder, "--interval", "50", "--count", "2"), 0)
        check(out == "", "nothing on stdout with --output", out)
        files = os.listdir(folder)
        check(len(files) == 1 and re.fullmatch(r"velic-\d{4}-\d\d-\d\d\.csv", files[0]), "the day's file", files)
        text = open(os.path.join(folder, files[0])).read().splitlines()
        check(text[0] == "time,path,value" and text[1].startswith(files[0][6:16] + "T") and
              text[1].endswith(",count,42") and len(text) == 3, "the recording in the file", text)
        # The same day again: appended, without a second header.
        expect(velic(*c, "watch", "count", "--csv", "--output", folder, "--interval", "50", "--count", "1"), 0)
        text = open(os.path.join(folder, files[0])).read().splitlines()
        check(len(text) == 4 and text.count("time,path,value") == 1, "appended to the day's file", text)

        # A full disk and a directory that is not there: status 5, the reason on stderr.
        os.remove(os.path.join(folder, files[0]))
        os.symlink("/dev/full", os.path.join(folder, files[0]))
        expect(velic(*c, "watch", "count", "--csv", "--output", folder, "--count", "1"), 5,
               err=["No space left on device", "the recording stopped"])
        expect(velic(*c, "watch", "count", "--csv", "--output", os.path.join(folder, "gone"), "--count", "1"), 5,
               err=["cannot open", "No such file or directory"])
    expect(velic(*c, "watch", "count", "--csv", "--json"), 2, err="--csv and --json")
    expect(velic(*c, "watch", "count", "--output", "/tmp"), 2, err="--output goes with --csv")
    expect(velic(*c, "get", "count", "--csv"), 2, err="--csv is not an option of get")


def case_serial():
    """The same requests over a pseudo-terminal; watch polls there."""
    unit = Unit("--serial")
    link = ["--serial", unit.ports["serial"], "--baud", "115200", "--settings", "8N1"]
    expect(velic(*link, "set", "laser:i-set", "1234"), 0, "laser:i-set = 1234 mA\n")
    expect(velic(*link, "get", "laser:i-set", "fw-ver"), 0, "laser:i-set = 1234 mA\nfw-ver = 2.4.1\n")
    expect(velic(*link, "exec", "counter-pos", "3"), 0, "result: 121\n")
    out = expect(velic(*link, "watch", "laser:i-set", "--interval", "50", "--count", "1"), 0)
    check(out.endswith("  laser:i-set = 1234 mA\n"), "watch over serial", out)


def case_discover():
    unit = Unit()
    where = "127.0.0.1:%d" % unit.ports["discovery-port"]
    out = expect(velic("discover", where, "--count", "1"), 0)
    lines = out.splitlines()
    check(lines[0].split() == ["SERIAL", "MODEL", "LABEL", "FIRMWARE", "ADDRESS", "PORTS"], "table head", out)
    check(lines[1].startswith("VU-0001  ") and lines[1].endswith(
        "127.0.0.1  %d/%d" % (unit.ports["cmd-port"], unit.ports["mon-port"])), "table row", out)
    found = json_lines(expect(velic("--json", "discover", where, "--count", "1"), 0))
    check(len(found) == 1 and found[0]["serial"] == "VU-0001" and found[0]["model"] == "Pelgra 1560"
          and found[0]["cmd_port"] == unit.ports["cmd-port"], "json discover", found)

    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as mute:  # hears the question, never answers
        mute.bind(("127.0.0.1", 0))
        where = "127.0.0.1:%d" % mute.getsockname()[1]
        expect(velic("discover", where, "--timeout", "0.2"), 4, err="no unit answered at " + where)
    expect(velic("discover", "not-an-address"), 2, err="discovery at not-an-address failed: error -20")

    # several addresses: each is asked, every unit listed once
    other = Unit("--serial-number", "VU-0002")
    both = ["127.0.0.1:%d" % unit.ports["discovery-port"], "127.0.0.1:%d" % other.ports["discovery-port"]]
    found = json_lines(expect(velic("--json", "discover", *both, both[0], "--timeout", "0.5"), 0))
    check(sorted(f["serial"] for f in found) == ["VU-0001", "VU-0002"], "discover at several addresses", found)


def case_watch_frozen():
    """A unit that freezes (SIGSTOP) and comes back: noticed by the time-out
    and recovered from, polled and pushed; reconnect messages carry the time
    and --json gets lost/restored events; --duration ends the watch."""
    stamp = re.compile(r"^velic: \d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} ")
    unit = Unit()
    for monitoring in (False, True):
        proc = start([ARGS.velic, *unit.connection(monitoring), "--json", "--connect-timeout", "1", "watch",
                      "laser:i-set", "--interval", "100", "--reconnect", "--timeout", "1"],
                     stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        lines, err = Lines(proc.stdout), Lines(proc.stderr)
        lines.read("the first update")
        unit.proc.send_signal(signal.SIGSTOP)
        try:
            lost = json.loads(lines.until('"event"', "the lost event"))
            check(lost["event"] == "lost" and "127.0.0.1" in lost["link"], "lost event", lost)
            first = err.until("was lost", "the loss on stderr")
            check(stamp.match(first) and "was lost" in first, "a time-stamped loss", first)
            err.until("trying again", "a failed attempt while frozen")
        finally:
            unit.proc.send_signal(signal.SIGCONT)
        restored = json.loads(lines.until('"event"', "the restored event"))
        check(restored["event"] == "restored", "restored event", restored)
        unit.control("set laser:i-set 1111")
        lines.until("1111", "an update after the unit came back")
        proc.send_signal(signal.SIGINT)
        finish(proc, lines, 0)

    for monitoring in (False, True):
        proc = start([ARGS.velic, *unit.connection(monitoring), "watch", "laser:i-set", "--duration", "1"],
                     stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        lines = Lines(proc.stdout)
        lines.read("the first update")
        finish(proc, lines, 0)


def case_completion():
    """The bash completion offers subcommands, options, and the model's paths
    of the right kind."""
    script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "velic-completion.bash")
    table = [
        ("g", ["get"]),
        ("help w", ["watch"]),
        ("get --ti", ["--timeout"]),
        ("watch laser:en --re", ["--reconnect"]),
        ("watch laser:en --cs", ["--csv"]),
        ("--level s", ["service"]),
        ("get laser:e", ["en"]),  # bash replaces the part after the last ":"
        ("get tec1:temp", ["temp", "temp-sp"]),
        ("get force", []),  # a command
        ("exec for", ["force-scan"]),
        ("exec laser:sa", ["save-i-set"]),
        ("set laser:en ", ["on", "off", "true", "false"]),
        ("--model %s get bl" % ARGS.cli_model, ["blob"]),
        ("--model=%s exec ad" % ARGS.cli_model, ["add"]),
    ]
    for typed, expected in table:
        line = ARGS.velic + " " + typed
        result = subprocess.run(["bash", "-c", 'source "$1"; COMP_LINE=$2; COMP_POINT=${#2}; _velic; '
                                 'printf "%s\\n" "${COMPREPLY[@]}"', "bash", script, line],
                                capture_output=True, timeout=DEADLINE)
        got = [w for w in result.stdout.decode().splitlines() if w]
        check(sorted(got) == sorted(expected), "completing %r" % typed, got, result.stderr.decode())


def case_installed():
    """Installed into a prefix of its own, velic runs from there (RUNPATH),
    takes the model installed with the SDK, and brings its completion."""
    import shutil
    import tempfile
    prefix = tempfile.mkdtemp(prefix="velic-install-")
    try:
        for component in ("sdk", "tools"):
            result = subprocess.run([ARGS.cmake, "--install", ARGS.build_dir, "--prefix", prefix,
                                     "--component", component], capture_output=True, timeout=120)
            check(result.returncode == 0, "installing " + component, result)
        installed = os.path.join(prefix, "bin", "velic")
        env = {k: v for k, v in os.environ.items() if k != "LD_LIBRARY_PATH"}
        model = os.path.join(prefix, "share", "velic-sdk", "device.xml")

        def run(*args):
            return subprocess.run([installed, *args], capture_output=True, timeout=DEADLINE, cwd="/", env=env)
        expect(run("--version"), 0, "velic-sdk 2.0.0")
        words = " ".join(expect(run("--help"), 0).split())
        check("(default: %s)" % model in words, "the installed model is the default", words)
        expect(run("tree", "laser:en"), 0, "Laser on/off")
        check(os.path.isfile(os.path.join(prefix, "share", "bash-completion", "completions", "velic")),
              "the completion is installed")
        # Against a unit, from anywhere.
        unit = Unit()
        result = subprocess.run([installed, *unit.connection(), "get", "laser:i-set"], capture_output=True,
                                timeout=DEADLINE, cwd="/", env=env)
        expect(result, 0, "laser:i-set = 1500 mA")
    finally:
        shutil.rmtree(prefix)


def case_sdk_example():
    """The program README shows reads a parameter from a unit, and says what
    went wrong at each step."""
    unit = Unit()
    model = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "product", "resources",
                         "device.xml")
    ports = [str(unit.ports["cmd-port"]), str(unit.ports["mon-port"])]
    table = [
        ([model, "127.0.0.1", *ports, "laser:i-set"], 0, "laser:i-set = 1500\n", None),
        ([model, "127.0.0.1", *ports, "serial-number"], 0, "serial-number = VU-0001\n", None),
        (["/nonexistent.xml", "127.0.0.1", *ports, "laser:en"], 1, None, "cannot load the model"),
        ([model, "127.0.0.1", *ports, "laser:nope"], 1, None, "the model has no parameter laser:nope"),
        ([model, "127.0.0.1", str(free_port()), "0", "laser:en"], 1, None, "cannot connect to tcp://127.0.0.1"),
        ([ARGS.cli_model, "127.0.0.1", *ports, "count"], 1, None, "count: error -3: No such parameter"),
    ]
    for args, status, out, err in table:
        expect(subprocess.run([ARGS.get_param, *args], capture_output=True, timeout=DEADLINE), status, out, err)


def case_unit_ports():
    """Units on free ports run side by side, discovery included; a port that
    is taken is named with the option that chose it."""
    first, second = Unit(), Unit()
    for unit in (first, second):
        check(set(unit.ports) == {"cmd-port", "mon-port", "discovery-port"}, "ports printed", unit.ports)
        check(unit.ports["discovery-port"] != 60010, "a free discovery port", unit.ports)
    check(first.ports["discovery-port"] != second.ports["discovery-port"], "two discovery ports",
          first.ports, second.ports)
    where = "127.0.0.1:%d" % second.ports["discovery-port"]
    found = json_lines(expect(velic("--json", "discover", where, "--count", "1"), 0))
    check(found[0]["cmd_port"] == second.ports["cmd-port"], "the second unit answers", found)

    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as udp, socket.socket() as tcp:
        udp.bind(("127.0.0.1", 0))
        tcp.bind(("127.0.0.1", 0))
        tcp.listen(1)
        udp_port, tcp_port = udp.getsockname()[1], tcp.getsockname()[1]
        table = [
            (["--cmd-port", "0", "--discovery-port", str(udp_port)], ["UDP port %d" % udp_port, "--discovery-port"]),
            (["--cmd-port", str(tcp_port)], ["TCP port %d" % tcp_port, "--cmd-port"]),
            (["--cmd-port", "0", "--control-port", str(tcp_port)], ["TCP port %d" % tcp_port, "--control-port"]),
        ]
        for extra, texts in table:
            args = [ARGS.unit, "--mon-port", "0", "--quiet", *extra]
            result = subprocess.run(args, capture_output=True, timeout=DEADLINE, stdin=subprocess.DEVNULL)
            expect(result, 1, err=texts)
            check(b"ready" not in result.stdout, "not ready", result.stdout)


def case_unit_control():
    """The control channel on a loopback port, for several programs at once;
    the unit logs every client that comes and goes."""
    unit = Unit("--control-port", "0", log=True)
    port = unit.ports["control-port"]
    with socket.create_connection(("127.0.0.1", port), timeout=DEADLINE) as a:
        unit.wait_log("control: client connected")
        with socket.create_connection(("127.0.0.1", port), timeout=DEADLINE) as b:
            unit.wait_log("control: client connected")
            a_lines, b_lines = Lines(a), Lines(b)
            b.sendall(b"set laser:i-set 1234\nget laser:i-set\n")
            a.sendall(b"get laser:en\n")
            check(a_lines.read("a's answer") == "#f", "answer to a")
            check([b_lines.read("b's answers") for _ in range(2)] == ["ok", "1234"], "answers to b")
        unit.wait_log("control: client disconnected")
        # The standard input still works beside it.
        unit.control("set laser:i-set 1500")
        a.sendall(b"get laser:i-set\nfrob\n")
        check(a_lines.read("a's answer") == "1500", "a sees the value set on stdin")
        check(a_lines.read("a's error").startswith("error: unknown command 'frob'"), "an error answer")
        a.sendall(b"quit\n")
        check(a_lines.read("the answer to quit") == "ok", "quit answered")
    check(unit.proc.wait(timeout=DEADLINE) == 0, "quit on the control port ends the unit")


def case_unit_logs():
    """Command and monitoring line clients are logged when they connect and
    when they go."""
    unit = Unit(log=True)
    expect(velic(*unit.connection(), "get", "laser:en"), 0)
    unit.wait_log("command line: client connected")
    unit.wait_log("command line: client disconnected")
    proc, lines = watch(unit, "laser:i-act")
    lines.read("the first update")
    unit.wait_log("monitoring line: client connected")
    proc.send_signal(signal.SIGINT)
    finish(proc, lines, 0)
    unit.wait_log("monitoring line: client disconnected")


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--velic", required=True)
    parser.add_argument("--unit", required=True)
    parser.add_argument("--cli-model", required=True)
    parser.add_argument("--build-dir")
    parser.add_argument("--cmake", default="cmake")
    parser.add_argument("--get-param", help="the SDK example velic-get-param")
    parser.add_argument("case", choices=[n[5:].replace("_", "-") for n in globals() if n.startswith("case_")])
    ARGS = parser.parse_args()
    try:
        globals()["case_" + ARGS.case.replace("-", "_")]()
    except AssertionError as e:
        print("FAILED velic-cli.%s: %s" % (ARGS.case, e))
        return 1
    finally:
        for proc in CHILDREN:
            if proc.poll() is None:
                proc.terminate()
            proc.communicate(timeout=DEADLINE)
    print("ok velic-cli.%s" % ARGS.case)
    return 0


if __name__ == "__main__":
    sys.exit(main())
