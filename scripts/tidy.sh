#!/usr/bin/env bash
# clang-tidy's checks of .clang-tidy (faults, not taste) over the native build's sources, or the
# files given: bash scripts/tidy.sh [FILE.cpp...]. Needs build/native (its compile commands);
# exit 1 when a check warns. A few minutes over the whole tree; not part of the test run.
set -uo pipefail
cd "$(dirname "$0")/.."
tidy=$(command -v clang-tidy-14 || command -v clang-tidy) || { echo "clang-tidy is not installed"; exit 2; }
[ -f build/native/compile_commands.json ] || bash scripts/build.sh native >/dev/null || exit 2
if [ $# -gt 0 ]; then
  files=("$@")
else
  # The sources the native build compiles (the win32 seam is built by the cross compiler alone).
  mapfile -t files < <(git ls-files 'src/*.cpp' 'tools/*.cpp' | grep -v '/win32/')
fi
jobs=${POLFLIP_JOBS:-$(nproc)}
log=$(mktemp)
printf '%s\0' "${files[@]}" | xargs -0 -r -P "$jobs" -n 4 "$tidy" -p build/native --quiet 2>/dev/null >"$log"
warnings=$(grep -E 'warning: .*\[[a-z0-9.-]+\]$' "$log" | sort -u)
rm -f "$log"
if [ -n "$warnings" ]; then
  echo "$warnings"
  echo "$(echo "$warnings" | wc -l) warnings"
  exit 1
fi
echo "no warnings"
