#!/usr/bin/env bash
# ProcessStream's throughput in both builds, beside the machine's limit for the same work; then
# the LV2 and LADSPA plug-ins' run() per block beside the plain loop (native only), with the
# table docs/performance.md shows.
# The win32 benchmark needs Google Benchmark's sources, which Debian ships as a source package:
# this fetches them with apt-get source into build/third-party (adding a deb-src entry if none).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
src=build/third-party/benchmark
if [ ! -f "$src/CMakeLists.txt" ]; then
  if ! apt-get source --download-only -q --print-uris benchmark >/dev/null 2>&1; then
    cat > /etc/apt/sources.list.d/polflip-deb-src.sources <<'SRC'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
    apt-get update -q
  fi
  mkdir -p build/third-party
  (cd build/third-party && apt-get source --download-only -q benchmark >/dev/null)
  rm -rf "$src" && mkdir -p "$src"
  tar -xzf build/third-party/benchmark_*.orig.tar.gz -C "$src" --strip-components=1
fi
cmake --preset native >/dev/null && cmake --build --preset native --target process_stream_bench plugin_run_bench
cmake --preset win32 -DPOLFLIP_BENCHMARK_SOURCE_DIR="$PWD/$src" >/dev/null
cmake --build --preset win32 --target process_stream_bench

echo "== native"
build/native/bin/process_stream_bench "$@"
echo "== native plug-ins' run()"
json=$(mktemp /tmp/polflip-plugin-run.XXXXXX.json)
build/native/bin/plugin_run_bench --benchmark_repetitions=9 --benchmark_min_time=0.05 \
  --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true \
  --benchmark_out="$json" --benchmark_out_format=json
for skew in 0 16; do
  echo "buffers $skew bytes past a 64-byte boundary:"
  python3 bench/plugin_run_table.py "$json" "$skew"
done
rm -f "$json"
echo "== win32 under Wine"
export WINEPREFIX
WINEPREFIX=$(mktemp -d /tmp/polflip-bench-wine.XXXXXX)
scripts/wine-prefix.sh "$WINEPREFIX"
(cd build/win32/bin && ../../../scripts/wine-exec.sh process_stream_bench.exe "$@")
wineserver -w
rm -rf "$WINEPREFIX"
