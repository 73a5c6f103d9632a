# The common start of the bench scripts, sourced by each: where the native build is, the work
# folder (the script's first argument, or a new one under /tmp), and a check that every tool and
# built program the script uses is there before anything long begins.
#   bench_start NAME "$@"               sets bin and work, and enters work
#   bench_need NAME PACKAGES TOOL...    each TOOL on the PATH, else name the Debian PACKAGES
#   bench_built NAME PROGRAM...         each PROGRAM in the native build
bench_start() {
  local name=$1
  bin=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/build/native/bin
  work=${2:-$(mktemp -d "/tmp/polflip-$name.XXXXXX")}
  mkdir -p "$work"
  cd "$work"
}

bench_need() {
  local name=$1 packages=$2 tool
  shift 2
  for tool; do
    command -v "$tool" >/dev/null || { echo "$name: $tool is missing (apt-get install $packages)" >&2; exit 1; }
  done
}

bench_built() {
  local name=$1 program
  shift
  for program; do
    [ -e "$bin/$program" ] || { echo "$name: $bin/$program is missing; build the native preset" >&2; exit 1; }
  done
}
