#!/usr/bin/env bash
# scripts/test.sh runs as many tests at once as POLFLIP_JOBS says, and one per core without it:
# the script itself, in a scratch tree whose setup, build and ctest only record what they were
# asked. $1 the source folder.
set -euo pipefail
source_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/tree/scripts" "$work/bin"
cp "$source_dir/scripts/test.sh" "$work/tree/scripts/"
printf '#!/bin/sh\nexit 0\n' > "$work/tree/scripts/setup.sh"
printf '#!/bin/sh\nexit 0\n' > "$work/tree/scripts/build.sh"
for preset in native native-asan; do
  mkdir -p "$work/tree/build/$preset"
  touch "$work/tree/build/$preset/CTestTestfile.cmake"
done
cat > "$work/bin/ctest" <<'STUB'
#!/bin/sh
echo "$*" >> "$CTEST_CALLS"
echo "100% tests passed, 0 tests failed out of 1"
STUB
chmod +x "$work/bin/ctest"
run() {  # POLFLIP_JOBS value (empty: unset); prints the -j of each ctest call
  : > "$work/calls"
  if [ -n "$1" ]; then
    env POLFLIP_JOBS="$1" CTEST_CALLS="$work/calls" PATH="$work/bin:$PATH" bash "$work/tree/scripts/test.sh" >/dev/null
  else
    env -u POLFLIP_JOBS CTEST_CALLS="$work/calls" PATH="$work/bin:$PATH" bash "$work/tree/scripts/test.sh" >/dev/null
  fi
  sed -E 's/.*-j ([0-9]+).*/\1/' "$work/calls" | sort -u | tr '\n' ' '
}
got=$(run 3)
[ "$got" = "3 " ] || { echo "POLFLIP_JOBS=3: ctest -j $got"; exit 1; }
got=$(run "")
[ "$got" = "$(nproc) " ] || { echo "POLFLIP_JOBS unset: ctest -j $got, not $(nproc)"; exit 1; }
echo "ctest -j follows POLFLIP_JOBS"
