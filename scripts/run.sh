#!/usr/bin/env bash
# Installs what is missing, builds the station and starts it on a copy of the
# example data folder: with a window when a display is there, headless
# (service mode) otherwise. Extra arguments go to the station.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build --parallel "$(nproc)" --target orvane
DATA="${ORVANE_DATA:-$HOME/orvane-station}"
# A missing or empty data folder (for instance a fresh mktemp -d) gets a copy
# of the example station; a folder with data in it is used as it is.
if [ ! -d "$DATA" ] || [ -z "$(ls -A "$DATA")" ]; then
  mkdir -p "$DATA"
  cp -r examples/station/. "$DATA"/ 2>/dev/null || true
fi
args=("/PATH:$DATA")
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  args+=("/RunAsService")
fi
exec build/orvane "${args[@]}" "$@"
