#!/usr/bin/env bash
# The backup menu on a real X display (Xvfb), driven with real input: the main window's
# menu, the file dialog, the password prompts, the progress window and the summary; first
# a backup, then a restore of a field changed through the simulator's control socket, then
# an export of programs 1-5 (1-3 present) that leaves no "file not found" warning behind,
# then the question at the next start about a restore stopped part-way, answered Yes.
# Usage: gui.sh PANEL SIMULATOR SCREENSHOT
set -euo pipefail
panel=$1 simulator=$2 shot=$3

. "$(dirname "$0")/../../scripts/lib/ondisplay.sh" backup-gui "$@"
fail() {
  echo "backup gui: $*" >&2
  xdotool search --onlyvisible --name '.' getwindowname %@ >&2 2>/dev/null || true
  import -window root "$shot" 2>/dev/null || true
  cat "$work/panel.out" >&2 || true
  exit 1
}

export BREVIK_COM_DIR=$work HOME=$work XDG_DATA_HOME=$work XDG_STATE_HOME=$work/state
mkdir -p "$work/backups"
# At the line's real rate, so that the progress window stays up a while.
"$simulator" --pace --link "$work/COM1" --control "$work/control" --flash "$work/flash" \
  </dev/null >"$work/sim.out" 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -e "$work/COM1" ] && [ -e "$work/control" ] && break; sleep 0.1; done
[ -e "$work/COM1" ] || fail "the simulator placed no COM1 link"

control() {  # one control command; prints the reply
  printf '%s\n' "$1" | socat -t 5 - "UNIX-CONNECT:$work/control"
}

# The first visible window whose name matches, within `seconds`.
wait_window() {
  local name=$1 seconds=${2:-60} deadline=$((SECONDS + ${2:-60})) w=""
  while [ $SECONDS -lt $deadline ]; do
    w=$(xdotool search --onlyvisible --name "$name" 2>/dev/null | tail -n1 || true)
    [ -n "$w" ] && { echo "$w"; return 0; }
    sleep 0.1
  done
  return 1
}
wait_gone() {
  local name=$1 deadline=$((SECONDS + ${2:-120}))
  while [ $SECONDS -lt $deadline ]; do
    xdotool search --onlyvisible --name "$name" >/dev/null 2>&1 || return 0
    sleep 0.1
  done
  return 1
}
# Clicks at x, y of a window's client area.
click() {
  xdotool mousemove --window "$1" "$2" "$3" click 1
}
# The window menu entry `n` (0: About): right-click in the main window, then the entry.
menu() {
  xdotool mousemove --window "$main" 40 40 click 3
  sleep 0.5
  for _ in $(seq $(($1 + 1))); do xdotool key Down; done
  xdotool key Return
}
# A password prompt: the number typed into its field, then its OK button clicked.
password() {
  local w
  w=$(wait_window "^$1\$" 30) || fail "no prompt \"$1\""
  xdotool windowactivate --sync "$w" 2>/dev/null || true
  sleep 0.2
  # The field at 19, 15 (94 x 17 dialog units), OK at 130, 7 (50 x 14); 7 x 13 pixels per
  # 4 x 8 units. OK holds the focus when the prompt opens.
  click "$w" 115 38
  xdotool key ctrl+a
  xdotool type --delay 20 "$2"
  click "$w" 270 22
}
# Qt's file dialog: the path typed into its name field, then Enter.
choose() {
  local w
  w=$(wait_window "$1" 30) || fail "no file dialog \"$1\""
  xdotool windowactivate --sync "$w" 2>/dev/null || true
  sleep 0.3
  xdotool key ctrl+a
  xdotool type --delay 5 "$2"
  xdotool key Return
}

QT_QPA_PLATFORM=xcb "$panel" >"$work/panel.out" 2>&1 &
panel_pid=$!
pids+=($panel_pid)
main=$(wait_window '^Velmaro PC HMI V1.3-Connect successfully$' 120) || fail "the panel did not connect"
xdotool windowactivate --sync "$main" 2>/dev/null || true
sleep 1

