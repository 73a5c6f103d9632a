#!/usr/bin/env bash
# The Debian package as a user gets it: built with cpack, checked by lintian, installed with
# dpkg, the plug-ins found where hosts look by default, the installed host run on a file and
# its manual page found; then removed. $1 the build folder. Skips (exit 77) when not root or
# without dpkg, and when a polflip package is installed already (it is not ours to replace).
set -euo pipefail
build=$1
skip() { echo "skipped: $*"; exit 77; }
fail() { echo "FAIL: $*"; exit 1; }
[ "$(id -u)" -eq 0 ] || skip "installing a package needs root"
command -v dpkg >/dev/null || skip "dpkg is missing"
if dpkg-query -W -f='${Status}' polflip 2>/dev/null | grep -q 'ok installed'; then
  skip "a polflip package is installed on this machine already"
fi

# Installed for this test alone where the system allows it: in a mount namespace of its own,
# /usr, /var and /etc are overlays whose changes vanish with it, so that other test runs on the
# machine never see the package come and go. Else on the system itself, one such test at a time.
if [ -z "${POLFLIP_PACKAGE_NAMESPACE:-}" ] && unshare --mount --propagation private true 2>/dev/null; then
  exec env POLFLIP_PACKAGE_NAMESPACE=1 unshare --mount --propagation private "$0" "$@"
fi
work=$(mktemp -d)
installed=0
overlays=()
cleanup() {
  if [ "$installed" -eq 1 ]; then dpkg --purge polflip >/dev/null || true; fi
  cd /
  for dir in "${overlays[@]}"; do umount "$dir" 2>/dev/null || umount -l "$dir" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
private=0
if [ -n "${POLFLIP_PACKAGE_NAMESPACE:-}" ]; then
  private=1
  for dir in /usr /var /etc; do
    mkdir -p "$work/overlay$dir/upper" "$work/overlay$dir/work"
    if mount -t overlay overlay -o "lowerdir=$dir,upperdir=$work/overlay$dir/upper,workdir=$work/overlay$dir/work" "$dir" 2>/dev/null; then
      overlays+=("$dir")
    else
      private=0
    fi
  done
fi
if [ "$private" -eq 0 ]; then
  for dir in "${overlays[@]}"; do umount "$dir"; done
  overlays=()
  exec 9>/tmp/polflip-package-test.lock
  flock 9
fi

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; exit 1; }
deb=$(ls "$work"/polflip_*.deb)

if command -v lintian >/dev/null; then
  lintian --fail-on error --allow-root "$deb" || fail "lintian reports errors"
else
  fail "lintian is missing (scripts/setup.sh installs it)"
fi

# A minimal image may keep dpkg from unpacking manual pages; this one is asked for.
installed=1
dpkg --path-include='/usr/share/man/man1/polflip-host.1.gz' -i "$deb" >/dev/null

# The hosts' own default paths: nothing of the build tree, no *_PATH variable.
unset LV2_PATH LADSPA_PATH LADSPA_RDF_PATH
cd "$work"
lv2ls | grep -qx 'urn:polflip:stereo' || fail "lv2ls does not list urn:polflip:stereo"
lv2ls | grep -qx 'urn:polflip:mono' || fail "lv2ls does not list urn:polflip:mono"
# Read whole first: grep -q ends at its match, and the rest of a long listing would then meet a
# closed pipe, which pipefail counts as a failure.
info=$(lv2info urn:polflip:stereo)
grep -q '/usr/lib/lv2/Polflip.lv2/' <<<"$info" || fail "lv2info does not find the bundle in /usr/lib/lv2"
# Debian's analyseplugin searches no folder when LADSPA_PATH is unset; it takes the file by
# path, and ffmpeg below finds it by name in its default folders.
labels=$(analyseplugin /usr/lib/ladspa/polflip.so | grep -c 'Plugin Label' || true)
[ "$labels" -eq 2 ] || fail "analyseplugin /usr/lib/ladspa/polflip.so finds $labels plug-ins, not 2"
[ -f /usr/share/ladspa/rdf/polflip.rdf ] || fail "no LADSPA RDF in /usr/share/ladspa/rdf"
[ -f /usr/share/doc/polflip/copyright ] || fail "no copyright file"

# The installed host, found on PATH, flips a file with the library it was installed with.
host=$(command -v polflip-host)
[ "$host" = /usr/bin/polflip-host ] || fail "polflip-host on PATH is $host"
/usr/bin/polflip-host info | grep -q '/usr/lib/polflip/libPolflip.so' || fail "the host does not load /usr/lib/polflip/libPolflip.so"
# Its commands come from the module beside it, which the version alone does not load; the
# package depends on what the module links (dpkg-shlibdeps read it).
[ -f /usr/lib/polflip/polflip-host-commands.so ] || fail "no /usr/lib/polflip/polflip-host-commands.so"
loaded=$(LD_DEBUG=files /usr/bin/polflip-host --version 2>&1 >/dev/null)
grep -q 'file=libc.so' <<<"$loaded" || fail "LD_DEBUG=files reports nothing: $loaded"
! grep -qE 'polflip-host-commands|libsndfile' <<<"$loaded" || fail "polflip-host --version loads its commands"
loaded=$(LD_DEBUG=files /usr/bin/polflip-host info 2>&1 >/dev/null)
grep -q 'file=/usr/lib/polflip/polflip-host-commands.so' <<<"$loaded" || fail "info does not load the installed module"
dpkg-deb -f "$deb" Depends | grep -q 'libsndfile1' || fail "the package does not depend on libsndfile1"
ffmpeg -v error -f lavfi -i 'sine=frequency=440:duration=0.5' -ac 2 -c:a pcm_f32le "$work/in.wav"
# The right channel is the left's negation when their sum is silent, as ffmpeg reads it
# (volumedetect's floor is -91 dB); the input's is not.
sum_peak() {
  ffmpeg -nostats -i "$1" -af 'pan=mono|c0=c0+c1,volumedetect' -f null - 2>&1 |
    sed -n 's/.*max_volume: \(.*\) dB/\1/p'
}
[ "$(sum_peak "$work/in.wav")" != -91.0 ] || fail "the test signal's channels cancel already"
/usr/bin/polflip-host process --right "$work/in.wav" "$work/host.wav" >/dev/null 2>&1 ||
  fail "the installed host cannot flip a file"
[ "$(sum_peak "$work/host.wav")" = -91.0 ] || fail "the installed host's output is not flipped"
for filter in "lv2=p='urn\:polflip\:stereo':c=flip_right=1" "ladspa=f=polflip:p=polflip_stereo:c=c0=0|c1=1"; do
  ffmpeg -v error -i "$work/in.wav" -af "$filter" -c:a pcm_f32le "$work/ffmpeg.wav" ||
    fail "ffmpeg -af $filter does not find the installed plug-in"
  [ "$(sum_peak "$work/ffmpeg.wav")" = -91.0 ] || fail "ffmpeg -af $filter did not flip"
  rm -f "$work/ffmpeg.wav"
done
[ "$(man -w polflip-host)" = /usr/share/man/man1/polflip-host.1.gz ] || fail "man -w polflip-host: $(man -w polflip-host 2>&1)"

dpkg --purge polflip >/dev/null
installed=0
[ ! -e /usr/bin/polflip-host ] && [ ! -e /usr/lib/lv2/Polflip.lv2 ] || fail "files left after dpkg --purge"
echo "installed, used and removed $(basename "$deb")"
