"""An install engine that fails on purpose, for the model's failure pages.

VH_TEST_ENGINE_MODE picks how: "errors" reports three errors (two alike,
one without a message) and exits 1; "full" reports what an engine says when
the disk is full, the system's words without a path; "full-silent" dies of a
full disk before it could report it (only its traceback on standard error);
"silent" writes only to standard error
and exits 1 without an error event; "deaf" starts a step, ignores SIGINT and
runs until it is ended some other way; "late" exits 1 at once and leaves a
program behind that writes its last standard-error line a little later.
"""
import json
import os
import signal
import sys
import time

mode = os.environ.get("VH_TEST_ENGINE_MODE", "errors")
if mode == "deaf":
    signal.signal(signal.SIGINT, signal.SIG_IGN)
    signal.signal(signal.SIGTERM, signal.SIG_DFL)
    print(json.dumps({"event": "step", "step": "unpack", "state": "start"}), flush=True)
    while True:
        time.sleep(1)
if mode == "late":
    # Its last words come from a program it leaves behind, after its exit.
    import subprocess
    subprocess.Popen(["/bin/sh", "-c", "sleep 0.3; echo 'the last words came late' >&2"],
                     stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
    sys.exit(1)
if mode == "full":
    print(json.dumps({"event": "step", "step": "unpack", "state": "start"}), flush=True)
    print(json.dumps({"event": "error", "code": "io", "msg": os.strerror(28)}), flush=True)
    sys.exit(1)
if mode == "full-silent":
    print(json.dumps({"event": "step", "step": "unpack", "state": "start"}), flush=True)
    print("Traceback (most recent call last):", file=sys.stderr)
    print(f"OSError: [Errno 28] {os.strerror(28)}", file=sys.stderr)
    sys.exit(1)
if mode == "errors":
    for item in ({"code": "io", "msg": "the disk is full"},
                 {"code": "io", "msg": "the disk is full"},
                 {"code": "internal"}):
        print(json.dumps(dict(event="error", **item)), flush=True)
    sys.exit(1)
print("Traceback (most recent call last):", file=sys.stderr)
print("RuntimeError: the shaders did not translate", file=sys.stderr)
print("   ", file=sys.stderr)
sys.exit(1)
