#!/usr/bin/env bash
# Every test: installs what is missing, builds native, native-asan, native-tsan, win32 and
# native-fuzz, runs their suites (native-tsan only the suites about threads; win32 under Wine, in
# a fresh prefix, inside one virtual X display; native-fuzz a short run of each fuzzer) and ends
# with one line "N passed, N failed" over all of them.
set -uo pipefail
cd "$(dirname "$0")/.."
root=$PWD
# Compiler jobs (scripts/build.sh) and tests at once; POLFLIP_JOBS caps both.
jobs=${POLFLIP_JOBS:-$(nproc)}
bash scripts/setup.sh || exit 1

passed=0
failed=0
tally() {  # reads ctest's summary line from $1
  local line total bad
  line=$(grep -E '[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$1" | tail -n 1)
  if [ -z "$line" ]; then failed=$((failed + 1)); return; fi
  bad=$(echo "$line" | sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/')
  total=$(echo "$line" | sed -E 's/.* failed out of ([0-9]+).*/\1/')
  passed=$((passed + total - bad))
  failed=$((failed + bad))
}

for preset in native native-asan native-tsan win32 native-fuzz; do
  echo "== build $preset"
  if ! bash scripts/build.sh "$preset" > "build-$preset.log" 2>&1; then
    tail -n 40 "build-$preset.log"
    echo "build of $preset failed"
    failed=$((failed + 1))
    continue
  fi
  rm -f "build-$preset.log"
done

log=$(mktemp)
for preset in native native-asan native-tsan native-fuzz; do
  [ -f "build/$preset/CTestTestfile.cmake" ] || continue
  echo "== test $preset"
  ctest --preset "$preset" -j "$jobs" 2>&1 | tee "$log"
  tally "$log"
done

if [ -f build/win32/CTestTestfile.cmake ]; then
  echo "== test win32 (Wine)"
  export WINEPREFIX
  WINEPREFIX=$(mktemp -d /tmp/polflip-wine.XXXXXX)
  xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
    "$1/scripts/wine-prefix.sh" "$WINEPREFIX" &&
    ctest --preset win32 -j "$2"; rc=$?; wineserver -w; exit $rc' _ "$root" "$jobs" 2>&1 | tee "$log"
  tally "$log"
  rm -rf "$WINEPREFIX"
fi
rm -f "$log"

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
