#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build-fuzz (-DPINWELL_FUZZ=ON:
# only the engines, instrumented, with AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each for a bounded time, starting from
# its committed seeds in fuzz/corpus/<target>/.
#
#   scripts/fuzz.sh [seconds per target]   (default: $PINWELL_FUZZ_SECONDS, else 60)
#
# line_close, the line reader over real loopback TCP, gets a quarter of that:
# each of its inputs costs two real connections, and it covers only what the
# in-memory line_exchange cannot (the server's FIN against its RST, a read
# blocked in the kernel). Each target's line gives the executions libFuzzer
# reports ("Done N runs in S second(s)").
#
# Inputs found along the way go to build-fuzz/corpus/<target>/ and are kept
# for the next run; the committed seeds are only read. A crashing input is
# saved as build-fuzz/artifacts/<target>-crash-*: turn it into a case of the
# ordinary tests. Ends with the line "fuzz: N passed, N failed".
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/common.sh

seconds=${1:-${PINWELL_FUZZ_SECONDS:-60}}
targets=(number_text line_exchange line_close address_rule)

seconds_for() {
  case $1 in
    line_close) echo $(((seconds + 3) / 4)) ;;
    *) echo "$seconds" ;;
  esac
}

pinwell_install_missing clang-14 libclang-rt-14-dev
pinwell_build build-fuzz -DPINWELL_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++-14

export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
passed=0
failed=0
for target in "${targets[@]}"; do
  corpus=build-fuzz/corpus/$target
  log=build-fuzz/fuzz_$target.log
  budget=$(seconds_for "$target")
  mkdir -p "$corpus" build-fuzz/artifacts
  # -timeout: one input running this long is a hang, not a slow case.
  if build-fuzz/fuzz_"$target" -max_total_time="$budget" -timeout=60 -print_final_stats=1 \
       -artifact_prefix=build-fuzz/artifacts/"$target"- "$corpus" fuzz/corpus/"$target" >"$log" 2>&1; then
    # libFuzzer's own last words: "Done N runs in S second(s)".
    done_line=$(grep -E '^Done [0-9]+ runs in [0-9]+ second' "$log" | tail -n 1 || true)
    runs=$(sed -E 's/^Done ([0-9]+) runs in ([0-9]+) second.*/\1/' <<<"$done_line")
    took=$(sed -E 's/^Done ([0-9]+) runs in ([0-9]+) second.*/\2/' <<<"$done_line")
    rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
    held=$(grep -o 'corp: [0-9]*/[0-9]*[A-Za-z]*' "$log" | tail -n 1 | sed 's/corp: //')
    echo "fuzz_$target: ${runs:-?} runs in ${took:-?} s (${rate:-?}/s), corpus ${held%%/*} inputs (${held#*/}), no fault"
    passed=$((passed + 1))
  else
    echo "fuzz_$target: FAILED; the end of $log:"
    tail -n 40 "$log"
    failed=$((failed + 1))
  fi
done
echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
