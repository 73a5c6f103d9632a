#!/usr/bin/env bash
# This build's polflip-host beside an outside set of floor programs for the same job (a folder
# whose run.sh builds and times them interleaved with the host, cp, sox and ffmpeg), on a disk
# folder and on /dev/shm, with the machine's load before and after each set; the median and the
# spread of RUNS runs of each. Run by hand:
#   PERF_FLOOR=/path/to/floors bash bench/perf_floor.sh [DISK_FOLDER]   (RUNS=N, default 7)
# The inputs (10-minute stereo 48 kHz float WAV, 24-bit WAV, 16-bit FLAC) are made with sox in
# the disk folder and copied to /dev/shm for the second set; both copies are removed at the end.
set -euo pipefail
source "$(dirname "$0")/start.sh"
bench_start perf_floor "$@"
[ -f "${PERF_FLOOR:-}/run.sh" ] || { echo "perf_floor: set PERF_FLOOR to the floors' folder" >&2; exit 1; }
bench_need perf_floor "sox ffmpeg time" sox ffmpeg ffprobe /usr/bin/time cmp cc
bench_built perf_floor polflip-host libPolflip.so
runs=${RUNS:-7}
[ -f f32.wav ] || sox -n -r 48000 -c 2 -e floating-point -b 32 f32.wav synth 600 pinknoise pinknoise vol 0.5
[ -f s24.wav ] || sox f32.wav -b 24 s24.wav
[ -f s16.flac ] || sox f32.wav -b 16 s16.flac
shm=$(mktemp -d /dev/shm/polflip-perf-floor.XXXXXX)
trap 'rm -rf "$shm"' EXIT
cp f32.wav s24.wav s16.flac "$shm/"
echo "== on disk: $work"
HOST=$bin/polflip-host bash "$PERF_FLOOR/run.sh" -n "$runs" f32.wav s24.wav s16.flac
echo "== on /dev/shm"
(cd "$shm" && HOST=$bin/polflip-host bash "$PERF_FLOOR/run.sh" -n "$runs" f32.wav s24.wav s16.flac)
