#!/usr/bin/env bash
# Whole commands side by side on 10-minute stereo 48 kHz WAV files of every lossless sample
# format the host keeps exactly (32-bit float, 16/24/32-bit PCM) and on 24-bit FLAC: cp, ffmpeg
# volume=-1, sox vol -1, a plain libsndfile read-all/negate/write-all program (float only) and
# polflip-host flipping both channels. Wall time from hyperfine (each output removed before each
# run, so every command writes a new file), peak memory from /usr/bin/time -v. Run by hand,
# not by the test command:
#   bash bench/whole_command.sh [WORK_FOLDER]          (RUNS=N runs per command, default 10;
#   FORMATS="f32 s24" to run some of: f32 s16 s24 s32 flac24)
# Needs a native build, ffmpeg, hyperfine, sox and time (apt-get install ffmpeg hyperfine sox time).
set -euo pipefail
source "$(dirname "$0")/start.sh"
bench_start bench "$@"
bench_need whole_command "ffmpeg hyperfine sox time python3" ffmpeg hyperfine sox /usr/bin/time python3
bench_built whole_command polflip-host sndfile_negate libPolflip.so

# name: file, ffmpeg's codec for it
declare -A file=([f32]=f32.wav [s16]=s16.wav [s24]=s24.wav [s32]=s32.wav [flac24]=s24.flac)
declare -A codec=([f32]=pcm_f32le [s16]=pcm_s16le [s24]=pcm_s24le [s32]=pcm_s32le [flac24]="flac -sample_fmt s32 -bits_per_raw_sample 24")
if [ ! -f f32.wav ]; then
  ffmpeg -v error -nostdin -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=600" \
    -f lavfi -i "anoisesrc=sample_rate=48000:duration=600:amplitude=0.3" \
    -filter_complex "[0][1]amerge=inputs=2" -c:a pcm_f32le f32.wav
fi
for name in s16 s24 s32; do
  [ -f "${file[$name]}" ] || ffmpeg -v error -nostdin -i f32.wav -c:a "${codec[$name]}" "${file[$name]}"
done
[ -f s24.flac ] || ffmpeg -v error -nostdin -i f32.wav -c:a ${codec[flac24]} s24.flac

summary=()
for name in ${FORMATS:-f32 s16 s24 s32 flac24}; do
  in=${file[$name]}
  out=out.${in##*.}
  ls -l "$in"
  names=(cp ffmpeg "sox vol -1")
  commands=(
    "cp $in $out"
    "ffmpeg -v error -nostdin -y -i $in -af volume=-1 -c:a ${codec[$name]} $out"
    "sox $in $out vol -1"
  )
  if [ "$name" = f32 ]; then names+=(sndfile_negate); commands+=("$bin/sndfile_negate $in $out"); fi
  names+=(polflip-host)
  commands+=("$bin/polflip-host process --quiet --left --right $in $out")

  args=()
  for i in "${!names[@]}"; do args+=(-n "${names[$i]}" "${commands[$i]}"); done
  hyperfine -N --warmup 1 --runs "${RUNS:-10}" --prepare "rm -f $out" --export-json "times-$name.json" "${args[@]}" >/dev/null

  last=$((${#names[@]} - 1))
  for i in "${!names[@]}"; do
    rm -f "$out"
    peak=$(/usr/bin/time -v sh -c "${commands[$i]} >/dev/null 2>&1" 2>&1 | awk -F: '/Maximum resident/ {print $2}')
    summary+=("$(python3 - "$name" "${names[$i]}" "$i" "$last" "$peak" <<'PY'
import json, sys
name, command, i, last, peak = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5])
r = json.load(open("times-%s.json" % name))["results"]
mean = r[i]["mean"]
host = r[last]["mean"]
print("| %s | %s | %.3f | %.2f | %.2f | %.1f |" % (name, command, mean, mean / r[0]["mean"], host / mean, peak / 1024))
PY
)")
  done
  rm -f "$out"
done
echo
echo "| file | command | mean s | x cp | polflip-host / this | peak MiB |"
echo "|---|---|---|---|---|---|"
printf '%s\n' "${summary[@]}"
