#!/usr/bin/env bash
# A preset saved natively loads under Wine after an import with Wine's own regedit, and a preset
# saved under Wine and exported with regedit loads natively.
#   $1 the win32 registry_preset_tool.exe, $2 the native registry_preset_tool, $3 wine-exec.sh
# Skips (77) without the native build or without a Wine prefix.
set -euo pipefail
win_tool=$1 native_tool=$2 wine_exec=$3
if [ ! -x "$native_tool" ]; then
  echo "skipped: no native build at $native_tool"
  exit 77
fi
if [ -z "${WINEPREFIX:-}" ]; then
  echo "skipped: WINEPREFIX is not set"
  exit 77
fi

dir=$(mktemp -d /tmp/polflip-transfer.XXXXXX)
key="Software\\Polflip Tests\\Transfer.$$"
cleanup() {
  "$wine_exec" reg delete "HKCU\\$key" /f >/dev/null 2>&1 || true
  rm -rf "$dir"
}
trap cleanup EXIT
win_path() { "$wine_exec" winepath -w "$1" | tr -d '\r'; }
expect() {  # $1 what, $2 expected, $3 actual
  if [ "$2" != "$3" ]; then
    echo "$1: expected '$2', got '$3'"
    exit 1
  fi
  echo "$1: $3"
}

# Native to Windows: the store file is itself the export text that regedit imports.
POLFLIP_REGISTRY=$dir/native.reg "$native_tool" save "$key\\FromLinux" 1 0
"$wine_exec" regedit /S "$(win_path "$dir/native.reg")"
expect "saved natively, loaded under Wine" "1 0" "$("$wine_exec" "$win_tool" load "$key\\FromLinux" | tr -d '\r')"

# Windows to native: regedit exports UTF-16, which the native store reads as it is.
"$wine_exec" "$win_tool" save "$key\\FromWindows" 0 1
"$wine_exec" regedit /E "$(win_path "$dir/wine.reg")" "HKEY_CURRENT_USER\\$key\\FromWindows"
head -c 2 "$dir/wine.reg" | od -An -tx1 | grep -q 'ff fe' || { echo "regedit did not export UTF-16"; exit 1; }
expect "saved under Wine, loaded natively" "0 1" "$(POLFLIP_REGISTRY=$dir/wine.reg "$native_tool" load "$key\\FromWindows")"

# And back once more: the native store, rewritten as 8-bit text, imports again.
POLFLIP_REGISTRY=$dir/wine.reg "$native_tool" save "$key\\FromWindows" 1 1
"$wine_exec" regedit /S "$(win_path "$dir/wine.reg")"
expect "resaved natively, loaded under Wine" "1 1" "$("$wine_exec" "$win_tool" load "$key\\FromWindows" | tr -d '\r')"
