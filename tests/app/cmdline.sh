#!/usr/bin/env bash
# The panel's command line without a display: --help and --version print and end with 0,
# an unknown option ends with one line on standard error and status 2. There is no display
# and no platform plugin that works without one: had the panel tried to open a window, Qt
# would have ended it with another status and a message of its own.
# Usage: cmdline.sh PANEL
set -uo pipefail
panel=$1
work=$(mktemp -d -t brevik-cmdline.XXXXXX)
trap 'rm -rf "$work"' EXIT
fail=0

check() {  # check WHAT COMMAND...: the test fails when COMMAND fails
  local what=$1
  shift
  if ! "$@"; then
    echo "cmdline: $what" >&2
    cat "$work/out" "$work/err" >&2
    fail=1
  fi
}

run() {  # run ARGS...: the panel's status in $status, its output in $work/out and $work/err
  env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u BREVIK_TRACE \
    timeout 20 "$panel" "$@" >"$work/out" 2>"$work/err"
  status=$?
}

run --help
check "--help: status $status" test "$status" -eq 0
check "--help: no usage text" grep -q '^Usage: brevik ' "$work/out"
check "--help: the trace option is not described" grep -q -- '--trace FILE' "$work/out"
check "--help: the trace's bound is not said" grep -q -- 'becomes FILE.1 and a new FILE starts: 20 MB at most' "$work/out"
check "--help: wrote to standard error" test ! -s "$work/err"

run --version
check "--version: status $status" test "$status" -eq 0
check "--version: not 'brevik 1.3'" test "$(cat "$work/out")" = "brevik 1.3"
check "--version: wrote to standard error" test ! -s "$work/err"

# A bad argument after a good one is refused all the same, before any window.
for args in --bogus -x file.nc --trace "-Automation --bogus"; do
  run $args
  check "$args: status $status" test "$status" -eq 2
  check "$args: not one line" test "$(wc -l <"$work/err")" -eq 1
  check "$args: not a refusal" grep -q '^brevik: .* (see --help)$' "$work/err"
  check "$args: wrote to standard output" test ! -s "$work/out"
done

exit $fail
