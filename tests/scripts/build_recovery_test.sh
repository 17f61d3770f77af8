#!/usr/bin/env bash
# The build step every script shares (pinwell_build in scripts/common.sh),
# on build trees of its own: a first configure that fails (a broken compiler)
# must not spoil the tree for the next, correct one; options added later, also
# through PINWELL_CMAKE_OPTIONS, take effect; a cache made for another source
# tree is started afresh; and two builds started together in the same fresh
# tree must both succeed.
#
#   build_recovery_test.sh SOURCE_DIR
#
# Only the mark store library is built, without the tests and benchmarks,
# to keep it short. Prints "N passed, N failed"; exits 1 on a failure.
set -uo pipefail
cd "$1"
source scripts/common.sh

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
options=(-DPINWELL_BUILD_TESTS=OFF -DPINWELL_BUILD_BENCH=OFF)
target=pinwell_marks
built=src/marks/libpinwell_marks.a

passed=0
failed=0
check() {
  if [ "$1" = 0 ]; then
    echo "PASS  $2"
    passed=$((passed + 1))
  else
    echo "FAIL  $2"
    failed=$((failed + 1))
  fi
}
# Runs a build with its output in $work/NAME.log; shows the end of the log
# when its status is not the expected one (0 or "fails").
build() {
  local name=$1 expect=$2
  shift 2
  local status=0
  "$@" >"$work/$name.log" 2>&1 || status=$?
  if { [ "$expect" = 0 ] && [ "$status" != 0 ]; } || { [ "$expect" = fails ] && [ "$status" = 0 ]; }; then
    tail -n 20 "$work/$name.log" | sed 's/^/  | /'
    return 1
  fi
}

with_broken_compiler() { CXX=/bin/false "$@"; }

tree=$work/broken-first
build broken-configure fails with_broken_compiler pinwell_build --target $target "$tree" "${options[@]}"
check $? "a configure with a broken compiler (CXX=/bin/false) fails"
build after-broken 0 pinwell_build --target $target "$tree" "${options[@]}"
check $? "the next build, with the system's compiler, succeeds"
test -f "$tree/$built"
check $? "and builds $built"
grep -q 'configuring it afresh' "$work/after-broken.log"
check $? "and says it configured afresh"

# New -D options reach a configured tree, here through the variable CI sets.
with_ci_options() { PINWELL_CMAKE_OPTIONS="-DCMAKE_VERBOSE_MAKEFILE=ON -DPINWELL_BUILD_BENCH=OFF" "$@"; }
build new-options 0 with_ci_options pinwell_build --target $target "$tree" "${options[@]}"
check $? "a build with PINWELL_CMAKE_OPTIONS set succeeds"
grep -q '^CMAKE_VERBOSE_MAKEFILE:BOOL=ON$' "$tree/CMakeCache.txt"
check $? "and its words reach the configure"

# A cache whose source tree is elsewhere, as in a copied clone.
sed -i "s|^CMAKE_HOME_DIRECTORY:INTERNAL=.*|CMAKE_HOME_DIRECTORY:INTERNAL=$work/elsewhere|" \
  "$tree/CMakeCache.txt"
build moved-tree 0 pinwell_build --target $target "$tree" "${options[@]}"
check $? "a build over a cache made for another source tree succeeds"

tree=$work/together
build together-1 0 pinwell_build --target $target "$tree" "${options[@]}" &
first=$!
build together-2 0 pinwell_build --target $target "$tree" "${options[@]}" &
second=$!
wait "$first"
check $? "of two builds started together in a fresh tree, the first succeeds"
wait "$second"
check $? "and the second succeeds"
test -f "$tree/$built"
check $? "and $built is there"
cat "$work"/together-*.log | grep -q 'Waiting for another build'
check $? "one waited for the other"

echo
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
