#!/usr/bin/env bash
# Builds the protocol, link, simulator, screen and parameter tests under AddressSanitizer with
# UndefinedBehaviorSanitizer (build-asan), and the protocol, link and simulator tests under
# ThreadSanitizer (build-tsan), each in a build directory of its own with only those targets,
# and runs them. Any sanitizer report ends its test program with an error and fails the script.
# Qt is not instrumented and gives false races, so the Qt tests stay out of the thread build.
#   BREVIK_SANITIZE_ONLY=asan|tsan   run one of the two variants only
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

jobs=$(nproc)
[ "$jobs" -gt 2 ] && jobs=2
only=${BREVIK_SANITIZE_ONLY:-}

export ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:detect_stack_use_after_return=1:strict_string_checks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
export QT_QPA_PLATFORM=offscreen

# variant build-dir sanitizers test-folders...   (RUNNER: a command prefix for ctest)
run_variant() {
  local name=$1 build=$2 sanitizers=$3
  shift 3
  local runner=()
  [ -n "${RUNNER:-}" ] && read -ra runner <<<"$RUNNER"
  echo "sanitize: $name ($sanitizers): $*"
  # -O1 with line tables only: quicker to build, and reports still name file and line.
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" \
    -DBREVIK_SANITIZE="$sanitizers" -DBREVIK_BENCH=OFF -DBREVIK_FUZZ=OFF >/dev/null
  local targets=()
  for dir in "$@"; do
    targets+=("tests/$dir/all")
  done
  cmake --build "$build" --target "${targets[@]}" -j "$jobs"
  # Tests on a real X server (label xcb) stay out: AddressSanitizer reports a read inside
  # libxkbcommon-x11 while Qt's xcb plugin sets up the keyboard, before any code of ours runs.
  for dir in "$@"; do
    "${runner[@]}" ctest --test-dir "$build/tests/$dir" --output-on-failure -j "$jobs" --timeout 600 -LE xcb
  done
}

if [ "$only" != tsan ]; then
  run_variant asan build-asan address,undefined modbus link sim screens params
fi
if [ "$only" != asan ]; then
  # ThreadSanitizer maps its shadow at fixed addresses; with the kernel's widest address
  # randomisation a mapping can land there, so the thread build runs without randomisation.
  norandom=""
  setarch "$(uname -m)" -R true 2>/dev/null && norandom="setarch $(uname -m) -R"
  RUNNER=$norandom run_variant tsan build-tsan thread modbus link sim
fi
echo "sanitize: no findings"
