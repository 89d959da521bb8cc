#!/usr/bin/env bash
# Builds the decoder fuzz target with clang and libFuzzer in its own build folder (the
# g++ build is untouched) and gives it a short bounded run; skipped without clang.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../../.." && pwd)"
seconds="${1:-20}"
if ! command -v clang++ >/dev/null; then
  echo "fuzz: clang++ not found; skipped"
  exit 0
fi
out="$here/build/fuzz"
mkdir -p "$out/corpus"
src="$here/src"
# clang 14 cannot compile libstdc++ 12's <expected>; the fuzz build takes a small stand-in.
flags=(-std=c++2b -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all
       -isystem "$src/worker/fuzz/compat" -I"$src")
clang++ "${flags[@]}" -o "$out/fuzz-worker-decoders" \
  "$src/worker/fuzz/fuzz_decoders.cpp" "$src/worker/protocol.cpp" "$src/base/unicode.cpp" "$src/base/error.cpp" "$src/base/crypto.cpp" \
  -lcrypto -lfmt
cp "$here/src/worker/fuzz/corpus/"* "$out/corpus/" 2>/dev/null || true
"$out/fuzz-worker-decoders" -max_total_time="$seconds" -max_len=4096 "$out/corpus"
