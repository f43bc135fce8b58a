#!/usr/bin/env bash
# The performance table: builds the benchmarks, the panel and the simulator, and prints the
# three tables of the README's "Performance" section from one run (into build/bench.md too):
#   1. the panel's typical transactions at the real line rate against their wire time and a
#      libmodbus master on the same paced line, then reads through noisy lines (answers
#      repeated 2, 8, 50 ms after them, or 4 s late) with wrong values and time a read (bench/line);
#   2. transactions per second over a pseudo-terminal without pacing against a libmodbus
#      master, and CPU time per transaction (bench/link);
#   3. the panel against the simulator on Xvfb, measured from outside (bench/panel);
#   4. operator latency: the real panel on Xvfb, pressed and released with xdotool while its
#      screens poll the paced line, release to the frame on the wire (bench/panel/latency_bench),
#      then the pointer moving at a held and a free jog button: CPU share and polls meanwhile;
#   5. the panel's CPU and memory on the main window with the status over MQTT off and on
#      (bench/telemetry);
#   6. `--backup` of both sets and a restore without difference at the line rate, beside the
#      time of their bytes on the line (bench/backup);
#   7. the program export of 1-20 with 3 present at the line rate, beside the same
#      transactions made by libmodbus on the same line, and the export without a list
#      (bench/export).
# As root the line and link benchmarks run with real-time scheduling (chrt), so that other load on the
# machine does not stretch the line's timing; elsewhere it runs as it is.
#   BREVIK_BENCH_SECONDS  length of each panel measuring window (default 30)
#   BREVIK_BENCH_PRESSES  presses per input of the latency benchmark (default 30)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

bash scripts/install-deps.sh >/dev/null
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target line_bench link_bench latency_bench export_replay brevik velmaro-sim -j 2 >/dev/null

out=build/bench.md
rt=()
if [ "$(id -u)" -eq 0 ] && command -v chrt >/dev/null && chrt -f 10 true 2>/dev/null; then
  rt=(chrt -f 10)
fi
{
  echo "Measured $(date -u +%Y-%m-%d) on $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg) at the start."
  echo
  echo "### At the line rate (9600 baud 8E1, simulator paced)${rt[*]:+, real-time scheduling}"
  "${rt[@]}" ./build/bench/line/line_bench --benchmark_color=false 2>/dev/null |
    sed -n -e '/^| transaction/,$p' | sed -e 's/^(medians/\n&/'
  echo
  echo "### Over a pseudo-terminal without pacing${rt[*]:+, real-time scheduling}"
  "${rt[@]}" ./build/bench/link/link_bench --rounds=5 --benchmark_color=false 2>/dev/null |
    sed -n -e '/^| transaction/,$p' | sed -e 's/^(medians/\n&/'
  echo
  echo "### The panel against the simulator (Xvfb)"
  bash bench/panel/panel_bench.sh build/app/brevik build/sim/velmaro-sim "${BREVIK_BENCH_SECONDS:-30}"
  echo
  echo "### Operator latency (Xvfb, xdotool, simulator paced)"
  xvfb-run -a -s "-screen 0 1024x768x24" ./build/bench/panel/latency_bench build/app/brevik \
    "${BREVIK_BENCH_PRESSES:-30}" 2>/dev/null
  echo
  echo "### Status over MQTT (Xvfb, simulator paced)"
  bash bench/telemetry/mqtt_bench.sh build/app/brevik build/sim/velmaro-sim "${BREVIK_BENCH_SECONDS:-30}" 3
  echo
  echo "### Backup and restore (simulator paced)"
  bash bench/backup/backup_bench.sh build/app/brevik build/sim/velmaro-sim 5
  echo
  echo "### Program export (simulator paced)"
  bash bench/export/export_bench.sh build/app/brevik build/sim/velmaro-sim \
    build/bench/export/export_replay 5
} | tee "$out"
