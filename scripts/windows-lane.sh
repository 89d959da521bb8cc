#!/usr/bin/env bash
# The Windows lane: cross-builds the whole program (window included) and its tests with
# mingw-w64 against the cached Windows dependencies (scripts/windows-deps.sh) and runs the
# tests under Wine, on a virtual X server for the ones that open windows (Wine's opengl32
# runs over Mesa there). Fails on any build or test failure. The program a user downloads
# ends up in build/windows/src/cli/tarlume-usb-creator.exe (stripped; symbols in .exe.debug).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"
jobs="$(nproc)"
build="$here/build/windows"

prefix="$(scripts/windows-deps.sh | tail -n 1)"
[ -f "$prefix/.complete" ] || { echo "windows-lane: no dependency prefix" >&2; exit 1; }

echo "=== windows build"
launcher=()
if command -v ccache >/dev/null && [ -n "${CCACHE_DIR:-}" ]; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
# Each test executable is one test here, so the build itself never needs Wine.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_TOOLCHAIN_FILE="$here/cmake/mingw-w64.cmake" -DTARLUME_MINGW_PREFIX="$prefix" \
  -DTARLUME_GUI=ON -DTARLUME_BENCHMARKS=OFF -DTARLUME_WERROR=ON -DTARLUME_UNITY_BUILD=ON \
  "${launcher[@]}" >/dev/null
cmake --build "$build" -j "$jobs"

echo "=== windows tests"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree=;mshtml="  # no Mono/Gecko install prompts
stop_wine() { wineserver -k >/dev/null 2>&1 || true; }
trap stop_wine EXIT
# run_tests PREFIX CTEST_ARGS...: the tests in a Wine prefix of this build folder's own, so
# lanes of other clones never share its server. One X server per run: Wine's processes all
# reach it through DISPLAY. Large enough for an 850 by 620 window at scale 1.5 (Windows
# keeps windows within the screen).
run_tests() {
  export WINEPREFIX="$1"
  shift
  mkdir -p "$WINEPREFIX"
  xvfb-run -a -s "-screen 0 1920x1200x24" bash -c '
    set -e
    wineserver -p
    /usr/lib/wine/wine64 wineboot </dev/null >/dev/null 2>&1
    # Wine starts its desktop process for the first program that needs it, and that process
    # keeps the output of that program open until the desktop closes, a second after the last
    # program has left it: a test whose output stays open outlives its time limit while other
    # tests keep the desktop busy. A waiting cmd, started here with its output sent away,
    # holds one desktop for the whole run; it ends with this shell.
    coproc desktop_keeper { /usr/lib/wine/wine64 cmd.exe >/dev/null 2>&1; }
    for _ in $(seq 1 300); do
      for pid in $(pgrep -f "explorer.exe /desktop"); do
        grep -qzxF "WINEPREFIX=$WINEPREFIX" "/proc/$pid/environ" 2>/dev/null && break 2
      done
      sleep 0.1
    done
    build="$1" jobs="$2"
    shift 2
    CTEST_OUTPUT_ON_FAILURE=1 ctest --test-dir "$build" -j "$jobs" --timeout 600 "$@"' windows-lane "$build" "$jobs" "$@"
}
run_tests "$build/wine" -LE user_profile
stop_wine

echo "=== windows tests under a user named beyond ASCII"
# The tests of the user's folders run in a second prefix whose user, and so whose
# profile, %LocalAppData% and %TEMP%, is named beyond ASCII; Wine takes the name from USER
# and LOGNAME when the prefix is made and when a program runs.
USER="José 日本" LOGNAME="José 日本" TARLUME_TEST_PROFILE_NAME="José 日本" run_tests "$build/wine-profile" -L user_profile
