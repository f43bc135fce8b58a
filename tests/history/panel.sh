#!/usr/bin/env bash
# The panel's history when the panel goes without closing, and when its file is damaged, on
# a real X display (Xvfb) with real input, against the paced simulated controller:
#   - a run started on the Auto Process screen, the panel killed with SIGKILL during it: the
#     next start closes the run as "panel stopped" at the time the panel was last seen;
#   - the file overwritten with rubbish: the next start says so on one line, moves it aside,
#     starts a new one, and the panel polls the controller as before.
# Usage: panel.sh PANEL SIMULATOR
set -euo pipefail
panel=$1 simulator=$2

. "$(dirname "$0")/../../scripts/lib/ondisplay.sh" history-panel "$@"
fail() {
  echo "history panel: $*" >&2
  cat "$work"/panel*.err >&2 2>/dev/null || true
  exit 1
}
export BREVIK_COM_DIR=$work HOME=$work XDG_STATE_HOME=$work/state XDG_CONFIG_HOME=$work/config
db=$work/state/brevik/history/hmi-1.sqlite

# Slow motion: program 1 runs for a while.
"$simulator" --pace --time-scale 0.2 --link "$work/COM1" --control "$work/control" \
  </dev/null >"$work/sim.out" 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -e "$work/COM1" ] && [ -e "$work/control" ] && break; sleep 0.1; done
[ -e "$work/COM1" ] || fail "the simulator placed no COM1 link"
control() { printf '%s\n' "$1" | socat -t 5 - "UNIX-CONNECT:$work/control"; }

wait_window() {
  local deadline=$((SECONDS + $2)) w=""
  while [ $SECONDS -lt $deadline ]; do
    w=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | tail -n1 || true)
    [ -n "$w" ] && { echo "$w"; return 0; }
    sleep 0.1
  done
  return 1
}
wait_for() {  # wait_for SECONDS COMMAND...
  local deadline=$((SECONDS + $1))
  shift
  while [ $SECONDS -lt $deadline ]; do "$@" && return 0; sleep 0.2; done
  return 1
}
start_panel() {  # start_panel NAME: pid in panel_pid
  QT_QPA_PLATFORM=xcb "$panel" --machine hmi-1 >"$work/$1.out" 2>"$work/$1.err" &
  panel_pid=$!
  pids+=("$panel_pid")
}
history() { "$panel" --history "$@" --machine hmi-1 --csv; }
has() { history "$1" | grep -q -- "$2"; }  # has TABLE PATTERN

# ---- Killed during a run ----
start_panel panel1
main=$(wait_window '^Velmaro PC HMI V1.3-Connect successfully$' 60) || fail "the panel did not connect"
xdotool windowactivate --sync "$main" 2>/dev/null || true
sleep 1
# "Auto Process" at 261,98 (67 x 18 dialog units); 7 x 13 pixels per 4 x 8 units.
xdotool mousemove --window "$main" 515 174 click 1
auto=$(wait_window '^Auto Process$' 20) || fail "no Auto Process screen"
xdotool windowactivate --sync "$auto" 2>/dev/null || true
sleep 1.5
xdotool mousemove --window "$auto" 55 306 click 1  # "Run" at 15,180 (33 x 17)
wait_for 10 sh -c "printf 'status\n' | socat -t 5 - UNIX-CONNECT:$work/control | grep -q 'run running'" ||
  fail "the run did not start: $(control status)"
wait_for 10 has runs ',,,' ||
  fail "the run is not in the history: $(history runs)"
sleep 3
killed=$(date +%s.%N)
kill -9 "$panel_pid"
wait "$panel_pid" 2>/dev/null || true
control status | grep -q 'run running' || fail "the run ended with the panel"

start_panel panel2
wait_for 30 has runs ',panel stopped,' || fail "the run was not closed: $(history runs)"
end=$(history runs | awk -F, '$5 == "panel stopped" { print $2 }' | tail -n1)
gap=$(python3 -c "import datetime,sys; e=datetime.datetime.strptime('$end','%Y-%m-%dT%H:%M:%S.%fZ').replace(tzinfo=datetime.timezone.utc).timestamp(); print(abs($killed - e))")
echo "history: the killed panel's run ended $gap s from the kill"
python3 -c "import sys; sys.exit(0 if $gap < 2.5 else 1)" || fail "the run ended $gap s away from the kill"
kill "$panel_pid"
wait "$panel_pid" 2>/dev/null || true
"$panel" --history --stats --machine hmi-1 >"$work/stats.out" || fail "--stats failed"
grep -q '^runs      1$' "$work/stats.out" || fail "--stats: $(cat "$work/stats.out")"
grep -q "^file      $db$" "$work/stats.out" || fail "--stats names no file: $(cat "$work/stats.out")"
set +e
"$panel" --history runs --machine nosuch >/dev/null 2>"$work/none.err"; none=$?
"$panel" --history runs --since yesterday --machine hmi-1 >/dev/null 2>"$work/usage.err"; usage=$?
set -e
[ "$none" -eq 1 ] && grep -q 'no history at' "$work/none.err" || fail "no history: status $none"
[ "$usage" -eq 2 ] && grep -q "'yesterday' is no date" "$work/usage.err" || fail "a bad date: status $usage"

# ---- A damaged file ----
head -c 8192 /dev/urandom >"$db"
rm -f "$db-wal" "$db-shm"
control clearlog >/dev/null
start_panel panel3
wait_window '^Velmaro PC HMI V1.3-Connect successfully$' 60 >/dev/null || fail "the panel did not connect on a damaged file"
sleep 4
grep -q "^brevik: history: cannot use $db: .*moved it aside to $db.damaged-.* and started a new one$" "$work/panel3.err" ||
  fail "the damaged file was not told: $(cat "$work/panel3.err")"
ls "$db".damaged-* >/dev/null 2>&1 || fail "the damaged file was not kept aside"
polls=$(control log | awk '$2 == ">" && /08 03 01 9F 00 01 B5 41$/' | wc -l)
[ "$polls" -ge 3 ] || fail "the panel did not poll the state ($polls polls in 4 s)"
[ "$(stat -c %a "$db")" = 600 ] || fail "the new file is not the owner's alone: $(stat -c %a "$db")"
wait_for 10 has link ',connected,COM1,' || fail "nothing kept in the new file: $(history link)"
echo "history: damaged file moved aside; $polls state polls in 4 s"
