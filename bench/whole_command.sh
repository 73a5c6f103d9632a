#!/usr/bin/env bash
# Whole commands side by side on a 10-minute stereo 48 kHz 32-bit float WAV (about 230 MB):
# cp, ffmpeg volume=-1, sox vol -1, a plain libsndfile read-all/negate/write-all program and
# polflip-host. Wall time from hyperfine (each output removed before each run, so every command
# writes a new file), peak memory from /usr/bin/time -v. Run by hand, not by the test command:
#   bash bench/whole_command.sh [WORK_FOLDER]
# Needs a native build, ffmpeg, hyperfine and sox (apt-get install hyperfine sox).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bin=$root/build/native/bin
work=${1:-$(mktemp -d /tmp/polflip-bench.XXXXXX)}
mkdir -p "$work"
cd "$work"

for tool in ffmpeg hyperfine sox /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "whole_command: $tool is missing (apt-get install ffmpeg hyperfine sox time)" >&2; exit 1; }
done
for program in polflip-host sndfile_negate libPolflip.so; do
  [ -e "$bin/$program" ] || { echo "whole_command: $bin/$program is missing; build the native preset" >&2; exit 1; }
done

if [ ! -f input.wav ]; then
  ffmpeg -v error -nostdin -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=600" \
    -f lavfi -i "anoisesrc=sample_rate=48000:duration=600:amplitude=0.3" \
    -filter_complex "[0][1]amerge=inputs=2" -c:a pcm_f32le input.wav
fi
ls -l input.wav

names=(cp ffmpeg "sox vol -1" sndfile_negate polflip-host)
commands=(
  "cp input.wav out.wav"
  "ffmpeg -v error -nostdin -y -i input.wav -af volume=-1 -c:a pcm_f32le out.wav"
  "sox input.wav out.wav vol -1"
  "$bin/sndfile_negate input.wav out.wav"
  "$bin/polflip-host process --quiet --left --right input.wav out.wav"
)

args=()
for i in "${!names[@]}"; do args+=(-n "${names[$i]}" "${commands[$i]}"); done
hyperfine --warmup 1 --runs "${RUNS:-10}" --prepare "rm -f out.wav" --export-json times.json "${args[@]}"

echo
printf '%-16s %10s %10s %12s\n' command "mean s" "x cp" "peak MiB"
cp_mean=$(python3 -c 'import json;print(json.load(open("times.json"))["results"][0]["mean"])')
for i in "${!names[@]}"; do
  rm -f out.wav
  peak=$(/usr/bin/time -v sh -c "${commands[$i]} >/dev/null" 2>&1 | awk -F: '/Maximum resident/ {print $2}')
  mean=$(python3 -c "import json;print(json.load(open('times.json'))['results'][$i]['mean'])")
  python3 -c "print('%-16s %10.3f %10.2f %12.1f' % ('${names[$i]}', $mean, $mean / $cp_mean, $peak / 1024))"
done
ffmpeg_mean=$(python3 -c 'import json;print(json.load(open("times.json"))["results"][1]["mean"])')
host_mean=$(python3 -c 'import json;print(json.load(open("times.json"))["results"][4]["mean"])')
python3 -c "print('polflip-host: %.2f x cp (goal <= 2.0), %.2f x ffmpeg (goal <= 0.5)' % ($host_mean / $cp_mean, $host_mean / $ffmpeg_mean))"
rm -f out.wav
