#!/usr/bin/env bash
# Many files at once: 200 one-minute stereo 48 kHz files of each set (32-bit float, 24-bit and
# 16-bit PCM WAV, 16-bit FLAC), flipped by polflip-host -j 1, by polflip-host -j <all cores>, by
# the floor (bench/floor's wav_floor, or flac_floor for FLAC, one process a file) and by sox,
# both run through xargs -P <all cores>. Wall time, CPU time, context switches (voluntary,
# summed over the processes) and peak memory (the largest process: for polflip-host the whole
# program with its threads) from /usr/bin/time -v. The commands take turns, ROUNDS times over
# (default 3), so that a change of the machine's load touches them alike; each cell gives the
# lowest and highest of the rounds. The load is printed before and after. Run by hand, not by
# the test command:
#   bash bench/batch.sh [WORK_FOLDER]     (FILES=N files per set, default 200; SETS="s16 flac16";
#                                          ROUNDS=N; JOB1=0 leaves out the -j 1 runs)
# Needs a native build, ffmpeg, sox and time. Takes about 11 GB of WORK_FOLDER for all sets.
set -euo pipefail
source "$(dirname "$0")/start.sh"
bench_start batch "$@"
count=${FILES:-200}
cores=$(nproc)
bench_need batch "ffmpeg sox time" ffmpeg sox /usr/bin/time
bench_built batch polflip-host wav_floor flac_floor
echo "load before: $(uptime)"

declare -A codec=([f32]=pcm_f32le [s24]=pcm_s24le [s16]=pcm_s16le [flac16]="flac -sample_fmt s16")
declare -A ext=([f32]=wav [s24]=wav [s16]=wav [flac16]=flac)
sets=${SETS:-f32 s24 s16 flac16}
for set in $sets; do
  if [ ! -d "in-$set" ] || [ "$(ls "in-$set" | wc -l)" -ne "$count" ]; then
    rm -rf "in-$set" && mkdir "in-$set"
    first="in-$set/take-0001.${ext[$set]}"
    ffmpeg -v error -nostdin -f lavfi -i "anoisesrc=sample_rate=48000:duration=60:amplitude=0.3" \
      -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=60" \
      -filter_complex "[0][1]amerge=inputs=2" -c:a ${codec[$set]} "$first"
    for i in $(seq 2 "$count"); do cp "$first" "in-$set/take-$(printf %04d "$i").${ext[$set]}"; done
  fi
done

declare -A walls=() cpus=() switches=() peaks=()
order=()
run() {  # set, name, command
  local key="$1|$2"
  [ -n "${walls[$key]+x}" ] || order+=("$key")
  rm -rf out && mkdir out && sync
  /usr/bin/time -v -o time.txt sh -c "$3 >/dev/null 2>&1" || echo "batch: $2 failed" >&2
  walls[$key]+="$(awk -F': ' '/Elapsed \(wall clock\)/ {n = split($2, t, ":"); print t[n] + 60 * t[n - 1]}' time.txt) "
  cpus[$key]+="$(awk -F': ' '/User time/ {u=$2} /System time/ {s=$2} END {printf "%.2f", u + s}' time.txt) "
  switches[$key]+="$(awk -F': ' '/Voluntary context switches/ {print $2}' time.txt) "
  peaks[$key]+="$(awk -F': ' '/Maximum resident/ {printf "%.1f", $2 / 1024}' time.txt) "
}
for round in $(seq "${ROUNDS:-3}"); do
  for set in $sets; do
    floor="wav_floor read"; [ "$set" = flac16 ] && floor="flac_floor"
    [ "${JOB1:-1}" = 0 ] || run $set "polflip-host -j 1" "$bin/polflip-host process --quiet --left --right -j 1 --output-dir out in-$set"
    run $set "polflip-host -j $cores" "$bin/polflip-host process --quiet --left --right -j $cores --output-dir out in-$set"
    run $set "xargs -P $cores $floor" "ls in-$set | xargs -P $cores -I{} $bin/$floor in-$set/{} out/{}"
    run $set "xargs -P $cores sox vol -1" "ls in-$set | xargs -P $cores -I{} sox in-$set/{} out/{} vol -1"
  done
done
rm -rf out
echo "load after:  $(uptime)"
echo
span() { tr ' ' '\n' | grep . | sort -g | awk 'NR==1 {lo=$1} {hi=$1} END {print (lo == hi) ? lo : lo "-" hi}'; }
echo "| files | command | wall s | CPU s | voluntary context switches | peak MiB (largest process) |"
echo "|---|---|---|---|---|---|"
for key in "${order[@]}"; do
  set=${key%%|*}
  echo "| $set ($count files, $(du -sm "in-$set" | cut -f1) MB) | ${key#*|} | $(span <<< "${walls[$key]}") | $(span <<< "${cpus[$key]}") | $(span <<< "${switches[$key]}") | $(span <<< "${peaks[$key]}") |"
done
