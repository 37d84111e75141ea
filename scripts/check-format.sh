#!/usr/bin/env bash
# Fails when a C++ file of the repository differs from what clang-format makes of it with .clang-format.
# Fix with: clang-format -i FILE...
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -d .git ] || [ -f .git ]; then
  # Tracked files plus new ones not yet added (ignored ones such as build/ stay out).
  mapfile -t listed < <(git ls-files --cached --others --exclude-standard -- '*.cpp' '*.cc' '*.h' '*.hpp')
  files=()
  for f in "${listed[@]}"; do [ -f "$f" ] && files+=("$f"); done
else
  mapfile -t files < <(find src app tests bench -name '*.cpp' -o -name '*.cc' -o -name '*.h' -o -name '*.hpp' | sort)
fi
if [ ${#files[@]} -eq 0 ]; then
  echo "check-format: no C++ files found" >&2
  exit 1
fi
if ! clang-format --dry-run --Werror --style=file "${files[@]}"; then
  echo "check-format: the files above differ from .clang-format; run clang-format -i on them" >&2
  exit 1
fi
echo "check-format: ${#files[@]} files match .clang-format"
