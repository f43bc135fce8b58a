#!/usr/bin/env bash
# The backup and the restore at the line's speed: `brevik --backup` of both sets and a
# `--restore` of that file (no difference: the sets are read and compared, nothing written),
# against velmaro-sim paced at 9600 baud 8E1. For each: the median time of RUNS runs, the
# transactions, the reads of parameter items among them, and the bytes on the line with the
# time those bytes take at 11 bits a character (the line's own byte time), from the
# simulator's log.
#   usage: backup_bench.sh BREVIK VELMARO_SIM [RUNS]
set -euo pipefail
brevik=$(realpath "$1")
sim=$(realpath "$2")
runs=${3:-3}
work=$(mktemp -d)
trap 'kill "$simpid" 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$work"' EXIT
mkdir -p "$work/com" "$work/out"
printf 'parameter=1234\nfactory=5678\n' >"$work/pw"
chmod 600 "$work/pw"
"$sim" --pace --link "$work/com/COM1" --log "$work/line.log" </dev/null >/dev/null 2>&1 &
simpid=$!
for _ in $(seq 100); do [ -e "$work/com/COM1" ] && break; sleep 0.05; done
export BREVIK_COM_DIR="$work/com" QT_QPA_PLATFORM=offscreen

# Runs the command RUNS times; prints "median-seconds transactions reads bytes" of one run.
measure() {
  local times=() from lines
  for _ in $(seq "$runs"); do
    from=$(wc -l <"$work/line.log")
    local s e
    s=$(date +%s.%N)
    "$@" >/dev/null
    e=$(date +%s.%N)
    times+=("$(echo "$e - $s" | bc -l)")
    lines=$(tail -n +"$((from + 1))" "$work/line.log")
  done
  local median
  median=$(printf '%s\n' "${times[@]}" | sort -g | sed -n "$(((runs + 1) / 2))p")
  echo "$lines" | awk -v t="$median" '
    function hex(h,   i, v) { v = 0; for (i = 1; i <= length(h); i++) v = v * 16 + index("0123456789ABCDEF", substr(h, i, 1)) - 1; return v }
    $2 == ">" { n++; if (($4 == "01" || $4 == "03") && hex($5 $6) < 256) reads++ }
    { bytes += NF - 2 }
    END { printf "%.2f %d %d %d\n", t, n, reads, bytes }'
}

"$brevik" --backup "$work/out" --password-file "$work/pw" >/dev/null
file=$(ls "$work/out"/*.ini | head -1)
echo "| operation (9600 baud 8E1, simulator paced) | time, s (median of $runs) | transactions | reads of parameters | bytes on the line | their time on the line, s |"
echo "|---|---|---|---|---|---|"
row() {
  local name=$1
  shift
  read -r t n reads bytes < <(measure "$@")
  printf '| %s | %s | %d | %d | %d | %.2f |\n' "$name" "$t" "$n" "$reads" "$bytes" \
    "$(echo "$bytes * 11 / 9600" | bc -l)"
}
row "\`--backup\` of both sets" "$brevik" --backup "$work/out" --password-file "$work/pw"
row "\`--restore\`, no difference" "$brevik" --restore "$file" --yes --password-file "$work/pw"
