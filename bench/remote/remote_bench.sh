#!/usr/bin/env bash
# What a remote line adds to each transaction: the simulated controller paced at 9600 baud
# 8E1, reached directly on its pseudo-terminal, then through ser2net and socat on
# 127.0.0.1 (tests/remote/remote_line.sh), set up as the README says (nodelay on both ends,
# ser2net's character delay off) and with both programs' defaults. On a real network add the
# round trip between the two PCs.
# Usage: remote_bench.sh REMOTE-BENCH SIMULATOR [ROUNDS]
set -euo pipefail
bench=$1 simulator=$2 rounds=${3:-200}
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../tests/remote/remote_line.sh"
work=$(mktemp -d -t brevik-remote-bench.XXXXXX)
trap 'remote_line_stop; rm -rf "$work"' EXIT

echo "| line | transaction | median ms | 95% ms | longest ms |"
echo "|---|---|---|---|---|"
mkdir -p "$work/direct"
"$simulator" --pace --link "$work/direct/COM1" --flash "$work/direct/flash" --usb "$work/direct/usb" \
  </dev/null >"$work/direct/sim.out" 2>&1 &
direct=$!
remote_line_wait 100 test -e "$work/direct/COM1"
BREVIK_COM_DIR=$work/direct "$bench" direct "$rounds"
kill "$direct"
wait "$direct" 2>/dev/null || true

remote_line_start "$work/recipe" "$simulator" --pace
"$bench" "ser2net + socat, nodelay, no chardelay" "$rounds"
remote_line_stop

REMOTE_LINE_PLAIN=1 remote_line_start "$work/plain" "$simulator" --pace
"$bench" "ser2net + socat, their defaults" "$rounds"
remote_line_stop
