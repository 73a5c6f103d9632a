#!/usr/bin/env bash
# detect on a 3-hour stereo 48 kHz 32-bit float WAV (about 4.1 GB, RF64), beside what it takes
# only to read the file: cat, sox reading it to nothing, and ffmpeg decoding it to nothing. The
# file is read once first, so every command reads it from the page cache (the hardest case for
# the analysis: no disk time to hide behind). Wall time and peak memory from /usr/bin/time.
# Run by hand, not by the test command:
#   bash bench/detect_long_file.sh [WORK_FOLDER]
# Needs a native build, ffmpeg and sox. RUNS (default 3) runs of each; the best is shown.
set -euo pipefail
source "$(dirname "$0")/start.sh"
bench_start detect-bench "$@"
bench_need detect_long_file "ffmpeg sox time" ffmpeg sox /usr/bin/time
bench_built detect_long_file polflip-host
host=$bin/polflip-host

# Noise on the left, the right channel inverted and 7 frames late.
if [ ! -f three-hours.wav ]; then
  ffmpeg -v error -nostdin -f lavfi -i "anoisesrc=sample_rate=48000:duration=10800:amplitude=0.3" \
    -af "pan=stereo|c0=c0|c1=-1*c0,adelay=0S|7S" -c:a pcm_f32le -rf64 auto three-hours.wav
fi
ls -l three-hours.wav
cat three-hours.wav > /dev/null

names=(cat "sox to nothing" "ffmpeg to nothing" "polflip-host detect")
commands=(
  "cat three-hours.wav"
  "sox three-hours.wav -t null -"
  "ffmpeg -v error -nostdin -i three-hours.wav -f null -"
  "$host detect three-hours.wav"
)
printf '| %-22s | %10s | %14s |\n' command "wall (s)" "peak memory"
printf '|%s|%s|%s|\n' "------------------------" "------------" "----------------"
for i in "${!names[@]}"; do
  best=""
  memory=""
  for _ in $(seq "${RUNS:-3}"); do
    # detect exits 3 for the inverted channel: a verdict, not a failure.
    /usr/bin/time -f "%e %M" -o time.txt bash -c "${commands[$i]} > /dev/null 2>&1" || true
    read -r wall kib < <(tail -n 1 time.txt)
    if [ -z "$best" ] || awk "BEGIN{exit !($wall < $best)}"; then best=$wall; memory=$kib; fi
  done
  printf '| %-22s | %10s | %11s KiB |\n' "${names[$i]}" "$best" "$memory"
done
"$host" detect three-hours.wav | grep verdict || true
