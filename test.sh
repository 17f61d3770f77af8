#!/usr/bin/env bash
# Usage: ./test.sh [--sanitize] [--help] [CTEST_ARGUMENTS...]
#
# Installs what the build and the tests need where it is missing (as root, or
# through sudo), builds everything, and runs the test suite through ctest; the
# exit status is ctest's. The other arguments go to ctest (ctest --help lists
# them), for example:
#   ./test.sh -R '^scripts\.'          only the tests whose names match
#   ./test.sh -L desktop               only the desktop tier
#   ./test.sh --output-junit FILE      a JUnit report as well
#
# Options:
#   --sanitize   build a second tree under AddressSanitizer, LeakSanitizer and
#                UndefinedBehaviorSanitizer, and run the suite there
#   -h, --help   print this and exit
#
# Environment:
#   PINWELL_BUILD_DIR       the build directory (default: build in this
#                           checkout; a relative one is taken from there);
#                           --sanitize builds in its name with -asan added
#                           (default: build-asan). A read-only checkout needs
#                           one elsewhere.
#   PINWELL_CMAKE_OPTIONS   words added to cmake's configure arguments,
#                           e.g. "-DCMAKE_CXX_COMPILER_LAUNCHER=ccache"
set -euo pipefail
cd "$(dirname "$0")"
source scripts/common.sh

# The checks that need port 1235 run in private network namespaces of their
# own (scripts/private-net.sh), so whatever else holds the port is no matter.
build=${PINWELL_BUILD_DIR:-build}
sanitize=
ctest_arguments=()
for argument in "$@"; do
  case $argument in
    --sanitize) sanitize=1 ;;
    -h | --help)
      pinwell_usage test.sh
      exit 0
      ;;
    *) ctest_arguments+=("$argument") ;;
  esac
done

# Under the sanitizers the first fault ends the program that met it; leaks
# that Qt and the system libraries keep for the life of a process are
# suppressed by scripts/lsan-suppressions, nothing of ours. The options reach
# the tests (and their discovery during the build) through the environment.
configure=()
if [ -n "$sanitize" ]; then
  build=${build%/}-asan
  configure=(-DPINWELL_SANITIZE=ON)
  export ASAN_OPTIONS=halt_on_error=1:detect_leaks=1
  export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
  export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan-suppressions:print_suppressions=0"
fi

pinwell_check_build_dir "$build" "$@" || exit 1
pinwell_install_missing --checkout
pinwell_build "$build" "${configure[@]}"
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "$build" --output-on-failure --timeout 300 "${ctest_arguments[@]}"
