#!/usr/bin/env bash
# The program export at the line's speed: `brevik --export-programs --programs 1-20` with
# programs 1-3 present (43 lines), against velmaro-sim paced at 9600 baud 8E1: the median
# time of RUNS runs, its transactions, the bytes on the line and the time those bytes take
# at 11 bits a character; beside it the same transactions (the requests the panel sent, read
# from the simulator's log) made by a libmodbus master over the same line, and the ratio.
# Then one export without a list (programs 1-999 looked up).
#   usage: export_bench.sh BREVIK VELMARO_SIM EXPORT_REPLAY [RUNS]
set -euo pipefail
brevik=$(realpath "$1")
sim=$(realpath "$2")
replay=$(realpath "$3")
runs=${4:-3}
work=$(mktemp -d)
trap 'kill "$simpid" 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$work"' EXIT
mkdir -p "$work/com" "$work/out"
password=1234  # the simulator's Up/Down Load (parameter) password
printf 'parameter=%d\n' "$password" >"$work/pw"
chmod 600 "$work/pw"
"$sim" --pace --link "$work/com/COM1" --log "$work/line.log" </dev/null >/dev/null 2>&1 &
simpid=$!
for _ in $(seq 100); do [ -e "$work/com/COM1" ] && break; sleep 0.05; done
export BREVIK_COM_DIR="$work/com" QT_QPA_PLATFORM=offscreen

median() { sort -g | sed -n "$(((runs + 1) / 2))p"; }

# Runs the export RUNS times; leaves the log lines of the last run in $work/run.log.
times=()
for _ in $(seq "$runs"); do
  from=$(wc -l <"$work/line.log")
  s=$(date +%s.%N)
  "$brevik" --export-programs "$work/out" --programs 1-20 --password-file "$work/pw" \
    >/dev/null 2>&1 || [ $? -eq 1 ]  # status 1: programs 4-20 are missing, as meant
  e=$(date +%s.%N)
  times+=("$(echo "$e - $s" | bc -l)")
  tail -n +"$((from + 1))" "$work/line.log" >"$work/run.log"
done
t=$(printf '%s\n' "${times[@]}" | median)
read -r n bytes < <(awk '$2 == ">" { n++ } { bytes += NF - 2 } END { print n, bytes }' "$work/run.log")

# The requests without their check field; the masked argument of the transfer command (the
# write of registers 394-395 just before coil 59) is the password again, the others are 0.
awk -v pw="$password" '
  $2 != ">" { next }
  { line = ""; for (i = 3; i <= NF - 2; i++) line = line " " $i; req[++n] = line }
  END {
    arg = sprintf("%02X %02X 00 00", int(pw / 256) % 256, pw % 256)
    for (i = 1; i <= n; i++) {
      r = req[i]
      if (r ~ /\*\*/) {
        sub(/( \*\*)+$/, "", r)
        r = r " " (req[i + 1] ~ /^ 08 05 00 3B FF 00$/ ? arg : "00 00 00 00")
      }
      print substr(r, 2)
    }
  }' "$work/run.log" >"$work/requests"
peer=()
for _ in $(seq "$runs"); do
  read -r pt pn failed < <("$replay" "$work/com/COM1" <"$work/requests")
  [ "$failed" -eq 0 ] || { echo "export_bench: libmodbus saw $failed failed transactions" >&2; exit 1; }
  peer+=("$pt")
done
p=$(printf '%s\n' "${peer[@]}" | median)

echo "| export (9600 baud 8E1, simulator paced) | time, s (median of $runs) | transactions | bytes on the line | their time on the line, s | the same transactions by libmodbus, s | ratio |"
echo "|---|---|---|---|---|---|---|"
printf '| `--programs 1-20`, programs 1-3 present (43 lines) | %.2f | %d | %d | %.2f | %.2f | %.2f |\n' \
  "$t" "$n" "$bytes" "$(echo "$bytes * 11 / 9600" | bc -l)" "$p" "$(echo "$t / $p" | bc -l)"

from=$(wc -l <"$work/line.log")
s=$(date +%s.%N)
"$brevik" --export-programs "$work/out" --password-file "$work/pw" >/dev/null 2>&1
e=$(date +%s.%N)
read -r n bytes < <(tail -n +"$((from + 1))" "$work/line.log" |
  awk '$2 == ">" { n++ } { bytes += NF - 2 } END { print n, bytes }')
printf '| without a list: programs 1-999 looked up, 1-3 present (one run) | %.1f | %d | %d | %.1f | | |\n' \
  "$(echo "$e - $s" | bc -l)" "$n" "$bytes" "$(echo "$bytes * 11 / 9600" | bc -l)"
