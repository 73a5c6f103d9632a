#!/usr/bin/env bash
# polflip-host beside the floors of its whole job (bench/floor: the least code that reads the
# file, flips both channels and writes a file byte-identical to the host's), cp, sox and ffmpeg,
# on 10-minute stereo 48 kHz files: 32-bit float WAV, 24-bit WAV, 16-bit FLAC (LONG=1 adds a
# 3-hour float WAV, about 4 GB, removed at the end). The commands run in turn, run after run
# (host, floors, cp, sox, ffmpeg, host, ...), so that a drift of the machine's speed touches them
# alike; each output is removed before each run. "+sync" floors flush their file to disk before
# the rename, as the host does when its output replaces a file; the others leave the flush to the
# kernel, as the host does with a new output. Prints the median wall time of RUNS runs (default
# 7), each command's peak memory, whether a floor's output is the host's byte for byte, and the
# table of docs/performance.md. Run by hand, not by the test command, on a local disk (the work
# folder), and again with /dev/shm as the work folder to see the same without the disk:
#   bash bench/floor_compare.sh [WORK_FOLDER]        (RUNS=N, LONG=1, FILES="a.wav b.flac" to time those)
set -euo pipefail
source "$(dirname "$0")/start.sh"
bench_start floor_compare "$@"
bench_need floor_compare "sox ffmpeg time" sox ffmpeg ffprobe /usr/bin/time cmp
bench_built floor_compare polflip-host libPolflip.so wav_floor flac_floor
runs=${RUNS:-7}

make_inputs() {
  [ -f f32.wav ] || sox -n -r 48000 -c 2 -e floating-point -b 32 f32.wav synth 600 pinknoise pinknoise vol 0.5
  [ -f s24.wav ] || sox f32.wav -b 24 s24.wav
  # Without comments: the host keeps an input's comments, the floor writes none.
  [ -f s16.flac ] || ffmpeg -v error -nostdin -i f32.wav -map_metadata -1 -fflags +bitexact -flags:a +bitexact \
    -c:a flac -sample_fmt s16 s16.flac
  if [ -n "${LONG:-}" ] && [ ! -f long.wav ]; then
    sox -n -r 48000 -c 2 -e floating-point -b 32 long.wav synth 10800 pinknoise pinknoise vol 0.5
  fi
}

now() { date +%s.%N; }
median() { sort -g | awk '{a[NR]=$1} END{print (NR%2) ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2}'; }

