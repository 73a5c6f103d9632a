#!/usr/bin/env bash
# The bundle's TTL checked by lv2_validate against the LV2 vocabularies installed with lv2-dev: no
# error, no warning. Then what lilv makes of it, as lv2info prints it: each plug-in's class,
# maintainer, bypass port and presets, and in its Turtle description the licence and the version.
# $1 the bundle, $2 and $3 the LV2 minor and micro version the project's version gives.
set -uo pipefail
bundle=$1 minor=$2 micro=$3
for tool in lv2_validate lv2info; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed (scripts/setup.sh installs it)"; exit 1; }
done
out=$(lv2_validate "$bundle"/*.ttl 2>&1)
echo "$out"
echo "$out" | grep -q "^Found 0 errors" && ! echo "$out" | grep -qi "warning" || exit 1

# The LV2 vocabularies on the path too: lilv learns the plug-in classes from them.
export LV2_PATH
LV2_PATH="$(cd "$bundle/.." && pwd):/usr/lib/lv2"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
expect() {  # $1 what, $2 the text, $3 a fixed line it must hold
  grep -qxF -- "$3" <<<"$2" || { echo "$1: no line '$3'"; failed=1; }
}
check() {  # $1 plug-in URI, then the names of its presets
  local uri=$1 info description
  shift
  info=$(lv2info "$uri" 2>&1 | sed 's/^[[:space:]]*//; s/[[:space:]]*$//')
  lv2info -p "$work/${uri##*:}.ttl" "$uri" >/dev/null 2>&1
  description=$(sed 's/^[[:space:]]*//; s/[[:space:]]*$//' "$work/${uri##*:}.ttl" 2>/dev/null)
  expect "$uri" "$info" "Class:             Utility Plugin"
  expect "$uri" "$info" "Author:            The Polflip project"
  expect "$uri" "$info" "Symbol:      enabled"
  expect "$uri" "$info" "Designation: http://lv2plug.in/ns/lv2core#enabled"
  local presets
  presets=$(sed -n '/^Presets:/,/^$/p' <<<"$info" | sed '1s/^Presets:[[:space:]]*//' | grep -v '^$' | sort)
  [ "$presets" = "$(printf '%s\n' "$@" | sort)" ] || { echo "$uri: presets '$presets', expected '$*'"; failed=1; }
  expect "$uri" "$description" "doap:license <http://spdx.org/licenses/ISC> ;"
  expect "$uri" "$description" "lv2:minorVersion $minor ;"
  expect "$uri" "$description" "lv2:microVersion $micro ;"
}
check urn:polflip:stereo "Off" "Flip left" "Flip right" "Flip both"
check urn:polflip:mono "Off" "Flip"
[ "$failed" = 0 ] && echo "lv2info: classes, maintainer, bypass port, presets, licence and version as expected"
exit "$failed"
