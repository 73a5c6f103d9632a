#!/usr/bin/env bash
# jalv runs each plug-in as a JACK client on a JACK server of this test's own (dummy driver,
# no audio device), for a few seconds of cycles, and exits cleanly when its stdin closes.
# LV2_PATH must name the build tree's lv2 folder.
set -uo pipefail
for tool in jackd jalv jack_lsp; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed (scripts/setup.sh installs it)"; exit 1; }
done

export JACK_DEFAULT_SERVER="polflip-test-$$"
export JACK_NO_AUDIO_RESERVATION=1
log=$(mktemp -d)
jackd --no-realtime -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 256 >"$log/jackd.log" 2>&1 &
jackd_pid=$!
cleanup() {
  kill "$jackd_pid" 2>/dev/null
  wait "$jackd_pid" 2>/dev/null
  rm -rf "$log"
}
trap cleanup EXIT

for _ in $(seq 50); do jack_lsp >/dev/null 2>&1 && break; sleep 0.1; done
if ! jack_lsp >/dev/null 2>&1; then
  echo "the JACK server did not start:"; cat "$log/jackd.log"; exit 1
fi

status=0
for plugin in "urn:polflip:stereo flip_left=1 in_left in_right out_left out_right" "urn:polflip:mono flip=1 in out"; do
  read -r uri control ports <<<"$plugin"
  name="polflip-$$"
  # jalv reads commands from stdin and exits at its end: here after three seconds.
  (sleep 3) | timeout 30 jalv -x -n "$name" -c "$control" "$uri" >"$log/jalv.log" 2>&1 &
  jalv_pid=$!
  sleep 1.5
  listed=$(jack_lsp 2>/dev/null | grep "^$name:" | sed "s/^$name://" | sort | tr '\n' ' ')
  wait "$jalv_pid"; rc=$?
  expected=$(printf '%s\n' $ports | sort | tr '\n' ' ')
  if [ "$rc" -ne 0 ] || [ "$listed" != "$expected" ] || grep -qi "error\|fail" "$log/jalv.log"; then
    echo "jalv $uri: exit $rc, ports [$listed], expected [$expected]"; cat "$log/jalv.log"; status=1
  else
    echo "jalv $uri: ran as a JACK client with ports [$listed], exit 0"
  fi
done
kill -0 "$jackd_pid" 2>/dev/null || { echo "the JACK server died:"; cat "$log/jackd.log"; status=1; }
exit $status
