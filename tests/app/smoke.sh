#!/usr/bin/env bash
# Smoke test on a real X display (Xvfb): the panel starts against the simulated controller
# on a pseudo-terminal linked as COM1, connects on its own, and its window shows with the
# connected title. A screenshot of the display is written for the record.
# Usage: smoke.sh PANEL SIMULATOR SCREENSHOT
set -euo pipefail
panel=$1 simulator=$2 shot=$3

. "$(dirname "$0")/../../scripts/lib/ondisplay.sh" smoke "$@"

export BREVIK_COM_DIR=$work
# A user start writes the automation activation file: keep it inside the test folder.
export XDG_DATA_HOME=$work
"$simulator" --link "$work/COM1" --state "$work/sim.state" >"$work/sim.out" 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -e "$work/COM1" ] && break; sleep 0.1; done
[ -e "$work/COM1" ] || { echo "smoke: the simulator placed no COM1 link" >&2; cat "$work/sim.out" >&2; exit 1; }

QT_QPA_PLATFORM=xcb "$panel" >"$work/panel.out" 2>&1 &
pids+=($!)

title="Velmaro PC HMI V1.3-Connect successfully"
window=""
deadline=$((SECONDS + 120))  # generous: CI runs this beside other tests on two cores
while [ $SECONDS -lt $deadline ]; do
  window=$(xdotool search --onlyvisible --name "^${title}\$" 2>/dev/null | head -n1 || true)
  [ -n "$window" ] && break
  sleep 0.1
done
if [ -z "$window" ]; then
  echo "smoke: no visible window titled \"$title\"" >&2
  xdotool search --name "Velmaro" getwindowname %@ >&2 2>/dev/null || true
  cat "$work/panel.out" >&2
  exit 1
fi
xprop -id "$window" WM_NAME _NET_WM_NAME
sleep 1  # let the first state and warning ticks paint
mkdir -p "$(dirname "$shot")"
import -window root "$shot"
[ -s "$shot" ] || { echo "smoke: no screenshot written" >&2; exit 1; }
echo "smoke: window $window shown, screenshot $shot"
