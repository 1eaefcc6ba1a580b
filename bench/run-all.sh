#!/bin/sh
# Runs every benchmark in BUILD/bench and writes the table of latest figures
# in docs/PERFORMANCE.md, with the date and the machine they were measured
# on. `bench/run-all.sh --help` says more.
exec python3 "$(dirname "$0")/run_all.py" "$@"
