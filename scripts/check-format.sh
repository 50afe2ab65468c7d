#!/usr/bin/env bash
# Fails when a C++ file of ours is not formatted by the tree's .clang-format; prints the files to fix.
# Fix with: git ls-files '*.cpp' '*.h' | xargs clang-format -i
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files --cached --others --exclude-standard -- '*.cpp' '*.h')
[ ${#files[@]} -gt 0 ] || exit 0
# The files are checked on every core: one at a time, the check takes over a minute of the CI run.
mapfile -t bad < <(printf '%s\0' "${files[@]}" | xargs -0 -n 32 -P "$(nproc)" sh -c '
  for f; do
    [ -f "$f" ] || continue
    clang-format --dry-run --Werror "$f" >/dev/null 2>&1 || echo "$f"
  done' sh | sort)
if [ ${#bad[@]} -gt 0 ]; then
  echo "not formatted (run clang-format -i on them):"
  printf '  %s\n' "${bad[@]}"
  exit 1
fi
echo "format: ${#files[@]} files formatted"
