#!/usr/bin/env bash
# Installs what is missing, builds the station and starts it on a copy of the
# example data folder: with a window when a display is there, headless
# (service mode) otherwise. Extra arguments go to the station.
set -euo pipefail
DATA="${ORVANE_DATA:-$HOME/orvane-station}"
# A relative name counts from where the script was started, not from the
# project folder it changes to.
case "$DATA" in
  /*) ;;
  *) DATA="$PWD/$DATA" ;;
esac
# The station refuses a data folder whose name Windows-1252 cannot write
# (exit code 26); refuse it here too, before the example is copied into it.
if ! printf '%s' "$DATA" | iconv -f UTF-8 -t WINDOWS-1252 >/dev/null 2>&1; then
  echo "run.sh: the data folder $DATA cannot be used: its name holds characters outside Windows-1252, the character set the station names its files in" >&2
  exit 26
fi
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build --parallel "$(nproc)" --target orvane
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
