#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build-fuzz (-DPINWELL_FUZZ=ON:
# only the engines, instrumented, with AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each for a bounded time, starting from
# its committed seeds in fuzz/corpus/<target>/.
#
#   scripts/fuzz.sh [seconds per target]   (default: $PINWELL_FUZZ_SECONDS, else 60)
#
# Inputs found along the way go to build-fuzz/corpus/<target>/ and are kept
# for the next run; the committed seeds are only read. A crashing input is
# saved as build-fuzz/artifacts/<target>-crash-*: turn it into a case of the
# ordinary tests. Ends with the line "fuzz: N passed, N failed".
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/common.sh

seconds=${1:-${PINWELL_FUZZ_SECONDS:-60}}
targets=(number_text line_exchange address_rule)

pinwell_install_missing clang-14 libclang-rt-14-dev
pinwell_build build-fuzz -DPINWELL_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++-14

export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
passed=0
failed=0
for target in "${targets[@]}"; do
  corpus=build-fuzz/corpus/$target
  log=build-fuzz/fuzz_$target.log
  mkdir -p "$corpus" build-fuzz/artifacts
  # -timeout: one input running this long is a hang, not a slow case.
  if build-fuzz/fuzz_"$target" -max_total_time="$seconds" -timeout=60 -print_final_stats=1 \
       -artifact_prefix=build-fuzz/artifacts/"$target"- "$corpus" fuzz/corpus/"$target" >"$log" 2>&1; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
    held=$(grep -o 'corp: [0-9]*/[0-9]*[A-Za-z]*' "$log" | tail -n 1 | sed 's/corp: //')
    echo "fuzz_$target: ${runs:-?} runs in ${seconds} s (${rate:-?}/s), corpus ${held%%/*} inputs (${held#*/}), no fault"
    passed=$((passed + 1))
  else
    echo "fuzz_$target: FAILED; the end of $log:"
    tail -n 40 "$log"
    failed=$((failed + 1))
  fi
done
echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
