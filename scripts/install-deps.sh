#!/usr/bin/env bash
# Installs the Debian 12 packages the station needs to build, run and test.
# Run as root. Packages already present are left alone.
set -euo pipefail
PACKAGES=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-serialport-dev qt6-multimedia-dev libgl-dev
  libgtest-dev
  clang-16 libclang-rt-16-dev llvm-16 lld-16
  socat poppler-utils dovecot-pop3d netcat-openbsd
  xvfb x11-utils xdotool openbox libsm-dev
)
missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  apt-get install -y --no-install-recommends "${missing[@]}"
fi
