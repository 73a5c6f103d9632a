#!/usr/bin/env bash
# Configures and builds the given presets (default: native and win32).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${POLFLIP_JOBS:-$(nproc)}
for preset in "${@:-native win32}"; do
  for p in $preset; do
    cmake --preset "$p" >/dev/null
    cmake --build --preset "$p" -j "$jobs"
  done
done
