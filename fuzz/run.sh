#!/bin/sh
# Builds the libFuzzer targets with clang in their own build tree and runs
# each for SECONDS (default 20). Fails on any crash, time-out or sanitizer
# report, leaving the input that caused it under the build tree's artifacts/.
#   fuzz/run.sh [SECONDS]
set -eu
seconds=${1:-20}
top=$(cd "$(dirname "$0")/.." && pwd)
build=${VH_FUZZ_BUILD:-$top/fuzz/build}
generator=""
if command -v ninja >/dev/null 2>&1; then
  generator="-G Ninja"
fi

mkdir -p "$build"
# shellcheck disable=SC2086
cmake -S "$top/fuzz" -B "$build" $generator -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >"$build/configure.log" 2>&1 || {
  cat "$build/configure.log"; exit 1; }
cmake --build "$build" >"$build/build.log" 2>&1 || { cat "$build/build.log"; exit 1; }

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:symbolize=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
status=0
for target in fuzz_package fuzz_keys fuzz_notes; do
  corpus="$build/corpus/$target"
  artifacts="$build/artifacts"
  mkdir -p "$corpus" "$artifacts"
  case $target in
    fuzz_package) max_len=8192 ;;
    *) max_len=4096 ;;
  esac
  log="$build/$target.log"
  seeds="$top/fuzz/seeds/$target"
  [ -d "$seeds" ] || seeds=""
  if "$build/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
       -max_len="$max_len" -artifact_prefix="$artifacts/$target-" -print_final_stats=1 \
       "$corpus" $seeds >"$log" 2>&1 \
     && ! grep -q -e "ERROR: AddressSanitizer" -e "ERROR: LeakSanitizer" -e "runtime error:" "$log"; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    echo "fuzz: $target ok (${runs:-?} runs in ${seconds}s)"
  else
    echo "fuzz: $target FAILED; log follows" >&2
    tail -n 60 "$log" >&2
    status=1
  fi
done
exit $status
