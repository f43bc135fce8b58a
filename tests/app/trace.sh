#!/usr/bin/env bash
# The panel's traffic trace from its command line: BREVIK_TRACE=FILE and --trace FILE (the
# option wins) write the Connect line and the first polls against the simulated controller
# (the panel offscreen) under a header, with the operator's actions between the frames; a
# trace that cannot be created, or a path that holds a FIFO or a device (never replaced),
# ends the start with one line and status 1, before any window.
# Usage: trace.sh PANEL SIMULATOR
set -uo pipefail
panel=$1 simulator=$2
work=$(mktemp -d -t brevik-trace.XXXXXX)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "trace: $*" >&2; exit 1; }

# (XDG_RUNTIME_DIR set: Qt warns on its own when it is not.)
env -u DISPLAY QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$work" \
  "$panel" --trace "$work/no/such/folder/t.log" >"$work/out" 2>"$work/err"
status=$?
[ "$status" -eq 1 ] || fail "an impossible trace file: status $status"
[ "$(wc -l <"$work/err")" -eq 1 ] && grep -q "^brevik: cannot write the trace .*: No such file or directory$" "$work/err" \
  || { cat "$work/err" >&2; fail "an impossible trace file: no one-line message"; }

# What is no file at the path is refused and stays: a FIFO, and a device where we may make one.
mkfifo "$work/fifo"
specials=("$work/fifo:a FIFO")
mknod "$work/null" c 1 3 2>/dev/null && specials+=("$work/null:a device")
for special in "${specials[@]}"; do
  path=${special%%:*} kind=${special#*:}
  type=$(stat -c %F "$path")
  env -u DISPLAY QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$work" "$panel" --trace "$path" \
    >"$work/out" 2>"$work/err"
  status=$?
  [ "$status" -eq 1 ] || fail "$kind at the trace's path: status $status"
  grep -qx "brevik: cannot write the trace $path: $kind, not a file" "$work/err" \
    || { cat "$work/err" >&2; fail "$kind at the trace's path: no reason"; }
  [ "$(stat -c %F "$path")" = "$type" ] || fail "$kind at the trace's path was replaced"
done

mkdir "$work/com"
"$simulator" --link "$work/com/COM1" --state "$work/sim.state" </dev/null >"$work/sim.out" 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -e "$work/com/COM1" ] && break; sleep 0.1; done
[ -e "$work/com/COM1" ] || fail "no simulator"

# Runs the panel until its trace FILE shows the first state poll answered twice.
run_until_polled() {
  local file=$1
  shift
  env BREVIK_COM_DIR="$work/com" XDG_DATA_HOME="$work" QT_QPA_PLATFORM=offscreen "$@" \
    >>"$work/panel.out" 2>&1 &
  local pid=$!
  for _ in $(seq 300); do
    [ "$(grep -c '^.* #[0-9]* answered in ' "$file" 2>/dev/null)" -ge 3 ] && break
    sleep 0.1
  done
  kill "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
}

check_trace() {
  local file=$1
  [ "$(stat -c %a "$file")" = 600 ] || fail "$file: mode $(stat -c %a "$file")"
  head -n 1 "$file" | grep -Eq "^[0-9-]{10} [0-9:.]{12} Trace of brevik [0-9.]+$" \
    || { cat "$file" >&2; fail "$file: no header"; }
  grep -Eq "^[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{3} Connect COM1: opened $work/com/COM1 \(/dev/pts/[0-9]+\); 9600 baud 8E1$" "$file" \
    || { cat "$file" >&2; fail "$file: no Connect line"; }
  # The first poll: register 415, then the firmware version in 448-449.
  grep -q ' #1 > 08 03 01 9F 00 01 B5 41  read 415 state$' "$file" || { cat "$file" >&2; fail "$file: no state poll"; }
  grep -q ' #2 > 08 03 01 C0 00 02 C5 52  read 448-449 firmware version$' "$file" \
    || { cat "$file" >&2; fail "$file: no version read"; }
  grep -q ' #2 < 08 03 04 00 67 00 00 D2 EC$' "$file" || { cat "$file" >&2; fail "$file: no version answer"; }
  grep -q ' Firmware version 103$' "$file" || { cat "$file" >&2; fail "$file: no firmware line"; }
  grep -q ' Operator: entered Velmaro HMI$' "$file" || { cat "$file" >&2; fail "$file: no operator's action"; }
}

run_until_polled "$work/env.log" env BREVIK_TRACE="$work/env.log" "$panel"
check_trace "$work/env.log"

run_until_polled "$work/option.log" env BREVIK_TRACE="$work/not-this.log" "$panel" --trace "$work/option.log"
check_trace "$work/option.log"
[ ! -e "$work/not-this.log" ] || fail "BREVIK_TRACE won over --trace"
echo "trace: both traces written"
