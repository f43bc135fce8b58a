#!/usr/bin/env bash
# Installs the Debian packages Brevik needs to build, run and test.
# Idempotent and non-interactive; uses sudo when not run as root.
set -euo pipefail

PACKAGES=(
  build-essential cmake pkg-config ninja-build clang-format
  libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev qt6-qpa-plugins libgl-dev
  # the X connection under Qt (input made by the X server goes before a timer tick)
  libxcb1-dev
  # the position window's pictures as SVG
  qt6-svg-dev
  fonts-dejavu-core fonts-wqy-microhei
  libmodbus-dev mbpoll socat ser2net
  dpkg-dev file
  xvfb xauth xdotool imagemagick x11-utils
  dbus dbus-x11 libglib2.0-bin
  clang libfuzzer-14-dev libclang-rt-14-dev
  time procps util-linux
  # the package: manual pages, icons, lintian, and the clean-root check
  help2man librsvg2-bin gzip man-db bsdextrautils lintian debootstrap
  libmosquitto-dev mosquitto mosquitto-clients python3-paho-mqtt openssl
  # the machine's history: SQLite, and its window's chart
  libsqlite3-dev sqlite3 qt6-charts-dev
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all packages present"
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
