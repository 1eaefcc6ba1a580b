#!/usr/bin/env python3
"""Where a window program's resident memory lies, mapping by mapping.

Starts the launcher's benchmark window (or the minimal window) the way
bench_window does, offscreen, and when the program reports its resident
memory (one second after its first frame) reads /proc/PID/smaps and sums
Rss and Anonymous per mapped file ([heap], [anon] and the libraries
alone). Several programs can be named; each column is one of them.

  bench/window/rss_by_mapping.py BUILD start preview minimal [--top N]

"start" is a normal start against the demo release on the loopback host
with the demo's certificate, "preview" the home page of a sample state,
"minimal" the minimal Qt Quick window.
"""

import argparse
import collections
import os
import re
import shutil
import subprocess
import sys
import tempfile


def host(build, tools, folder):
    tls = os.path.join(folder, "tls")
    made = subprocess.run(["sh", os.path.join(tools, "demo_run", "demo_run.sh"), build, "certificate", tls],
                          capture_output=True, text=True, check=True)
    certificate = made.stdout.split("\n")[0].strip()
    server = subprocess.Popen(
        ["python3", os.path.join(tools, "release_host", "release_host.py"), "--folder",
         os.path.join(build, "demo-release"), "--cert", certificate, "--key", os.path.join(tls, "key.pem"),
         "--exit-with-stdin"], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    port = int(server.stdout.readline().split()[1])
    feed = f"https://127.0.0.1:{port}/varnhold-project/varnhold/releases/download/v1/manifest.json"
    return server, feed, certificate


def snapshot(build, tools, kind):
    env = dict(os.environ)
    env.pop("DISPLAY", None)
    env["QT_QPA_PLATFORM"] = "offscreen"
    runtime = tempfile.mkdtemp(prefix="vh-rss-runtime-", dir="/dev/shm")
    root = tempfile.mkdtemp(prefix="vh-rss-root-")
    env["XDG_RUNTIME_DIR"] = runtime
    server = None
    try:
        if kind == "minimal":
            program = os.path.join(build, "bench", "bench_minimal_window")
        else:
            program = os.path.join(build, "bench", "bench_launcher_window")
            env.update(VH_LAUNCHER_ROOT=root, XDG_CONFIG_HOME=root)
            if kind == "preview":
                env["VH_LAUNCHER_PREVIEW"] = "current"
            else:
                server, feed, certificate = host(build, tools, root)
                env.update(VH_LAUNCHER_FEED=feed, VH_LAUNCHER_CA_FILE=certificate)
        child = subprocess.Popen([program], env=env, stdout=subprocess.PIPE, text=True)
        smaps = None
        for line in child.stdout:
            if line.startswith("rss ") and smaps is None:
                with open(f"/proc/{child.pid}/smaps") as f:
                    smaps = f.read()
        child.wait()
        if smaps is None:
            sys.exit(f"{kind}: the program reported no resident memory")
        return smaps
    finally:
        if server:
            server.stdin.close()
            server.wait()
        shutil.rmtree(root, ignore_errors=True)
        shutil.rmtree(runtime, ignore_errors=True)


def by_mapping(smaps):
    rss = collections.Counter()
    anonymous = collections.Counter()
    name = None
    for line in smaps.splitlines():
        if re.match(r"^[0-9a-f]+-[0-9a-f]+ ", line):
            fields = line.split(None, 5)
            name = fields[5].strip() if len(fields) > 5 else "[anon]"
            if name.startswith("/"):
                name = os.path.basename(name)
        elif line.startswith("Rss:"):
            rss[name] += int(line.split()[1])
        elif line.startswith("Anonymous:"):
            anonymous[name] += int(line.split()[1])
    return rss, anonymous


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("build")
    parser.add_argument("kinds", nargs="+", choices=["start", "preview", "minimal"])
    parser.add_argument("--top", type=int, default=40)
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    tools = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools")
    columns = [by_mapping(snapshot(build, tools, kind)) for kind in args.kinds]
    names = sorted(set().union(*(rss for rss, _ in columns)), key=lambda n: -max(rss[n] for rss, _ in columns))
    print(" ".join(f"{kind:>9}" for kind in args.kinds) + "  MiB resident (anonymous part)")
    print(" ".join(f"{sum(rss.values()) / 1024:9.2f}" for rss, _ in columns) + "  total")
    for name in names[:args.top]:
        cells = [f"{rss[name] / 1024:9.2f}" for rss, _ in columns]
        anon = max(anonymous[name] for _, anonymous in columns)
        print(" ".join(cells) + f"  {name}" + (f" ({anon / 1024:.2f} anonymous)" if anon and not name.startswith("[") else ""))


if __name__ == "__main__":
    main()
