#!/usr/bin/env bash
# Builds the program and starts it. With no arguments it shows the practice mode (nothing
# physical is written): on a display it opens the window; without one it runs the practice
# tour, which clicks through a practice run in a virtual X server and prints each stage.
# Any arguments are passed on to the program instead.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"
bash scripts/setup.sh
cmake -S . -B build/native -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
exe="build/native/src/cli/tarlume-usb-creator"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  if [ "$#" -eq 0 ]; then
    # The tour starts its own X server and the program in it; building it builds both.
    cmake --build build/native -j "$(nproc)" --target ui-practice-tour
    echo "run: no display; showing a practice run in a virtual X server" >&2
    exec build/native/src/ui/ui-practice-tour
  fi
  cmake --build build/native -j "$(nproc)" --target tarlume-usb-creator
  echo "run: no display; starting under a virtual X server" >&2
  exec xvfb-run -a -s "-screen 0 1280x800x24" "$exe" "$@"
fi
cmake --build build/native -j "$(nproc)" --target tarlume-usb-creator
if [ "$#" -eq 0 ]; then set -- -dry-run; fi
exec "$exe" "$@"
