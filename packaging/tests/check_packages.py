"""The Debian packages the build makes, checked the way a user meets them.

  build     makes the packages (cpack, as `cmake --build build --target
            package` does) and unpacks each with dpkg-deb -x into a scratch
            root; the other cases use that root and never install anything
            into this machine's system
  lintian   Debian's lintian on every package: no errors
  contents  each package against contents.txt; control fields; no RPATH
            but $ORIGIN ones; no path of the build or source tree in any file
  run       the programs from the scratch root: --version, velic against
            velic-virtual-unit on 127.0.0.1, control-gui offscreen connecting
            from seeded settings and closing on SIGTERM; manual pages
  consumer  a project built against the unpacked -dev package, with
            find_package (the shipped examples) and with pkg-config
"""
import argparse
import fnmatch
import glob
import gzip
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import time

ARGS = None
DEADLINE = 60


class Failure(Exception):
    pass


def check(condition, what, *details):
    if not condition:
        raise Failure(what + "".join("\n" + str(d) for d in details if d is not None))


def run(cmd, timeout=DEADLINE, **kwargs):
    return subprocess.run(cmd, capture_output=True, text=True, timeout=timeout, **kwargs)


def expect(result, status, what):
    check(result.returncode == status, "%s: exit status %d, expected %d" % (what, result.returncode, status),
          result.stdout, result.stderr)
    return result.stdout


def work_dir():
    return os.path.join(ARGS.build_dir, "packaging", "tests", "work")


def root_dir():
    return os.path.join(work_dir(), "root")


def package_names():
    with open(os.path.join(ARGS.build_dir, "packaging", "packages.txt")) as f:
        return [n for n in f.read().strip().split(";") if n]


def deb_of(name):
    arch = "all" if name.startswith("python3-") else ARGS.arch
    return os.path.join(ARGS.build_dir, "%s_%s_%s.deb" % (name, ARGS.version, arch))


