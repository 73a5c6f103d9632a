#!/usr/bin/env bash
# A library exports exactly the expected names: $1 the library (libPolflip.so, the LV2 or the
# LADSPA module), $2 the names, comma-separated.
set -euo pipefail
actual=$(nm -D --defined-only "$1" | awk '{print $3}' | sed 's/@.*//' | sort)
expected=$(echo "$2" | tr ',' '\n' | sort)
if [ "$actual" != "$expected" ]; then
  diff <(echo "$expected") <(echo "$actual") | sed 's/^/  /'
  echo "exports of $1 differ from the expected list (< expected, > actual)"
  exit 1
fi
echo "exports of $1: $(echo "$actual" | wc -l) names, as expected"
