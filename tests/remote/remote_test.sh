#!/usr/bin/env bash
# End to end over a remote line: the simulated controller's line served by ser2net on
# 127.0.0.1 and reached through socat as COM1 (remote_line.sh). The panel (main window and
# Manual Process screen, offscreen) connects, polls, enters the screen, positions the axes
# and sees them there, and leaves through "Back"; the controller's own log shows the
# enter and leave commands that came over the line.
# Usage: remote_test.sh SIMULATOR PANEL-TEST
set -euo pipefail
simulator=$1 panel_test=$2
here=$(cd "$(dirname "$0")" && pwd)
source "$here/remote_line.sh"
work=$(mktemp -d -t brevik-remote.XXXXXX)
trap 'remote_line_stop; rm -rf "$work"' EXIT
fail() { echo "remote: $*" >&2; exit 1; }

remote_line_start "$work" "$simulator" --time-scale 100

QT_QPA_PLATFORM=offscreen "$panel_test" || fail "the panel failed over the remote line"

# Write single coil 51 (enter manual mode), then coil 55 (leave), as received by the
# controller on its side of ser2net.
enter=$(grep -n '> 08 05 00 33 FF 00' "$work/sim.log" | head -n1 | cut -d: -f1)
leave=$(grep -n '> 08 05 00 37 FF 00' "$work/sim.log" | tail -n1 | cut -d: -f1)
[ -n "$enter" ] || fail "the controller received no enter command"
[ -n "$leave" ] || fail "the controller received no leave command"
[ "$enter" -lt "$leave" ] || fail "the leave command came before the enter command"
echo "remote: $(grep -c ' > ' "$work/sim.log") requests over ser2net port $REMOTE_LINE_PORT"
