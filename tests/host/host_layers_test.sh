#!/usr/bin/env bash
# Fails on an include in tools/polflip-host that reaches across the host's layers, as the build
# declares them (host_layers.txt, made from tools/polflip-host/CMakeLists.txt): each folder may
# include its own headers and those of the folders it links, directly or through another;
# the files at the top include only commands.h of their own. Also fails when the table of
# docs/development.md says otherwise.
set -uo pipefail
host=${1:?usage: host_layers_test.sh TOOLS/POLFLIP-HOST HOST_LAYERS.TXT DEVELOPMENT.MD}
layers=${2:?}
doc=${3:?}
declare -A links=()
while IFS=: read -r folder linked; do
  [ -n "$folder" ] && links[$folder]="${links[$folder]:-} $linked"
done <"$layers"
# Every folder a folder reaches through its links, itself left out.
reach() {
  local -A seen=()
  local todo=($1) next
  while [ ${#todo[@]} -gt 0 ]; do
    next=${todo[0]}
    todo=("${todo[@]:1}")
    for linked in ${links[$next]:-}; do
      [ -n "${seen[$linked]:-}" ] && continue
      seen[$linked]=1
      todo+=("$linked")
    done
  done
  unset "seen[$1]"
  echo "${!seen[@]}" | tr ' ' '\n' | sort | tr '\n' ' ' | sed 's/ $//'
}
declare -A allowed=()
for folder in "${!links[@]}"; do allowed[$folder]=$(reach "$folder"); done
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
# The table's rows "| `FOLDER/` | owns | may use |" against what the build declares.
for room in "${!allowed[@]}"; do
  row=$(grep -E "^\| \`$room/\` \|" "$doc") || { echo "$doc: no row for $room/"; bad=1; continue; }
  said=$(awk -F'|' '{print $4}' <<<"$row" | tr ' ' '\n' | grep -v '^$' | grep -v '^nothing$' | sort | tr '\n' ' ' | sed 's/ $//')
  [ "$said" = "${allowed[$room]}" ] || { echo "$doc: $room/ may use \"${allowed[$room]}\", the table says \"$said\""; bad=1; }
done
[ "$bad" -eq 0 ] && echo "layers hold"
exit "$bad"
