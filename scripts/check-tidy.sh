#!/usr/bin/env bash
# Runs clang-tidy-14 over every translation unit of the tree, with the headers
# they include, in one pass: the naming scheme and the checks the root
# .clang-tidy chooses (it says which, and why the others are left out; tests/,
# bench/ and fuzz/ add their own on top). Lists every finding and exits 1 if
# there is any, 77 when clang-tidy-14 is not installed. A finding that is
# kept on purpose carries a NOLINT(check) comment with its reason where it
# stands.
#
#   scripts/check-tidy.sh [BUILD_DIR...]   (default: build, and build-fuzz if it exists)
#
# Each build must have been configured (cmake writes compile_commands.json);
# the fuzz targets are only in a -DPINWELL_FUZZ=ON build. The translation
# units are shared out over every core.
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
  # which gcc may not give, errors that stop the check: the compilers' own
  # warnings are the build's business.
  python3 - "$build/compile_commands.json" "$root" <<'PY' |
import json, sys
root = sys.argv[2] + "/"
for entry in json.load(open(sys.argv[1])):
    path = entry["file"]
    if path.startswith(root) and path[len(root):].split("/")[0] in (
            "src", "tools", "tests", "bench", "fuzz"):
        print(path)
PY
    xargs -r -P "$(nproc)" -n 1 clang-tidy-14 -p "$build" --quiet --extra-arg=-Wno-error \
      --header-filter="^$root/(src|tools|tests|bench|fuzz)/" >>"$report" 2>/dev/null || true
done

# A translation unit clang-tidy could not compile was not checked at all.
if grep -E '^/.*: error: ' "$report" | sed "s|^$root/||" | sort -u | grep .; then
  echo "clang-tidy-14 could not read the files above; rebuild the build directories and try again"
  exit 1
fi

# A header's finding comes once per translation unit that includes it.
mapfile -t findings < <(grep -E '^/.*: warning: .*\[[a-z0-9.,-]+\]$' "$report" | sed "s|^$root/||" | sort -u)
if [ ${#findings[@]} -gt 0 ]; then
  echo "${#findings[@]} finding(s) of clang-tidy-14 (.clang-tidy says what each check is for):"
  printf '  %s\n' "${findings[@]}"
  exit 1
fi
echo "clang-tidy-14: no finding (the naming scheme and the checks of .clang-tidy)"
