#!/usr/bin/env bash
# Installs what is missing, builds everything, and runs the whole test suite
# through ctest; its exit status is ctest's.
#
#   ./test.sh [--sanitize] [ctest arguments...]
#
# The checks that need port 1235 run in private network namespaces of their
# own (scripts/private-net.sh), so whatever else holds the port is no matter.
#
# --sanitize builds a second tree, build-asan, with AddressSanitizer,
# LeakSanitizer and UndefinedBehaviorSanitizer (-DPINWELL_SANITIZE=ON) and runs
# the same suite there. The first fault ends the program that met it; leaks
# that Qt and the system libraries keep for the life of a process are
# suppressed by scripts/lsan-suppressions, nothing of ours. The options reach
# the tests (and their discovery during the build) through the environment.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/common.sh

build=build
configure=()
if [ "${1:-}" = --sanitize ]; then
  shift
  build=build-asan
  configure=(-DPINWELL_SANITIZE=ON)
  export ASAN_OPTIONS=halt_on_error=1:detect_leaks=1
  export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
  export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan-suppressions:print_suppressions=0"
fi

pinwell_install_missing "${PINWELL_TEST_PACKAGES[@]}"
pinwell_build "$build" "${configure[@]}"
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "$build" --output-on-failure --timeout 300 "$@"
