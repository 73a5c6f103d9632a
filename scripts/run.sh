#!/usr/bin/env bash
# The main job: installs what is missing, builds both artefacts and runs the reference host.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh native win32 >/dev/null
ls -l build/win32/bin/Polflip.dll build/native/bin/libPolflip.so
./build/native/bin/polflip-host "$@"
