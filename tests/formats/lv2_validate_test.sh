#!/usr/bin/env bash
# The bundle's TTL checked by lv2_validate against the LV2 vocabularies installed with lv2-dev: no error, no warning. $1 the bundle.
set -uo pipefail
command -v lv2_validate >/dev/null || { echo "lv2_validate is not installed (scripts/setup.sh installs it)"; exit 1; }
out=$(lv2_validate "$1/manifest.ttl" "$1/polflip.ttl" 2>&1)
echo "$out"
echo "$out" | grep -q "^Found 0 errors" && ! echo "$out" | grep -qi "warning"