def clean_env(**extra):
    # No display and no platform chosen: what runs must not need one unless given.
    env = {k: v for k, v in os.environ.items()
           if k not in ("LD_LIBRARY_PATH", "DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}
    env.update(extra)
    return env


# --- build ---------------------------------------------------------------

def case_build():
    started = time.monotonic()
    for stale in glob.glob(os.path.join(ARGS.build_dir, "*.deb")):
        os.remove(stale)
    result = run([ARGS.cpack, "--config", os.path.join(ARGS.build_dir, "CPackConfig.cmake")],
                 timeout=600, cwd=ARGS.build_dir)
    expect(result, 0, "cpack")
    made = time.monotonic() - started
    shutil.rmtree(work_dir(), ignore_errors=True)
    os.makedirs(root_dir())
    for name in package_names():
        deb = deb_of(name)
        check(os.path.isfile(deb), "no package " + deb, result.stdout)
        expect(run(["dpkg-deb", "-x", deb, root_dir()]), 0, "dpkg-deb -x " + deb)
        print("%-20s %8d bytes" % (os.path.basename(deb), os.path.getsize(deb)))
    print("packages made in %.1f s, unpacked in %.1f s" % (made, time.monotonic() - started - made))


# --- lintian -------------------------------------------------------------

def case_lintian():
    debs = [deb_of(n) for n in package_names()]
    result = run(["lintian", "--no-tag-display-limit", "--display-info", *debs], timeout=600)
    lines = [l for l in result.stdout.splitlines() if re.match(r"^[EWIXPCN]: ", l)]
    for line in lines:
        print(line)
    errors = [l for l in lines if l.startswith("E: ")]
    check(not errors, "lintian reports errors", "\n".join(errors), result.stderr)
    check(result.returncode in (0, 2) or not errors, "lintian failed", result.stderr)


# --- contents ------------------------------------------------------------

def read_contents_list():
    rules = {}
    with open(os.path.join(ARGS.source_dir, "packaging", "tests", "contents.txt")) as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if not line:
                continue
            words = line.replace("{libdir}", ARGS.libdir).split()
            package, pattern, rest = words[0], words[1], words[2:]
            condition = "required"
            if rest == ["?"]:
                condition = "optional"
            elif len(rest) == 2 and rest[0] == "if":
                condition = rest[1]
            rules.setdefault(package, []).append((pattern, condition))
    return rules


def package_files(deb):
    listing = expect(run(["dpkg-deb", "-c", deb]), 0, "dpkg-deb -c " + deb)
    files = []
    for line in listing.splitlines():
        fields = line.split(None, 5)
        mode, path = fields[0], fields[5].split(" -> ")[0]
        path = path[2:] if path.startswith("./") else path
        if not mode.startswith("d"):
            files.append(path)
    return files


def control_field(deb, field):
    return run(["dpkg-deb", "-f", deb, field]).stdout.strip()


def case_contents():
    rules = read_contents_list()
    problems = []
    for name in package_names():
        deb = deb_of(name)
        files = package_files(deb)
        check(name in rules, "contents.txt has no lines for " + name)
        for pattern, condition in rules[name]:
            needed = condition == "required" or (condition not in ("optional",) and condition in files)
            if needed and not any(fnmatch.fnmatchcase(f, pattern) for f in files):
                problems.append("%s lacks %s" % (name, pattern))
        for f in files:
            if not any(fnmatch.fnmatchcase(f, p) for p, _ in rules[name]):
                problems.append("%s holds %s, which contents.txt does not list" % (name, f))
        check(control_field(deb, "Version") == ARGS.version, name + ": version is not the project's")
        check(control_field(deb, "Section"), name + ": no section")
    check(not problems, "package contents", "\n".join(problems))

    # Dependencies: computed from the binaries, and the library of this build.
    lib = "libvelic-sdk" + ARGS.version.split(".")[0]
    for name in package_names():
        if name == lib:
            continue
        depends = control_field(deb_of(name), "Depends")
        check("%s (= %s)" % (lib, ARGS.version) in depends, name + " does not depend on " + lib, depends)
    for name in ("velic-tools", "control-gui"):
        if name in package_names():
            depends = control_field(deb_of(name), "Depends")
            check("libc6" in depends and "libstdc++6" in depends, name + ": dependencies not computed", depends)
    if "control-gui" in package_names():
        deb = deb_of("control-gui")
        check("libqt5widgets5" in control_field(deb, "Depends"), "control-gui: no Qt dependency")
        check("mspdebug" in control_field(deb, "Recommends"), "control-gui does not recommend mspdebug")
    shlibs = run(["dpkg-deb", "-I", deb_of(lib), "shlibs"]).stdout
    check(re.search(r"libvelic-sdk %s %s" % (ARGS.version.split(".")[0], lib), shlibs), lib + ": no shlibs", shlibs)

    # No RPATH but $ORIGIN ones, and no path of this machine's trees anywhere.
    trees = [os.path.realpath(ARGS.build_dir), os.path.realpath(ARGS.source_dir)]
    trees += [t for t in (ARGS.build_dir, ARGS.source_dir) if t not in trees]
    needles = [os.fsencode(t.rstrip("/")) for t in trees] + [b"/tmp/h2m"]  # help2man's scratch tree
    for dirpath, _, names in os.walk(root_dir()):
        for n in names:
            path = os.path.join(dirpath, n)
            rel = os.path.relpath(path, root_dir())
            if os.path.islink(path):
                check(not os.readlink(path).startswith("/"), rel + " links to an absolute path")
                continue
            with open(path, "rb") as f:
                data = f.read()
            if path.endswith(".gz"):
                data = gzip.decompress(data)
            for needle in needles:
                check(needle not in data, "%s contains %s" % (rel, needle.decode()))
            if data.startswith(b"\x7fELF"):
                dyn = run(["readelf", "-d", path]).stdout
                for kind, value in re.findall(r"\((RPATH|RUNPATH)\)\s+Library (?:rpath|runpath): \[(.*)\]", dyn):
                    for entry in value.split(":"):
                        check(entry.startswith("$ORIGIN"), "%s: %s %s" % (rel, kind, value))
                check(".debug_info" not in run(["readelf", "-S", path]).stdout, rel + " is not stripped")
            check(not re.search(r"(^|/)(tst_|test_|fuzz_)|-tests?$|-bench$", rel), rel + " looks like a test program")
            check("__pycache__" not in rel and not rel.endswith(".pyc"), rel + " is compiled Python (made on the machine)")
    print("checked %d packages against contents.txt" % len(package_names()))


# --- run -----------------------------------------------------------------

class Unit:
    """velic-virtual-unit from the scratch root, on free loopback ports."""

    def __init__(self):
        self.proc = subprocess.Popen(
            [os.path.join(root_dir(), "usr/bin/velic-virtual-unit"), "--cmd-port", "0", "--mon-port", "0",
             "--control-port", "0", "--quiet"],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, cwd="/", env=clean_env())
        self.ports = {}
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline:
            line = self.proc.stdout.readline()
            if not line or line.strip() == "ready":
                break
            key, _, value = line.strip().partition(" ")
            self.ports[key] = int(value)
        check("cmd-port" in self.ports and "control-port" in self.ports, "the virtual unit did not start",
              self.ports)
        self.control_socket = socket.create_connection(("127.0.0.1", self.ports["control-port"]), timeout=10)
        self.control_file = self.control_socket.makefile("r")

    def control(self, line):
        self.control_socket.sendall((line + "\n").encode())
        return self.control_file.readline().strip()

    def wait_for(self, line, answer, seconds=30):
        deadline = time.monotonic() + seconds
        got = None
        while time.monotonic() < deadline:
            got = self.control(line)
            if got == answer:
                return
            time.sleep(0.2)
        raise Failure("the unit answers %r to %r, expected %r" % (got, line, answer))

    def close(self):
        self.control_socket.close()
        self.proc.send_signal(signal.SIGTERM)
        self.proc.wait(timeout=20)


def program(name):
    return os.path.join(root_dir(), "usr/bin", name)


def case_run():
    names = package_names()
    tools = "velic-tools" in names
    gui = "control-gui" in names
    programs = []
    if tools:
        programs += ["velic", "velic-virtual-unit"]
        if os.path.exists(program("velic-bridge")):
            programs.append("velic-bridge")
    if gui:
        programs.append("control-gui")

    # Every program answers --version and --help without a display, and has
    # a compressed manual page with its examples.
    for name in programs:
        out = expect(run([program(name), "--version"], cwd="/", env=clean_env()), 0, name + " --version")
        check(ARGS.version in out, name + " --version does not say " + ARGS.version, out)
        expect(run([program(name), "--help"], cwd="/", env=clean_env()), 0, name + " --help")
        page = os.path.join(root_dir(), "usr/share/man/man1", name + ".1.gz")
        with open(page, "rb") as f:
            header = f.read(10)
        check(header[3] & 0x08 == 0 and header[4:8] == b"\0\0\0\0", page + " keeps a name or time (not gzip -n)")
        text = gzip.decompress(open(page, "rb").read()).decode()
        check(".SH NAME" in text and ".SH EXAMPLES" in text,
              page + " lacks its sections", text[:2000])
        rendered = run(["man", "-l", page], env=clean_env(MANWIDTH="80", MAN_KEEP_FORMATTING="0"))
        check(rendered.returncode == 0 and name in rendered.stdout, "man -l " + page, rendered.stderr)

    if tools:
        velic = program("velic")
        model = os.path.join(root_dir(), "usr/share/velic-sdk/device.xml")
        # (The help wraps long paths: compared without blanks.)
        words = "".join(run([velic, "--help"], cwd="/", env=clean_env()).stdout.split())
        check("(default:%s)" % model in words, "velic's default model is not the installed one", words)
        unit = Unit()
        try:
            out = expect(run([velic, "--host", "127.0.0.1", "--cmd-port", str(unit.ports["cmd-port"]),
                              "--mon-port", str(unit.ports["mon-port"]), "get", "laser:i-set"],
                             cwd="/", env=clean_env()), 0, "velic get")
            check("laser:i-set = 1500 mA" in out, "velic get printed " + out)
        finally:
            unit.close()
        # The bridge's service is shipped, not enabled.
        if "velic-bridge" in programs:
            units = [u for d in ("lib", "usr/lib")
                     for u in glob.glob(os.path.join(root_dir(), d, "systemd/system/velic-bridge*.service"))]
            check(units, "no systemd unit for velic-bridge")
            check(not glob.glob(os.path.join(root_dir(), "etc/systemd/system/*.wants/*")),
                  "a service is enabled by the package")

    if gui:
        check_desktop_files()
        check_control_gui()

    if "python3-velic" in names:
        site = os.path.join(root_dir(), "usr/lib/python3/dist-packages")
        result = run(["/usr/bin/python3", "-c", "import velic, sys; print(velic.__file__)"], cwd="/",
                     env=clean_env(PYTHONPATH=site, LD_LIBRARY_PATH=os.path.join(root_dir(), "usr", ARGS.libdir)))
        out = expect(result, 0, "import velic")
        check(out.startswith(site), "velic was imported from " + out)


def check_desktop_files():
    apps = os.path.join(root_dir(), "usr/share/applications")
    for desktop in glob.glob(os.path.join(apps, "*.desktop")):
        expect(run(["desktop-file-validate", desktop]), 0, "desktop-file-validate " + desktop)
    for meta in glob.glob(os.path.join(root_dir(), "usr/share/metainfo/*.xml")):
        expect(run(["appstreamcli", "validate", "--no-net", "--pedantic", meta]), 0, "appstreamcli validate " + meta)


def check_control_gui():
    """Offscreen, connected by the settings a user stored, closed by SIGTERM:
    the "close" job saves the settings, and the unit sees both lines go."""
    home = os.path.join(work_dir(), "control-gui.config")
    shutil.rmtree(home, ignore_errors=True)
    settings_dir = os.path.join(home, "Ostrel", "Sorvan smart")
    os.makedirs(settings_dir)
    ini = os.path.join(settings_dir, "mirel.ini")
    unit = Unit()
    gui = None
    try:
        with open(ini, "w") as f:
            f.write("[ConnectionSettings]\nAutoConnect=true\nIpNotSerial=true\nIpAddress=127.0.0.1\n"
                    "CommandPort=%d\nMonitoringPort=%d\n" % (unit.ports["cmd-port"], unit.ports["mon-port"]))
        gui = subprocess.Popen([program("control-gui")], cwd=work_dir(), stdout=subprocess.PIPE,
                               stderr=subprocess.STDOUT, text=True,
                               env=clean_env(QT_QPA_PLATFORM="offscreen", XDG_CONFIG_HOME=home))
        unit.wait_for("clients cmd", "1")
        unit.wait_for("clients mon", "1")
        gui.send_signal(signal.SIGTERM)
        out, _ = gui.communicate(timeout=30)
        check(gui.returncode == 0, "control-gui ended with %d" % gui.returncode, out)
        unit.wait_for("clients cmd", "0")
        with open(ini) as f:
            saved = f.read()
        check("Geometry=" in saved, "closing did not save the window", saved)
    finally:
        if gui and gui.poll() is None:
            gui.kill()
            gui.wait()
        unit.close()


# --- consumer ------------------------------------------------------------

def case_consumer():
    prefix = os.path.join(root_dir(), "usr")
    libdir = os.path.join(prefix, ARGS.libdir)
    model = os.path.join(prefix, "share/velic-sdk/device.xml")
    build = os.path.join(work_dir(), "consumer")
    shutil.rmtree(build, ignore_errors=True)

    # find_package: the examples the -dev package ships, as a project of their own.
    examples = os.path.join(prefix, "share/doc/libvelic-sdk-dev/examples")
    expect(run([ARGS.cmake, "-S", examples, "-B", build, "-G", "Ninja", "-DCMAKE_PREFIX_PATH=" + prefix],
               timeout=300), 0, "configuring the examples")
    expect(run([ARGS.cmake, "--build", build], timeout=300), 0, "building the examples")
    out = expect(run([os.path.join(build, "velic-print-tree"), model], env=clean_env()), 0, "velic-print-tree")
    check("velic-sdk %s, model" % ARGS.version in out and re.search(r"laser:en +param +boolean", out),
          "velic-print-tree printed " + out)

    # pkg-config, as on the machine the packages are installed on (sysroot).
    env = clean_env(PKG_CONFIG_SYSROOT_DIR=root_dir(), PKG_CONFIG_LIBDIR=os.path.join(libdir, "pkgconfig"))
    flags = expect(run(["pkg-config", "--cflags", "--libs", "velic-sdk"], env=env), 0, "pkg-config").split()
    check(any(f == "-I" + os.path.join(prefix, "include") for f in flags), "pkg-config --cflags", flags)
    major, minor = ARGS.version.split(".")[:2]
    binary = os.path.join(build, "consumer")
    expect(run(["cc", "-std=c99", "-Wall", "-Werror",
                os.path.join(ARGS.source_dir, "velic-sdk/tests/consumer/consumer.c"),
                '-DEXPECTED_VERSION="%s"' % ARGS.version, "-DEXPECTED_MAJOR=" + major,
                "-DEXPECTED_MINOR=" + minor, *flags, "-o", binary]), 0, "compiling the pkg-config consumer")
    out = expect(run([binary], env=clean_env(LD_LIBRARY_PATH=libdir)), 0, "the pkg-config consumer")
    print(out.strip())


def main():
    global ARGS
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build-dir", required=True)
    parser.add_argument("--source-dir", required=True)
    parser.add_argument("--cmake", default="cmake")
    parser.add_argument("--cpack", default="cpack")
    parser.add_argument("--version", required=True)
    parser.add_argument("--libdir", default="lib")
    parser.add_argument("--arch", default="")
    parser.add_argument("case", choices=["build", "lintian", "contents", "run", "consumer"])
    ARGS = parser.parse_args()
    if not ARGS.arch:
        ARGS.arch = run(["dpkg", "--print-architecture"]).stdout.strip()
    try:
        globals()["case_" + ARGS.case]()
    except Failure as failure:
        print("FAILED: %s" % failure, file=sys.stderr)
        return 1
    print("ok: " + ARGS.case)
    return 0


if __name__ == "__main__":
    sys.exit(main())
