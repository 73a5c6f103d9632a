#!/usr/bin/env bash
# Shows the settings panel (win32 build, under Wine) in a window of its own on a virtual X
# display and saves a screenshot of that window as a PNG: $1, default build/win32/panel.png.
# Needs, besides the build and test tools: Debian imagemagick (import) and x11-utils (xwininfo).
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(realpath -m "${1:-build/win32/panel.png}")
for tool in import xwininfo; do
  command -v "$tool" >/dev/null || { echo "screenshot-panel: needs $tool (apt-get install imagemagick x11-utils)" >&2; exit 1; }
done
cmake --preset win32 >/dev/null
cmake --build --preset win32 --target show_panel -j "${POLFLIP_JOBS:-4}" >/dev/null

WINEPREFIX=$(mktemp -d /tmp/polflip-screenshot.XXXXXX)
export WINEPREFIX
trap 'rm -rf "$WINEPREFIX"' EXIT
xvfb-run -a -s "-screen 0 640x480x24" bash -c '
  set -e
  scripts/wine-prefix.sh "$WINEPREFIX"
  (cd build/win32/bin && ../../../scripts/wine-exec.sh show_panel.exe 15) &
  for _ in $(seq 50); do
    xwininfo -root -tree 2>/dev/null | grep -q "\"Polflip settings\"" && break
    sleep 0.2
  done
  sleep 2
  import -window "Polflip settings" "$1"
  wineserver -k
  wait' _ "$out"
echo "screenshot-panel: $out"
