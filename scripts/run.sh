#!/usr/bin/env bash
# The main job: installs what is missing, builds both artefacts and runs the reference host's
# demo (or the host command given, e.g. `scripts/run.sh process --left in.wav out.wav`).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh native win32 >/dev/null
ls -l build/win32/bin/Polflip.dll build/native/bin/libPolflip.so
if [ $# -eq 0 ]; then set -- demo --dir build/demo; fi
./build/native/bin/polflip-host "$@"
