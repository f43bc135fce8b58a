#!/usr/bin/env bash
# Builds the protocol module's libFuzzer targets with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer) in a build directory of their own and runs each for a bounded
# time. Any finding (crash, sanitizer report, leak, time-out) fails the script.
#   BREVIK_FUZZ_SECONDS  run time of each target (default 60)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

seconds=${BREVIK_FUZZ_SECONDS:-60}
build=build-fuzz
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++ \
  -DBREVIK_FUZZ=ON -DBREVIK_GUI=OFF -DBREVIK_BENCH=OFF >/dev/null
cmake --build "$build" --target fuzz_modbus_master fuzz_modbus_slave -j 2

for side in master slave; do
  work="$build/fuzz-work/$side"
  mkdir -p "$work"
  corpus=()
  if [ -d "tests/fuzz/corpus/$side" ]; then
    corpus=("tests/fuzz/corpus/$side")
  fi
  echo "fuzz: $side for ${seconds}s"
  "$build/tests/fuzz/fuzz_modbus_$side" -max_total_time="$seconds" -timeout=10 \
    -rss_limit_mb=2048 -max_len=4200 -print_final_stats=1 -artifact_prefix="$build/fuzz-$side-" \
    "$work" "${corpus[@]}" 2>"$build/fuzz-$side.log" || {
    tail -n 60 "$build/fuzz-$side.log"
    echo "fuzz: $side found a fault; the input is in $build/fuzz-$side-*" >&2
    exit 1
  }
  grep -E "^stat::(number_of_executed_units|peak_rss_mb)" "$build/fuzz-$side.log" || true
done
echo "fuzz: no findings"
