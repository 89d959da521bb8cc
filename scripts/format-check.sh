#!/usr/bin/env bash
# Checks the tracked C and C++ sources against .clang-format without changing them.
# Lists every file that differs and exits non-zero if there is one.
# CLANG_FORMAT names another clang-format binary (default: clang-format-14, then clang-format).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"

tool="${CLANG_FORMAT:-}"
if [ -z "$tool" ]; then
  for candidate in clang-format-14 clang-format; do
    if command -v "$candidate" >/dev/null; then tool="$candidate"; break; fi
  done
fi
[ -n "$tool" ] || { echo "format-check: clang-format not found" >&2; exit 2; }

differ=()
while IFS= read -r -d '' file; do
  if ! "$tool" --style=file --dry-run --Werror "$file" >/dev/null 2>&1; then
    differ+=("$file")
  fi
done < <(git ls-files -z -- '*.c' '*.cc' '*.cpp' '*.h' '*.hpp')

if [ "${#differ[@]}" -gt 0 ]; then
  printf '%s\n' "${differ[@]}"
  echo "format-check: ${#differ[@]} file(s) differ from .clang-format (run $tool -i on them)" >&2
  exit 1
fi
echo "format-check: every file matches .clang-format"
