#!/usr/bin/env bash
# Many files at once: 200 one-minute stereo 48 kHz files, 32-bit float and then 24-bit PCM,
# flipped by polflip-host -j 1, by polflip-host -j <all cores>, by the floor (bench/floor's
# wav_floor, one process a file) and by sox, both run through xargs -P <all cores>. Wall time,
# CPU time, context switches (voluntary, summed over the processes) and peak memory (the largest
# process: for polflip-host the whole program with its threads) from /usr/bin/time -v. The load
# is printed before and after. Run by hand, not by the test command:
#   bash bench/batch.sh [WORK_FOLDER]            (FILES=N files per set, default 200)
# Needs a native build, ffmpeg, sox and time. Takes about 8 GB of disk in WORK_FOLDER.
set -euo pipefail
source "$(dirname "$0")/start.sh"
bench_start batch "$@"
count=${FILES:-200}
cores=$(nproc)
bench_need batch "ffmpeg sox time" ffmpeg sox /usr/bin/time
bench_built batch polflip-host wav_floor
echo "load before: $(uptime)"

rows=()
for set in f32 s24; do
  if [ ! -d "in-$set" ] || [ "$(ls "in-$set" | wc -l)" -ne "$count" ]; then
    rm -rf "in-$set" && mkdir "in-$set"
    codec=pcm_f32le; [ $set = s24 ] && codec=pcm_s24le
    ffmpeg -v error -nostdin -f lavfi -i "anoisesrc=sample_rate=48000:duration=60:amplitude=0.3" \
      -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=60" \
      -filter_complex "[0][1]amerge=inputs=2" -c:a $codec "in-$set/take-0001.wav"
    for i in $(seq 2 "$count"); do cp "in-$set/take-0001.wav" "in-$set/take-$(printf %04d "$i").wav"; done
  fi
  size=$(du -sm "in-$set" | cut -f1)
  run() {  # name, command
    rm -rf out && mkdir out && sync
    /usr/bin/time -v -o time.txt sh -c "$2 >/dev/null 2>&1" || echo "batch: $1 failed" >&2
    local wall cpu switches peak
    wall=$(awk -F': ' '/Elapsed \(wall clock\)/ {print $2}' time.txt)
    cpu=$(awk -F': ' '/User time/ {u=$2} /System time/ {s=$2} END {printf "%.2f", u + s}' time.txt)
    switches=$(awk -F': ' '/Voluntary context switches/ {print $2}' time.txt)
    peak=$(awk -F': ' '/Maximum resident/ {printf "%.1f", $2 / 1024}' time.txt)
    rows+=("| $set ($count files, $size MB) | $1 | $wall | $cpu | $switches | $peak |")
  }
  run "polflip-host -j 1" "$bin/polflip-host process --quiet --left --right -j 1 --output-dir out in-$set"
  run "polflip-host -j $cores" "$bin/polflip-host process --quiet --left --right -j $cores --output-dir out in-$set"
  run "xargs -P $cores wav_floor read" "ls in-$set | xargs -P $cores -I{} $bin/wav_floor read in-$set/{} out/{}"
  run "xargs -P $cores sox vol -1" "ls in-$set | xargs -P $cores -I{} sox in-$set/{} out/{} vol -1"
  rm -rf out
done
echo "load after:  $(uptime)"
echo
echo "| files | command | wall (m:ss) | CPU s | voluntary context switches | peak MiB (largest process) |"
echo "|---|---|---|---|---|---|"
printf '%s\n' "${rows[@]}"
