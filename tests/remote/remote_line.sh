# The controller's line served over TCP, as on a site where the controller hangs on a serial
# server: the simulated controller on a pseudo-terminal ("the controller's PC"), ser2net
# serving that line on 127.0.0.1, and on the panel's side socat making a local pty that
# reaches it, linked as $BREVIK_COM_DIR/COM1. Sourced by the remote-line test and benchmark.
#
#   remote_line_start WORK SIMULATOR [SIMULATOR-OPTION...]
#   remote_line_stop
#
# The recipe of the README: no Nagle delay on either end of the TCP connection (nodelay) and
# no character delay in ser2net, which otherwise holds received bytes until a pause in the
# line. With REMOTE_LINE_PLAIN=1 both ends keep their defaults instead (for comparison).
#
# After a start: BREVIK_COM_DIR is exported; $WORK/sim.log is the simulator's traffic log, $REMOTE_LINE_PORT the TCP port.

remote_line_pids=()

remote_line_fail() {
  echo "remote line: $*" >&2
  for f in "$remote_line_work"/*.out; do [ -s "$f" ] && { echo "== $f" >&2; cat "$f" >&2; }; done
  return 1
}

remote_line_wait() {  # remote_line_wait TENTHS COMMAND...: true once COMMAND succeeds
  local tenths=$1
  shift
  for _ in $(seq "$tenths"); do "$@" 2>/dev/null && return 0; sleep 0.1; done
  return 1
}

remote_line_listening() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

remote_line_start() {
  remote_line_work=$1
  local simulator=$2
  shift 2
  local work=$remote_line_work
  mkdir -p "$work/com"
  "$simulator" --link "$work/line" --log "$work/sim.log" \
    --state "$work/sim.state" --flash "$work/flash" --usb "$work/usb" "$@" \
    </dev/null >"$work/sim.out" 2>&1 &
  remote_line_pids+=($!)
  remote_line_wait 100 test -e "$work/line" || { remote_line_fail "no simulator"; return 1; }

  # ser2net opens the device itself; the link is the simulator's, its target the device.
  local device port
  device=$(readlink -f "$work/line")
  for _ in $(seq 20); do
    port=$((20000 + RANDOM % 40000))
    remote_line_listening "$port" || break
  done
  local accepter="tcp(nodelay=true)" chardelay=false nodelay=,nodelay
  if [ -n "${REMOTE_LINE_PLAIN:-}" ]; then accepter=tcp chardelay=true nodelay=; fi
  cat >"$work/ser2net.yaml" <<YAML
connection: &controller
  accepter: $accepter,127.0.0.1,$port
  connector: serialdev,$device,9600e81,local
  options:
    kickolduser: true
    chardelay: $chardelay
YAML
  local ser2net
  ser2net=$(command -v ser2net || echo /usr/sbin/ser2net)
  "$ser2net" -n -u -c "$work/ser2net.yaml" -P "$work/ser2net.pid" >"$work/ser2net.out" 2>&1 &
  remote_line_pids+=($!)
  remote_line_wait 100 remote_line_listening "$port" || { remote_line_fail "ser2net does not listen on $port"; return 1; }
  REMOTE_LINE_PORT=$port

  socat "pty,link=$work/com/COM1,raw" "tcp:127.0.0.1:$port$nodelay" >"$work/socat.out" 2>&1 &
  remote_line_pids+=($!)
  remote_line_wait 100 test -e "$work/com/COM1" || { remote_line_fail "no socat pty"; return 1; }
  export BREVIK_COM_DIR=$work/com
}

remote_line_stop() {
  local pid
  for pid in "${remote_line_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${remote_line_pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  remote_line_pids=()
}
