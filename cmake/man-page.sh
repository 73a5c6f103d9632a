#!/usr/bin/env bash
# polflip-host(1) from the program's own help: help2man reads `--help` and `--version`, and a
# COMMANDS section holds each command's `COMMAND --help` as printed. $1 the program, $2 the
# gzipped page to write.
set -euo pipefail
host=$1
out=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The command names: the entries of the "Commands:" block of the program's help.
mapfile -t commands < <("$host" --help | awk '/^Commands:/ {on = 1; next}
  on && /^$/ {exit}
  on && /^  [a-z]/ {name = substr($0, 3, 20); sub(/ +$/, "", name); print name}')
[ ${#commands[@]} -gt 0 ] || { echo "man-page: no commands in $host --help" >&2; exit 1; }

# roff: backslashes doubled, a line that starts with . or ' escaped.
roff() { sed -e 's/\\/\\\\/g' -e "s/^\([.']\)/\\\\\&\1/"; }
{
  echo "[COMMANDS]"
  for command in "${commands[@]}"; do
    echo ".SS \"$command\""
    echo ".nf"
    # shellcheck disable=SC2086  # a command of two words is two arguments
    "$host" $command --help | roff
    echo ".fi"
  done
} > "$work/include"

help2man --no-info --no-discard-stderr --section 1 --source "Polflip" \
  --name "flip the polarity of audio files through the Polflip plug-in" \
  --include "$work/include" --output "$work/polflip-host.1" "$host"
gzip -9n -c "$work/polflip-host.1" > "$out"
