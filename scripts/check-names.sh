#!/usr/bin/env bash
# Checks every C++ name of the tree against the naming scheme in the root
# .clang-tidy (docs/style.md says it in words): clang-tidy-14 reads each
# translation unit of the given builds' compile_commands.json, with the
# headers they include, and lists every name that breaks the scheme. Exits 1
# if any does, 77 when clang-tidy-14 is not installed.
#
#   scripts/check-names.sh [BUILD_DIR...]   (default: build, and build-fuzz if it exists)
#
# Each build must have been configured (cmake writes compile_commands.json);
# the fuzz targets are only in a -DPINWELL_FUZZ=ON build. Parsing everything
# takes a few minutes.
set -euo pipefail
cd "$(dirname "$0")/.."

if ! command -v clang-tidy-14 >/dev/null; then
  echo "skipped: clang-tidy-14 is not installed (apt-get install clang-tidy-14)"
  exit 77
fi

builds=("$@")
if [ ${#builds[@]} -eq 0 ]; then
  builds=(build)
  [ -f build-fuzz/compile_commands.json ] && builds+=(build-fuzz)
fi

report=$(mktemp)
trap 'rm -f "$report"' EXIT
root=$PWD
for build in "${builds[@]}"; do
  if [ ! -f "$build/compile_commands.json" ]; then
    echo "no $build/compile_commands.json: configure $build first" >&2
    exit 2
  fi
  # The tree's own sources only: nothing generated inside a build directory.
  # A -Werror build (-DPINWELL_WERROR=ON) would make clang's own warnings,
  # which gcc may not give, errors that stop the check: it is for names only.
  python3 - "$build/compile_commands.json" "$root" <<'PY' |
import json, sys
root = sys.argv[2] + "/"
for entry in json.load(open(sys.argv[1])):
    path = entry["file"]
    if path.startswith(root) and path[len(root):].split("/")[0] in (
            "src", "tools", "tests", "bench", "fuzz"):
        print(path)
PY
    xargs -r -P "$(nproc)" -n 4 clang-tidy-14 -p "$build" --quiet --extra-arg=-Wno-error \
      --header-filter="^$root/(src|tools|tests|bench|fuzz)/" >>"$report" 2>/dev/null || true
done

# A translation unit clang-tidy could not compile was not checked at all.
if grep -E '^/.*: error: ' "$report" | sed "s|^$root/||" | sort -u | grep .; then
  echo "clang-tidy-14 could not read the files above; rebuild the build directories and try again"
  exit 1
fi

mapfile -t broken < <(grep -E '^/.*: warning: .*\[readability-identifier-naming\]' "$report" |
  sed "s|^$root/||" | sort -u)
if [ ${#broken[@]} -gt 0 ]; then
  echo "${#broken[@]} name(s) break the naming scheme (.clang-tidy, docs/style.md):"
  printf '  %s\n' "${broken[@]}"
  exit 1
fi
echo "every name follows the naming scheme"
