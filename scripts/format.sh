#!/usr/bin/env bash
# The C and C++ sources in the style of .clang-format, with clang-format 14 (the version every
# machine has, so that every machine formats alike).
#   bash scripts/format.sh            reformats every tracked source in place
#   bash scripts/format.sh --check    changes nothing; lists the files that differ, exit 1 if any
#   bash scripts/format.sh [--check] FILE...   only those files
set -uo pipefail
cd "$(dirname "$0")/.."
check=0
if [ "${1:-}" = "--check" ]; then
  check=1
  shift
fi
formatter=$(command -v clang-format-14 || command -v clang-format) || { echo "clang-format 14 is not installed"; exit 2; }
if [ $# -gt 0 ]; then
  files=("$@")
else
  mapfile -t files < <(git ls-files '*.c' '*.cpp' '*.h')
fi
jobs=${POLFLIP_JOBS:-$(nproc)}
if [ "$check" -eq 0 ]; then
  printf '%s\0' "${files[@]}" | xargs -0 -r -P "$jobs" -n 16 "$formatter" -i --style=file
  exit
fi
# A file differs when clang-format would emit a replacement for it.
differ=$(printf '%s\0' "${files[@]}" | xargs -0 -r -P "$jobs" -n 1 sh -c \
  '"$0" --style=file --output-replacements-xml "$1" | grep -q "<replacement " && echo "$1"' "$formatter" | sort)
if [ -n "$differ" ]; then
  echo "$differ"
  echo "$(echo "$differ" | wc -l) files differ from .clang-format; bash scripts/format.sh reformats them"
  exit 1
fi
echo "every file as .clang-format has it"
