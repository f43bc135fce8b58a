#!/usr/bin/env bash
# What publishing the status over MQTT costs the panel: its CPU share and resident memory on
# the main window (polling the paced simulated controller, on Xvfb), with MQTT off and on
# (a mosquitto broker on a free port of 127.0.0.1 and a subscriber to brevik/#), measured
# from outside (/proc), in alternating rounds so that other load on the machine falls on both.
# Usage: mqtt_bench.sh PANEL SIMULATOR [SECONDS] [ROUNDS]   (prints a Markdown table)
set -euo pipefail
panel=$1 simulator=$2 seconds=${3:-30} rounds=${4:-2}

. "$(dirname "$0")/../../scripts/lib/ondisplay.sh" mqtt-bench "$@"
fail() { echo "mqtt bench: $*" >&2; exit 1; }

# CPU time of all the panel's threads in nanoseconds (the scheduler's count, finer than ticks).
cpu_ns() { cat /proc/"$1"/task/*/schedstat | awk '{ s += $1 } END { printf "%d", s }'; }
kib() { awk -v key="$2:" '$1 == key { print $2 }' "/proc/$1/status"; }
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')

printf 'listener %s 127.0.0.1\nallow_anonymous true\npersistence false\nuser %s\n' "$port" "$(id -un)" \
  >"$work/broker.conf"
mosquitto -c "$work/broker.conf" >"$work/broker.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break; sleep 0.1; done
mosquitto_sub -h 127.0.0.1 -p "$port" -t 'brevik/#' -v >"$work/sub.out" 2>&1 &
pids+=($!)
"$simulator" --pace --link "$work/COM1" --state "$work/sim.state" >"$work/sim.out" 2>&1 </dev/null &
pids+=($!)
for _ in $(seq 100); do [ -e "$work/COM1" ] && break; sleep 0.1; done
[ -e "$work/COM1" ] || fail "no simulator: $(cat "$work/sim.out")"

# One measurement: "cpu% rss_kib" of the panel on its main window.
measure() {
  mkdir -p "$work/cfg"
  BREVIK_COM_DIR=$work XDG_CONFIG_HOME=$work/cfg QT_QPA_PLATFORM=xcb "$panel" "$@" \
    >"$work/panel.out" 2>&1 &
  local pid=$!
  local id=""
  for _ in $(seq 300); do
    id=$(xdotool search --onlyvisible --name '^Velmaro PC HMI V1.3-Connect successfully$' 2>/dev/null | head -n1 || true)
    [ -n "$id" ] && break
    sleep 0.1
  done
  [ -n "$id" ] || fail "no connected main window: $(cat "$work/panel.out")"
  sleep 3
  local p0 t0 p1 t1
  p0=$(cpu_ns "$pid"); t0=$(date +%s.%N)
  sleep "$seconds"
  p1=$(cpu_ns "$pid"); t1=$(date +%s.%N)
  local rss
  rss=$(kib "$pid" VmRSS)
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  awk -v p="$((p1 - p0))" -v a="$t0" -v b="$t1" -v rss="$rss" \
    'BEGIN { printf "%.3f %d\n", 100 * p / 1e9 / (b - a), rss }'
}

off_cpu=0 on_cpu=0 off_rss=0 on_rss=0
for _ in $(seq "$rounds"); do
  read -r cpu rss < <(measure)
  off_cpu=$(awk -v a="$off_cpu" -v b="$cpu" 'BEGIN { print a + b }'); off_rss=$((off_rss + rss))
  read -r cpu rss < <(measure --mqtt "mqtt://127.0.0.1:$port" --machine bench)
  on_cpu=$(awk -v a="$on_cpu" -v b="$cpu" 'BEGIN { print a + b }'); on_rss=$((on_rss + rss))
done
grep -q '^brevik/bench/status ' "$work/sub.out" || fail "nothing was published"
statuses=$(grep -c '^brevik/bench/status ' "$work/sub.out")

echo "| main window, paced simulator | panel CPU, % of a core | panel resident memory |"
echo "|---|---|---|"
awk -v r="$rounds" -v c="$off_cpu" -v m="$off_rss" 'BEGIN { printf "| MQTT off | %.3f | %.1f MiB |\n", c / r, m / r / 1024 }'
awk -v r="$rounds" -v c="$on_cpu" -v m="$on_rss" 'BEGIN { printf "| MQTT on | %.3f | %.1f MiB |\n", c / r, m / r / 1024 }'
awk -v r="$rounds" -v a="$off_cpu" -v b="$on_cpu" -v x="$off_rss" -v y="$on_rss" \
  'BEGIN { printf "| difference | %+.3f | %+.1f MiB |\n", (b - a) / r, (y - x) / r / 1024 }'
echo
echo "Means of $rounds alternating rounds of ${seconds} s (after 3 s to settle); $statuses status messages published in all."
