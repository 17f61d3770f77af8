#!/usr/bin/env bash
# Checks that every C++ file of the tree is laid out as the root .clang-format
# says; lists the files clang-format-14 would change and exits 1 if any.
#
#   scripts/check-format.sh [--fix]
#
# --fix rewrites them instead. Exits 77 (a skip to ctest) when clang-format-14
# is not installed.
set -euo pipefail
cd "$(dirname "$0")/.."

if ! command -v clang-format-14 >/dev/null; then
  echo "skipped: clang-format-14 is not installed (apt-get install clang-format-14)"
  exit 77
fi

if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files -- '*.cpp' '*.h')
else
  mapfile -t files < <(find src tools tests bench fuzz -name '*.cpp' -o -name '*.h' | sort)
fi

if [ "${1:-}" = --fix ]; then
  clang-format-14 -i "${files[@]}"
  exit 0
fi

# One run over all files; each change it would make is reported as
# "FILE:LINE:COL: error: code should be clang-formatted".
mapfile -t unformatted < <(clang-format-14 --dry-run "${files[@]}" 2>&1 |
  sed -n -E 's/^(.+):[0-9]+:[0-9]+: (warning|error): code should be clang-formatted.*/\1/p' | sort -u)
if [ ${#unformatted[@]} -gt 0 ]; then
  echo "clang-format-14 would change ${#unformatted[@]} file(s); run scripts/check-format.sh --fix:"
  printf '  %s\n' "${unformatted[@]}"
  exit 1
fi
echo "all ${#files[@]} C++ files are formatted"
