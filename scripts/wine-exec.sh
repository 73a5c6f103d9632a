#!/usr/bin/env bash
# Runs one Windows program under Wine, quietly and without any dialog waiting for a click.
# Uses the WINEPREFIX that scripts/wine-prefix.sh prepared (the test command makes a fresh one).
set -u
export WINEARCH=win32
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES="mscoree,mshtml="
if [ -z "${WINEPREFIX:-}" ]; then
  echo "wine-exec: WINEPREFIX is not set; run through scripts/test.sh or scripts/wine-prefix.sh" >&2
  exit 2
fi
exec wine "$@"
