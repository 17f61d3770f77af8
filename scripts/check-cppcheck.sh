#!/usr/bin/env bash
# Runs cppcheck over every translation unit of a build (its
# compile_commands.json), with its warning, performance, portability and
# style checks and its knowledge of Qt, GoogleTest and POSIX. Lists every
# finding and exits 1 if there is any, 77 when cppcheck is not installed. A
# finding kept on purpose carries a cppcheck-suppress comment with its reason
# where it stands; the few kept for the whole tree are below, each with its
# reason.
#
#   scripts/check-cppcheck.sh [BUILD_DIR]   (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."

if ! command -v cppcheck >/dev/null; then
  echo "skipped: cppcheck is not installed (apt-get install cppcheck)"
  exit 77
fi
build=${1:-build}
if [ ! -f "$build/compile_commands.json" ]; then
  echo "no $build/compile_commands.json: configure $build first" >&2
  exit 2
fi

suppressions=(
  # The system's and Qt's headers are theirs to answer for.
  --suppress='*:/usr/*'
  # A rewrite of a plain loop into an algorithm finds no fault.
  --suppress=useStlAlgorithm
  # Parameterised tests read their table's members through GetParam(), which
  # cppcheck does not follow into the test body, so it takes every member of
  # such a table for unused.
  --suppress='unusedStructMember:*tests*'
  # cppcheck 2.10 reads a long double literal through double and gives up on
  # the whole file at one beyond double's range (1e512L, -1e600L), which
  # these two need for what they test; clang-tidy still reads them.
  --suppress='cppcheckError:*src*text*StrToFloat.cpp'
  --suppress='cppcheckError:*tests*text*NarrowToSingleTest.cpp'
)

cache=$(mktemp -d)
report=$cache/report
trap 'rm -rf "$cache"' EXIT
# The tree's own sources only: what cmake generates in the build is not ours.
cppcheck --project="$build/compile_commands.json" -j "$(nproc)" --cppcheck-build-dir="$cache" \
  --enable=warning,performance,portability,style --library=qt --library=googletest --library=posix \
  --inline-suppr "${suppressions[@]}" -i "$(cd "$build" && pwd)" --quiet \
  --template='{file}:{line}:{column}: {severity}: {message} [{id}]' 2>"$report" || true

mapfile -t findings < <(sed "s|^$PWD/||" "$report" | grep -E '^[^ ].*: [a-z]+: .*\[[A-Za-z0-9_]+\]$' | sort -u)
if [ ${#findings[@]} -gt 0 ]; then
  echo "${#findings[@]} finding(s) of cppcheck:"
  printf '  %s\n' "${findings[@]}"
  exit 1
fi
echo "cppcheck: no finding"