if [ -n "${FILES:-}" ]; then read -r -a inputs <<< "$FILES"; else make_inputs; inputs=(f32.wav s24.wav s16.flac); [ -n "${LONG:-}" ] && inputs+=(long.wav); fi
table=()
for in in "${inputs[@]}"; do
  ext=${in##*.}
  out=floor-out.$ext
  codec=$(ffprobe -v error -select_streams a:0 -show_entries stream=codec_name -of default=nw=1:nk=1 "$in")
  # name | kind | command; kinds: host, floor (its output must be the host's), tool
  all=("polflip-host|host|$bin/polflip-host process --left --right --quiet -y $in $out")
  # The same host with its reading and writing threads in line (the shape before a plain file's
  # threads each read, flipped and wrote chunks of their own): before and after in the same runs.
  [ "$ext" = flac ] || all+=("host, threads in line|tool|env POLFLIP_PIPELINE=1 $bin/polflip-host process --left --right --quiet -y $in $out")
  if [ "$codec" = flac ]; then
    all+=("libFLAC|floor|$bin/flac_floor $in $out" "libFLAC, 2 threads|floor|$bin/flac_floor pipe $in $out"
          "libFLAC, 2 thr.+sync|floor|env SYNC=1 $bin/flac_floor pipe $in $out")
    ffcodec="flac -sample_fmt s16"
  else
    all+=("read/write|floor|$bin/wav_floor read $in $out" "writer thread|floor|$bin/wav_floor thr $in $out"
          "4 threads|floor|$bin/wav_floor par $in $out" "2 threads|floor|env THREADS=2 $bin/wav_floor par $in $out"
          "writer thread+sync|floor|env SYNC=1 $bin/wav_floor thr $in $out"
          "4 threads+sync|floor|env SYNC=1 $bin/wav_floor par $in $out")
    ffcodec=$codec
  fi
  all+=("cp|tool|cp $in $out" "sox|tool|sox $in $out remix 1v-1 2v-1"
        "ffmpeg|tool|ffmpeg -v error -nostdin -y -i $in -af pan=stereo|c0=-1*c0|c1=-1*c1 -c:a $ffcodec $out")
  names=() kinds=() cmds=()
  for e in "${all[@]}"; do n=${e%%|*} r=${e#*|}; names+=("$n") kinds+=("${r%%|*}") cmds+=("${r#*|}"); done
  # The pan filter holds '|': it is put back as one word after the split.
  exec1() { local i=$1; shift; local a=(${cmds[$i]//pan=stereo|c0=-1\*c0|c1=-1\*c1/PAN}); "$@" "${a[@]/#PAN/pan=stereo|c0=-1*c0|c1=-1*c1}"; }
  run() { rm -f "$out"; local t0 t1; t0=$(now); exec1 "$1" > /dev/null || echo "$in: ${names[$1]} failed" >&2; t1=$(now); awk -v a="$t0" -v b="$t1" 'BEGIN{printf "%.6f\n", b - a}'; }
  echo "load before: $(uptime)"
  declare -A same=() times=()
  for i in "${!names[@]}"; do  # warm-up; each floor's output against the host's
    run "$i" > /dev/null
    if [ "$i" -eq 0 ]; then cp "$out" host-out.$ext; same[$i]=-;
    elif [ "${kinds[$i]}" != floor ]; then same[$i]=-;
    elif cmp -s host-out.$ext "$out"; then same[$i]=same; else same[$i]=DIFFERS; fi
  done
  rm -f host-out.$ext
  for r in $(seq "$runs"); do for i in "${!names[@]}"; do times[$i]+="$(run "$i") "; done; done
  echo "load after:  $(uptime)"
  echo "$in ($(stat -c %s "$in") bytes, $codec), median of $runs runs"
  printf '%-20s %-6s %9s %12s %10s  %s\n' command kind "wall s" "host / this" "peak MiB" "output = host's"
  declare -A med=() peak=()
  for i in "${!names[@]}"; do
    med[$i]=$(tr ' ' '\n' <<< "${times[$i]}" | grep . | median)
    rm -f "$out"
    peak[$i]=$(exec1 "$i" /usr/bin/time -f '%M' -o rss.txt >/dev/null 2>&1; awk '{printf "%.1f", $1 / 1024}' rss.txt)
    awk -v n="${names[$i]}" -v k="${kinds[$i]}" -v m="${med[$i]}" -v h="${med[0]}" -v p="${peak[$i]}" -v s="${same[$i]}" \
      'BEGIN{printf "%-20s %-6s %9.3f %12.2f %10s  %s\n", n, k, m, h / m, p, s}'
  done
  best= bestsync=
  for i in "${!names[@]}"; do
    [ "${kinds[$i]}" = floor ] && [ "${same[$i]}" = same ] || continue
    if [ -z "$best" ] || awk -v a="${med[$i]}" -v b="${med[$best]}" 'BEGIN{exit !(a < b)}'; then best=$i; fi
    case ${names[$i]} in *+sync) [ -z "$bestsync" ] || awk -v a="${med[$i]}" -v b="${med[$bestsync]}" 'BEGIN{exit !(a < b)}' && bestsync=$i ;; esac
  done
  tool() { local i; for i in "${!names[@]}"; do [ "${names[$i]}" = "$1" ] && { printf '%.3f' "${med[$i]}"; return; }; done; echo -; }
  if [ -n "$best" ]; then
    floorcell=$(awk -v m="${med[$best]}" -v n="${names[$best]}" 'BEGIN{printf "%.3f s (%s)", m, n}')
    ratio=$(awk -v h="${med[0]}" -v m="${med[$best]}" 'BEGIN{printf "%.2f", h / m}')
  else floorcell="none equal to the host's" ratio=-; fi
  if [ -n "$bestsync" ]; then
    synccell=$(awk -v m="${med[$bestsync]}" -v n="${names[$bestsync]}" 'BEGIN{printf "%.3f s (%s)", m, n}')
    syncratio=$(awk -v h="${med[0]}" -v m="${med[$bestsync]}" 'BEGIN{printf "%.2f", h / m}')
  else synccell=- syncratio=-; fi
  ffratio=$(awk -v h="${med[0]}" -v f="$(tool ffmpeg)" 'BEGIN{printf "%.2f", h / f}')
  table+=("| $in, $codec | $(printf '%.3f' "${med[0]}") s | $floorcell | $ratio | $synccell | $syncratio | $(tool cp) | $(tool sox) | $(tool ffmpeg) | $ffratio | ${peak[0]} |")
  rm -f "$out" rss.txt
  unset same times med peak
  echo
done
[ -n "${LONG:-}" ] && [ -z "${FILES:-}" ] && rm -f long.wav
echo "| file | polflip-host | best floor | host / floor | best +sync floor | host / +sync floor | cp | sox | ffmpeg | host / ffmpeg | host peak MiB |"
echo "|---|---|---|---|---|---|---|---|---|---|---|"
printf '%s\n' "${table[@]}"
