#!/usr/bin/env bash
# The panel against the simulated controller (paced at 9600 baud 8E1) on Xvfb, measured from
# outside: CPU share and resident memory from /proc while the main window polls and while the
# Edit Program screen polls (opened by a click on its button and the edit password typed into
# the prompt, with xdotool), the simulator's CPU share in the same windows, and the time from
# the panel's start to its first answered poll (the simulator's --log timestamps).
# Usage: panel_bench.sh PANEL SIMULATOR [SECONDS]   (prints a Markdown table)
set -euo pipefail
panel=$1 simulator=$2 seconds=${3:-30}

. "$(dirname "$0")/../../scripts/lib/ondisplay.sh" panel-bench "$@"
keep_work() {
  [ -n "${PANEL_BENCH_KEEP:-}" ] && cp -r "$work" "$PANEL_BENCH_KEEP"
}
fail() {
  echo "panel bench: $*" >&2
  import -window root "${PANEL_BENCH_FAILSHOT:-/dev/null}" 2>/dev/null || true
  exit 1
}

now() { date +%s.%N; }
sub() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.6f", a - b }'; }
# The time a process's threads have run, in nanoseconds (the scheduler's own count, not
# clock ticks: a share of a few percent is then more than a few ticks of sampling).
cpu_ns() { cat /proc/"$1"/task/*/schedstat | awk '{ s += $1 } END { printf "%.0f", s }'; }
# The times a process's threads were put on a core (each wake-up counts once): the cost of
# waking that the CPU share of an idle panel hardly shows.
runs() { cat /proc/"$1"/task/*/schedstat | awk '{ s += $3 } END { printf "%.0f", s }'; }
kib() { awk -v key="$2:" '$1 == key { print $2 }' "/proc/$1/status"; }
wait_window() {  # title -> window id
  local id=""
  for _ in $(seq 300); do
    id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n1 || true)
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.1
  done
  return 1
}
# Settles, then samples the panel, the simulator and the X server over the window: prints
# "panel% sim% x% panel_runs_per_s rss_kib".
measure() {
  sleep 3
  local p0 s0 x0 r0 t0 p1 s1 x1 r1 t1
  p0=$(cpu_ns "$panel_pid"); s0=$(cpu_ns "$sim_pid"); x0=$(cpu_ns "$x_pid"); r0=$(runs "$panel_pid")
  t0=$(now)
  sleep "$seconds"
  p1=$(cpu_ns "$panel_pid"); s1=$(cpu_ns "$sim_pid"); x1=$(cpu_ns "$x_pid"); r1=$(runs "$panel_pid")
  t1=$(now)
  awk -v p="$((p1 - p0))" -v s="$((s1 - s0))" -v x="$((x1 - x0))" -v r="$((r1 - r0))" \
      -v t="$(sub "$t1" "$t0")" -v rss="$(kib "$panel_pid" VmRSS)" \
      'BEGIN { printf "%.2f %.2f %.2f %.0f %d\n", p / t / 1e7, s / t / 1e7, x / t / 1e7, r / t, rss }'
}
# The X server xvfb-run started for this script.
x_pid=$(pgrep -P "$PPID" -x Xvfb || true)
[ -n "$x_pid" ] || { echo "panel bench: no Xvfb beside the script" >&2; exit 1; }

export BREVIK_COM_DIR=$work
password=2468
"$simulator" --pace --edit-password "$password" --link "$work/COM1" --log "$work/sim.log" --state "$work/sim.state" \
  >"$work/sim.out" 2>&1 &
sim_pid=$!
pids+=("$sim_pid")
for _ in $(seq 100); do [ -e "$work/COM1" ] && break; sleep 0.1; done
[ -e "$work/COM1" ] || fail "the simulator placed no COM1 link: $(cat "$work/sim.out")"
# The log's clock starts when the simulator opens the log: its birth time on the wall clock.
sim_origin=$(date -d "$(stat -c %w "$work/sim.log")" +%s.%N 2>/dev/null || echo "")

start=$(now)
QT_QPA_PLATFORM=xcb /usr/bin/time -v -o "$work/time.txt" "$panel" >"$work/panel.out" 2>&1 &
time_pid=$!
pids+=("$time_pid")
panel_pid=""
for _ in $(seq 100); do
  panel_pid=$(pgrep -P "$time_pid" || true)
  [ -n "$panel_pid" ] && break
  sleep 0.05
done
[ -n "$panel_pid" ] || fail "the panel did not start"

main=$(wait_window "Velmaro PC HMI V1.3-Connect successfully") ||
  fail "no connected main window: $(cat "$work/panel.out")"

first_poll="n/a"
if [ -n "$sim_origin" ]; then
  t_response=$(awk '$2 == "<" { print $1; exit }' "$work/sim.log")
  [ -n "$t_response" ] &&
    first_poll=$(awk -v o="$sim_origin" -v t="$t_response" -v s="$start" \
      'BEGIN { printf "%.0f", (o + t - s) * 1000 }')
fi

read -r main_cpu main_sim main_x main_runs main_rss < <(measure)

# Edit Program: its button in the main window, then the edit password in the prompt.
xdotool mousemove --window "$main" 515 32 click 1
prompt=$(wait_window "Password") || fail "no password prompt after the Edit Program button"
# The prompt's edit (dialog units 19,15 94x17 at 6x13 base units) comes with a value in it:
# click into it, select it all and type over it.
xdotool mousemove --window "$prompt" 99 38 click 1
sleep 0.3
xdotool key ctrl+a
xdotool type --delay 100 "$password"
sleep 0.3
xdotool key Return
wait_window "Edit Program" >/dev/null || fail "the Edit Program screen did not open"

read -r edit_cpu edit_sim edit_x edit_runs edit_rss < <(measure)

kill "$panel_pid"
wait "$time_pid" 2>/dev/null || true
max_rss=$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$work/time.txt")
total_cpu=$(awk -F': ' '/User time/ { u = $2 } /System time/ { s = $2 } END { print u + s }' "$work/time.txt")
wall=$(sub "$(now)" "$start")

echo "| panel state | panel CPU, % of a core | simulator CPU, % of a core (peer) | panel/simulator | X server CPU, % of a core | panel wake-ups per s | panel resident memory |"
echo "|---|---|---|---|---|---|---|"
for row in "main window polls:$main_cpu:$main_sim:$main_x:$main_runs:$main_rss" "Edit Program polls:$edit_cpu:$edit_sim:$edit_x:$edit_runs:$edit_rss"; do
  IFS=: read -r what cpu simcpu xcpu wakes rss <<<"$row"
  ratio=$(awk -v a="$cpu" -v b="$simcpu" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "n/a" }')
  echo "| $what | $cpu | $simcpu | $ratio | $xcpu | $wakes | $((rss / 1024)) MiB |"
done
echo
echo "Start to first answered poll: $first_poll ms. Whole run (/usr/bin/time): $(printf '%.2f' "$total_cpu") s CPU in $(printf '%.0f' "$wall") s, maximum resident set $((max_rss / 1024)) MiB. Windows of ${seconds} s after 3 s to settle."
