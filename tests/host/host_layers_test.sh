#!/usr/bin/env bash
# Fails on an include in tools/polflip-host that reaches across the host's layers: each folder
# may include its own headers and those of the folders listed for it below, nothing else.
set -uo pipefail
host=${1:?usage: host_layers_test.sh TOOLS/POLFLIP-HOST}
declare -A allowed=(
  [cli]=""
  [batch]="cli"
  [files]="cli"
  [plugin]="cli"
  [containers]="cli"
  [audio]="cli containers"
  [frames]=""
  [plot]="cli audio files"
  [detect]="cli audio plot batch plugin files"
  [process]="cli audio containers frames files plugin plot batch"
  [presets]="cli files plugin"
)
rooms=" ${!allowed[*]} "
bad=0
for room in "${!allowed[@]}"; do
  [ -d "$host/$room" ] || { echo "missing folder $room"; bad=1; continue; }
  while IFS=: read -r file line text; do
    target=$(sed -E 's/.*#include "([^/"]+)\/.*/\1/' <<<"$text")
    [ "$target" = "$room" ] && continue
    case "$rooms" in *" $target "*) ;; *) continue ;; esac
    case " ${allowed[$room]} " in
      *" $target "*) ;;
      *) echo "$file:$line: $room may not include $target: $text"; bad=1 ;;
    esac
  done < <(grep -Hn '#include "[^/"]*/' "$host/$room"/*.h "$host/$room"/*.cpp 2>/dev/null)
done
for file in "$host"/*.h "$host"/*.cpp; do
  [ -e "$file" ] || continue
  grep -Hn '#include "[^/"]*"' "$file" | grep -v '"commands.h"' && bad=1
done
[ "$bad" -eq 0 ] && echo "layers hold"
exit "$bad"
