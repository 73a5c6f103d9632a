#!/usr/bin/env bash
# What a start of polflip-host costs: --version, --help and info (which loads the commands'
# module and the plug-in), and a 1-second stereo float WAV flipped into a new file, beside
# /bin/true (a start that does nothing) and the floor of the same flip (bench/floor's wav_floor,
# whose output is the host's byte for byte). Each command runs BATCH times in a row (default 20)
# for one figure, the commands in turn, SETS sets (default 15), so that a drift of the machine's
# speed touches them alike; every output is a new file, removed between batches. Prints each
# command's median time per run with the lowest and highest set, the host's flip over the
# floor's pair by pair, and the load before and after. PERF_FLOOR=DIR adds the plain C floor of
# that folder (its floor.c, mode read), built here with cc. Run by hand, not by the test command:
#   bash bench/startup.sh [WORK_FOLDER]        (SETS=N, BATCH=N, PERF_FLOOR=DIR)
set -euo pipefail
source "$(dirname "$0")/start.sh"
bench_start startup "$@"
bench_need startup sox sox cmp
bench_built startup polflip-host polflip-host-commands.so libPolflip.so wav_floor
sets=${SETS:-15}
batch=${BATCH:-20}

[ -f one.wav ] || sox -n -r 48000 -c 2 -e floating-point -b 32 one.wav synth 1 pinknoise pinknoise vol 0.5
rm -f host-check.wav floor-check.wav
"$bin/polflip-host" process --left --right --quiet one.wav host-check.wav
"$bin/wav_floor" read one.wav floor-check.wav
cmp -s host-check.wav floor-check.wav || { echo "startup: the floor's output is not the host's" >&2; exit 1; }

# name | command; OUT is replaced by a new file name for each run.
all=("true|/bin/true"
     "polflip-host --version|$bin/polflip-host --version"
     "polflip-host --help|$bin/polflip-host --help"
     "polflip-host info|$bin/polflip-host info"
     "polflip-host process 1 s|$bin/polflip-host process --left --right --quiet one.wav OUT"
     "floor read 1 s|$bin/wav_floor read one.wav OUT")
floors=("floor read 1 s")
if [ -n "${PERF_FLOOR:-}" ]; then
  cc -O3 -march=native -pthread -o c-floor "$PERF_FLOOR/floor.c"
  ./c-floor read one.wav floor-check.wav.c
  cmp -s host-check.wav floor-check.wav.c || { echo "startup: $PERF_FLOOR/floor.c's output is not the host's" >&2; exit 1; }
  all+=("C floor read 1 s|./c-floor read one.wav OUT")
  floors+=("C floor read 1 s")
fi
declare -A times=()
median() { sort -g | awk '{a[NR]=$1} END{print (NR%2) ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2}'; }

echo "load before: $(uptime)"
for ((set = 0; set < sets; set++)); do
  for entry in "${all[@]}"; do
    name=${entry%%|*}
    read -r -a words <<< "${entry#*|}"
    start=$(date +%s%N)
    for ((run = 0; run < batch; run++)); do
      "${words[@]/#OUT/out-$run.wav}" >/dev/null
    done
    end=$(date +%s%N)
    rm -f out-*.wav
    times[$name]+="$(awk -v ns=$((end - start)) -v n="$batch" 'BEGIN {printf "%.3f", ns / n / 1e6}') "
  done
done
echo "load after:  $(uptime)"

printf '%-28s %10s %16s\n' command "median ms" "sets' range"
for entry in "${all[@]}"; do
  name=${entry%%|*}
  read -r -a list <<< "${times[$name]}"
  m=$(printf '%s\n' "${list[@]}" | median)
  lo=$(printf '%s\n' "${list[@]}" | sort -g | head -1)
  hi=$(printf '%s\n' "${list[@]}" | sort -g | tail -1)
  printf '%-28s %10s %16s\n' "$name" "$m" "$lo-$hi"
done
read -r -a host <<< "${times[polflip-host process 1 s]}"
for f in "${floors[@]}"; do
  read -r -a floor <<< "${times[$f]}"
  ratios=$(for ((i = 0; i < sets; i++)); do awk -v a="${host[$i]}" -v b="${floor[$i]}" 'BEGIN {printf "%.2f\n", a / b}'; done)
  echo "process 1 s / $f, set by set: median $(median <<< "$ratios"), $(sort -g <<< "$ratios" | head -1)-$(sort -g <<< "$ratios" | tail -1)"
done
rm -f host-check.wav floor-check.wav floor-check.wav.c
