#!/bin/sh
# Fails, naming the files, when a tracked C++ file differs from what
# clang-format makes of it.
set -eu
clang_format=$1
top=$2
cd "$top"
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  files=$(git ls-files '*.cpp' '*.h')
else
  files=$(find core platform VarnholdLauncher tools tests bench fuzz -name '*.cpp' -o -name '*.h')
fi
bad=""
for f in $files; do
  [ -f "$f" ] || continue
  if ! "$clang_format" --style=file --dry-run -Werror "$f" >/dev/null 2>&1; then
    bad="$bad $f"
  fi
done
if [ -n "$bad" ]; then
  echo "Not formatted (run clang-format -i):$bad"
  exit 1
fi
echo "all tracked C++ files are formatted"
