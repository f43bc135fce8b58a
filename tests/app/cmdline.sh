#!/usr/bin/env bash
# The panel's command line without a display: --help and --version print and end with 0,
# an unknown option ends with one line on standard error and status 2. There is no display
# and no platform plugin that works without one: had the panel tried to open a window, it
# would have ended with status 1 and a line of its own. Qt's options in every form reach Qt.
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
for args in --bogus -x file.nc --trace "-Automation --bogus" --platform= "--platform=offscreen --style"; do
  run $args
  check "$args: status $status" test "$status" -eq 2
  check "$args: not one line" test "$(wc -l <"$work/err")" -eq 1
  check "$args: not a refusal" grep -q '^brevik: .* (see --help)$' "$work/err"
  check "$args: wrote to standard output" test ! -s "$work/out"
done

# No display, or a window system Qt cannot start: one line naming the cause and status 1,
# never Qt's abort, and no trace file left behind.
#   ARGS | the line
while IFS='|' read -r args line; do
  rm -f "$work/t.log"
  # shellcheck disable=SC2086
  run $args --trace "$work/t.log"
  check "'$args': status $status" test "$status" -eq 1
  check "'$args': not one line" test "$(wc -l <"$work/err")" -eq 1
  check "'$args': not the cause" grep -qF "brevik: $line" "$work/err"
  check "'$args': left a trace file" test ! -e "$work/t.log"
done <<'CASES'
|no display: neither DISPLAY nor WAYLAND_DISPLAY is set
-platform bogus|cannot start the window system: Could not find the Qt platform plugin "bogus"
--platform=bogus|cannot start the window system: Could not find the Qt platform plugin "bogus"
--display :1999|cannot start the window system: could not connect to display :1999
CASES

# Qt's options in every form reach Qt: the panel runs offscreen (its trace is opened once the
# window system is up) until it is ended.
for args in "--platform=offscreen" "--platform offscreen" "-platform=offscreen" \
            "-platform offscreen --style=fusion --reverse"; do
  rm -f "$work/t.log"
  mkdir -p "$work/com"
  # shellcheck disable=SC2086
  env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u BREVIK_TRACE -u DBUS_SESSION_BUS_ADDRESS \
    BREVIK_COM_DIR="$work/com" XDG_DATA_HOME="$work/data" \
    "$panel" $args --trace "$work/t.log" >"$work/out" 2>"$work/err" &
  pid=$!
  for _ in $(seq 300); do
    [ -e "$work/t.log" ] || ! kill -0 "$pid" 2>/dev/null && break
    sleep 0.1
  done
  check "$args: did not start" test -e "$work/t.log"
  check "$args: ended by itself" kill -0 "$pid"
  kill "$pid" 2>/dev/null
  wait "$pid"
  status=$?
  check "$args: status $status after SIGTERM" test "$status" -eq 143
  check "$args: the window system complained" test "$(grep -c 'window system\|qt.qpa' "$work/err")" -eq 0
done

exit $fail
