#!/usr/bin/env bash
# `cmake --install` puts the bundle under lib/lv2 and the LADSPA library under lib/ladspa of
# the prefix, where hosts find them. $1 the build folder.
set -euo pipefail
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$1" --component formats --prefix "$prefix" >/dev/null
(cd "$prefix" && find . -type f | sort) > "$prefix/files"
expected='./lib/ladspa/polflip.so
./lib/lv2/Polflip.lv2/manifest.ttl
./lib/lv2/Polflip.lv2/polflip.so
./lib/lv2/Polflip.lv2/polflip.ttl
./lib/lv2/Polflip.lv2/presets.ttl
./share/ladspa/rdf/polflip.rdf'
if [ "$(grep -v '^./files$' "$prefix/files")" != "$expected" ]; then
  echo "installed:"; cat "$prefix/files"; exit 1
fi
found=$(LV2_PATH="$prefix/lib/lv2" lv2ls | sort | tr '\n' ' ')
[ "$found" = "urn:polflip:mono urn:polflip:stereo " ] || { echo "lv2ls found: $found"; exit 1; }
LADSPA_PATH="$prefix/lib/ladspa" analyseplugin polflip | grep -c "Plugin Label" | grep -qx 2
echo "installed in $prefix: $(echo $expected)"