# ---- Back up ----
menu 1  # Back Up Machine...
choose 'Back Up Machine' "$work/backups"
password 'Parameter Password' 1234
password 'Factory Password' 5678
wait_window '^Back Up Machine$' 20 >/dev/null || fail "no progress window while backing up"
wait_gone '^Back Up Machine$' 120 || fail "the backup did not end"
summary=$(wait_window '^brevik$' 30) || fail "no summary after the backup"
backup=$(ls "$work"/backups/brevik-backup-*.ini 2>/dev/null | head -n1 || true)
[ -n "$backup" ] || { import -window root "$shot"; fail "no backup file written"; }
grep -q '^\[factory\]$' "$backup" || fail "the backup lacks the factory set"
xdotool windowactivate --sync "$summary" 2>/dev/null || true
xdotool key Return
wait_gone '^brevik$' 10 || fail "the summary stayed"

# ---- Restore a changed field ----
before=$(control "get reg32 36")
[ "$(control "set reg32 36 99999")" = ok ] || fail "the control socket did not take a command"
menu 2  # Restore Parameters...
choose 'Restore Parameters' "$backup"
password 'Parameter Password' 1234
password 'Factory Password' 5678
question=$(wait_window '^brevik$' 60) || fail "no question with the differences"
xdotool windowactivate --sync "$question" 2>/dev/null || true
sleep 0.2
xdotool key alt+y
wait_window '^Restore Parameters$' 20 >/dev/null || fail "no progress window while restoring"
wait_gone '^Restore Parameters$' 120 || fail "the restore did not end"
summary=$(wait_window '^brevik$' 30) || fail "no summary after the restore"
import -window root "$shot"
after=$(control "get reg32 36")
[ "$after" = "$before" ] || fail "register 36 is $after after the restore, was $before"
xdotool windowactivate --sync "$summary" 2>/dev/null || true
xdotool key Return
wait_gone '^brevik$' 10 || fail "the summary stayed"

# ---- Export programs 1-5, of which 1-3 are on the controller ----
[ "$(control "get coil 403")" = "ok 0" ] || fail "coil 403 set before the export"
mkdir -p "$work/programs"
menu 3  # Export Programs...
choose 'Export Programs' "$work/programs"
list=$(wait_window '^Export Programs$' 30) || fail "no question for the programs"
xdotool windowactivate --sync "$list" 2>/dev/null || true
sleep 0.3
xdotool type --delay 20 "1-5"
xdotool key Return
password 'Up/Down Load Password' 1234
summary=$(wait_window '^brevik$' 120) || fail "no summary after the export"
for p in 1 2 3; do [ -s "$work/programs/program-$p.txt" ] || fail "program $p not exported"; done
[ ! -e "$work/programs/program-4.txt" ] || fail "a missing program was written"
[ "$(control "get coil 403")" = "ok 0" ] || fail "the export left coil 403 (file not found) set"
xdotool windowactivate --sync "$summary" 2>/dev/null || true
xdotool key Return

# ---- A restore stopped part-way, put back at the next start ----
# The panel goes as a kill would take it, after the restore had written the user set's first
# field (register 68-69) and noted it in its journal; the journal holds the values before,
# which the backup holds too.
kill "$panel_pid"
wait "$panel_pid" 2>/dev/null || true
first=$(control "get reg32 68")
[ "$(control "set reg32 68 4242")" = ok ] || fail "the control socket did not take a command"
mkdir -p "$work/state/brevik"
journal=$work/state/brevik/restore-journal.ini
{
  printf '# restore of: %s\n# restore started: 2026-12-17 22:00:00 UTC\n' "$backup"
  printf '# restore stopped in: user\n# fields written: 1 of 76\n# committing: no\n'
  sed '/^\[factory\]$/,$d' "$backup"
} >"$journal"
chmod 600 "$journal"
QT_QPA_PLATFORM=xcb "$panel" >"$work/panel.out" 2>&1 &
pids+=($!)
question=$(wait_window '^brevik$' 120) || fail "no question about the stopped restore at the start"
xdotool windowactivate --sync "$question" 2>/dev/null || true
sleep 0.2
xdotool key alt+y
password 'Parameter Password' 1234
summary=$(wait_window '^brevik$' 60) || fail "no summary after putting back"
[ "$(control "get reg32 68")" = "$first" ] || fail "register 68 is $(control "get reg32 68") after putting back, was $first"
[ ! -e "$journal" ] || fail "the journal stayed after putting back"
xdotool windowactivate --sync "$summary" 2>/dev/null || true
xdotool key Return
wait_window '^Velmaro PC HMI V1.3-Connect successfully$' 30 >/dev/null || fail "the panel did not go on after putting back"
echo "backup gui: backed up to $backup, restored ($after), exported programs 1-3, put back a stopped restore ($first); screenshot $shot"
