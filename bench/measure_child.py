#!/usr/bin/env python3
"""Runs a command and prints what it cost as one JSON line on standard output:
wall seconds, user and system CPU seconds, and peak resident set size in KiB,
from the kernel's account of the child (wait4). The command's own output goes
to /dev/null, so both sides of a benchmark pair are measured the same way."""

import json
import os
import sys
import time


def main():
    command = sys.argv[1:]
    if command[:1] == ["--"]:
        command = command[1:]
    started = time.monotonic()
    pid = os.fork()
    if pid == 0:
        null = os.open(os.devnull, os.O_WRONLY)
        os.dup2(null, 1)
        try:
            os.execvp(command[0], command)
        finally:
            os._exit(127)
    _, status, usage = os.wait4(pid, 0)
    wall = time.monotonic() - started
    print(json.dumps({
        "status": os.waitstatus_to_exitcode(status),
        "wall": wall,
        "user": usage.ru_utime,
        "sys": usage.ru_stime,
        "maxrss_kib": usage.ru_maxrss,
    }))


if __name__ == "__main__":
    main()
