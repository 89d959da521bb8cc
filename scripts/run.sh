#!/usr/bin/env bash
# Builds the program and starts it. With no arguments it opens the window in practice
# mode (nothing physical is written); any arguments are passed on instead.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"
bash scripts/setup.sh
cmake -S . -B build/native -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/native -j "$(nproc)" --target tarlume-usb-creator
exe="build/native/src/cli/tarlume-usb-creator"
if [ "$#" -eq 0 ]; then set -- -dry-run; fi
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run: no display; starting under a virtual X server" >&2
  exec xvfb-run -a -s "-screen 0 1280x800x24" "$exe" "$@"
fi
exec "$exe" "$@"
