#!/usr/bin/env bash
# Installs, as root, whatever of the build and test tools is missing on a Debian machine.
# Safe to run again: it only asks apt for packages that are not installed yet.
set -euo pipefail

need=(cmake ninja-build g++ googletest libgtest-dev libbenchmark-dev libsndfile1-dev
      g++-mingw-w64-i686 xvfb xauth pkg-config libpugixml-dev clang libclang-rt-dev ffmpeg
      libfftw3-dev libcli11-dev librsvg2-bin espeak-ng sound-theme-freedesktop
      lv2-dev ladspa-sdk lilv-utils liblilv-dev swh-plugins sordi ecasound jalv jackd2 nlohmann-json3-dev jq)
wine_pkgs=(wine wine32:i386)
# libFLAC's metadata API: the host carries FLAC pictures and Vorbis comments with it.
need+=(libflac-dev)
# MD5 of a FLAC stream encoded on several threads (nettle); flac -t checks what the host writes.
need+=(nettle-dev flac)
# Ardour's headless session tool (ardour7-lua), one of the hosts the plug-ins are tested in.
need+=(ardour)
# zlib's CRC-32 for the copy-back journal's checksums; attr's setfattr and getfattr for its tests.
need+=(zlib1g-dev attr)
# The Debian package: its manual page from the help, its dependencies, and lintian's check.
need+=(help2man dpkg-dev file lintian man-db)
# sox and GStreamer (gst-launch-1.0 with its lv2 and ladspa elements), two more of those hosts.
need+=(sox gstreamer1.0-tools gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-bad)
# GStreamer's development files: the hosts test's own small application reads the meter there.
need+=(libgstreamer1.0-dev)
# The formatter and clang-tidy (scripts/format.sh, scripts/tidy.sh); Debian 12's are version 14.
need+=(clang-format clang-tidy)
# PipeWire (the daemon, pw-cli, pw-link, pw-play, pw-record; the filter-chain module loads LV2).
need+=(pipewire pipewire-bin libspa-0.2-modules)
# Real drum recordings, mono and stereo, for detect's calibration set.
need+=(hydrogen-drumkits)

missing=()
installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }
for p in "${need[@]}" "${wine_pkgs[@]}"; do installed "$p" || missing+=("$p"); done

if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "setup: missing packages (${missing[*]}); run this script as root" >&2
    exit 1
  fi
  # Wine's 32-bit half comes from the i386 architecture.
  dpkg --print-foreign-architectures | grep -qx i386 || dpkg --add-architecture i386
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
