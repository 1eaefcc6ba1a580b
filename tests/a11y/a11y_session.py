#!/usr/bin/env python3
"""Runs one command inside a desktop session of its own: a private session
bus, the accessibility bus that a screen reader talks to, and a virtual X
display on a free number. Everything started here ends with this script, and
the command's exit status is its own.

Usage: a11y_session.py COMMAND [ARGS...]

Exits 77 (skipped) when a piece of the session is not installed.
"""

import ctypes
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

SKIP = 77
PR_SET_PDEATHSIG = 1
BUS_LAUNCHER = "/usr/libexec/at-spi-bus-launcher"


def die_with_parent():
    # A piece of the session must not outlive the runner, whatever kills it.
    libc = ctypes.CDLL(None, use_errno=True)
    libc.prctl(PR_SET_PDEATHSIG, signal.SIGTERM)
    os.setpgrp()


def read_line(fd, deadline, what):
    data = b""
    while not data.endswith(b"\n"):
        if time.monotonic() > deadline:
            sys.exit(f"a11y session: {what} did not start in time")
        chunk = os.read(fd, 256)
        if not chunk:
            sys.exit(f"a11y session: {what} ended before it was ready")
        data += chunk
    os.close(fd)
    return data.decode().strip()


def start_with_pipe(args, env, what, deadline):
    """Starts `args` with "{fd}" in its arguments replaced by the write end of
    a pipe, and returns the process and the first line written to it."""
    r, w = os.pipe()
    args = [a.replace("{fd}", str(w)) for a in args]
    proc = subprocess.Popen(args, env=env, pass_fds=(w,), preexec_fn=die_with_parent,
                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
    os.close(w)
    return proc, read_line(r, deadline, what)


def bus_has(env, name, deadline):
    while time.monotonic() < deadline:
        out = subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                              "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
                              f"string:{name}"], env=env, capture_output=True, text=True)
        if "boolean true" in out.stdout:
            return True
        time.sleep(0.05)
    return False


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    for tool in ("dbus-daemon", "dbus-send", "Xvfb"):
        if not shutil.which(tool):
            print(f"SKIP: {tool} is not installed", flush=True)
            return SKIP
    if not os.access(BUS_LAUNCHER, os.X_OK):
        print("SKIP: at-spi2-core is not installed", flush=True)
        return SKIP
    if subprocess.run([sys.executable, "-c", "import pyatspi"], capture_output=True).returncode != 0:
        print("SKIP: python3-pyatspi is not installed", flush=True)
        return SKIP
    if not shutil.which("xdotool"):
        print("SKIP: xdotool is not installed", flush=True)
        return SKIP

    deadline = time.monotonic() + 60
    home = tempfile.mkdtemp(prefix="vh-a11y-")
    env = dict(os.environ)
    for name in ("DISPLAY", "WAYLAND_DISPLAY", "AT_SPI_BUS_ADDRESS", "DBUS_SESSION_BUS_ADDRESS"):
        env.pop(name, None)
    runtime = os.path.join(home, "run")
    os.mkdir(runtime, 0o700)
    env["XDG_RUNTIME_DIR"] = runtime
    env["NO_AT_BRIDGE"] = "0"
    started = []
    try:
        bus, address = start_with_pipe(["dbus-daemon", "--session", "--nofork", "--print-address={fd}"],
                                       env, "the session bus", deadline)
        started.append(bus)
        env["DBUS_SESSION_BUS_ADDRESS"] = address

        xvfb, number = start_with_pipe(["Xvfb", "-displayfd", "{fd}", "-screen", "0", "1280x1024x24",
                                        "-nolisten", "tcp", "-noreset"], env, "the virtual display", deadline)
        started.append(xvfb)
        env["DISPLAY"] = ":" + number

        launcher = subprocess.Popen([BUS_LAUNCHER, "--launch-immediately"], env=env,
                                    preexec_fn=die_with_parent, stdin=subprocess.DEVNULL,
                                    stdout=subprocess.DEVNULL)
        started.append(launcher)
        if not bus_has(env, "org.a11y.Bus", deadline):
            sys.exit("a11y session: the accessibility bus did not start in time")

        env["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1"
        env["QT_QPA_PLATFORM"] = "xcb"
        env["QT_ACCESSIBILITY"] = "1"
        return subprocess.call(sys.argv[1:], env=env)
    finally:
        for proc in reversed(started):
            try:
                os.killpg(proc.pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
        for proc in reversed(started):
            try:
                proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                os.killpg(proc.pid, signal.SIGKILL)
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
