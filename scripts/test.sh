#!/usr/bin/env bash
# Checks the layout, builds everything and runs every test: the native build, then the suite again under
# ASan+UBSan and under TSan, then the Windows cross build under Wine.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"
bash scripts/setup.sh
bash scripts/format-check.sh

# The Windows lane's dependencies (a cached prefix; cold, several minutes of serial configure
# steps) build in the background while the native lanes compile, filling the cores those
# steps leave idle.
mkdir -p build
deps_log="$here/build/windows-deps.log"
setsid scripts/windows-deps.sh >"$deps_log" 2>&1 &
deps_pid=$!
trap 'kill -- "-$deps_pid" 2>/dev/null || true' EXIT

jobs="$(nproc)"
export CTEST_OUTPUT_ON_FAILURE=1
# Compiled objects are cached outside the clone, so a second run on one machine is quick.
export CCACHE_DIR="${TARLUME_CACHE:-$HOME/.cache/tarlume}/ccache" CCACHE_BASEDIR="$here" CCACHE_NOHASHDIR=1
export CCACHE_MAXSIZE=8G
common=(-G Ninja -DTARLUME_WERROR=ON -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)

lane() {  # lane NAME CTEST_ARGS... -- CMAKE_ARGS...
  local name="$1"; shift
  local ctest_args=()
  while [ "$1" != "--" ]; do ctest_args+=("$1"); shift; done
  shift
  echo "=== $name build ($(date +%T))"
  cmake -S . -B "build/$name" "${common[@]}" "$@" >/dev/null
  cmake --build "build/$name" -j "$jobs"
  echo "=== $name tests ($(date +%T))"
  ctest --test-dir "build/$name" -j "$jobs" --timeout 600 "${ctest_args[@]}"
}

# Batched (unity) builds take about a third off a cold build. A developer build (the default)
# compiles file by file.
lane native -- -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARLUME_UNITY_BUILD=ON
# Sanitizer lanes: light optimisation and line tables only, which keeps their builds quick.
sanitized=(-DCMAKE_BUILD_TYPE=None "-DCMAKE_CXX_FLAGS=-O1 -g1" "-DCMAKE_C_FLAGS=-O1 -g1" -DTARLUME_BENCHMARKS=OFF)
# The sanitizer lanes skip what only a real display or benchmark exercises.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
lane asan -LE xvfb -- "${sanitized[@]}" -DTARLUME_SANITIZE=address,undefined -DTARLUME_UNITY_BUILD=ON
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
lane tsan -LE xvfb -- "${sanitized[@]}" -DTARLUME_SANITIZE=thread -DTARLUME_UNITY_BUILD=ON

# A short bounded run of the worker's decoder fuzz target (skipped without clang).
echo "=== fuzz smoke ($(date +%T))"
bash src/worker/fuzz/run.sh 10

echo "=== windows lane ($(date +%T))"
if ! wait "$deps_pid"; then
  tail -n 80 "$deps_log"
  echo "test: building the Windows dependencies failed (log in $deps_log)" >&2
  exit 1
fi
scripts/windows-lane.sh
echo "=== all lanes passed ($(date +%T))"
