#!/usr/bin/env bash
# The panel's status over MQTT against real mosquitto brokers (started here on free ports of
# 127.0.0.1, each with its own configuration) and the paced simulated controller, which runs
# program 1 from power-up, slowed down so that it is still running when the panel comes:
#   - online=true and a status with the state the main window shows; the requests on the line
#     are the same with and without MQTT;
#   - a state change in the controller (a servo alarm stops the run) reaches a subscriber
#     within about one poll period (figure printed), with the run's end as an event;
#   - the broker stopped for 10 s: the panel polls on as before, says so once, and the status
#     is back after the broker returns, kept retained by a refresh every keep-alive period;
#     kill -9 of the panel gives online=false (and its status expires), so does its
#     "Exit" (on Xvfb, a clean disconnection) and a hung panel (within the keep-alive, 5 s);
#   - a broker with logins refuses a wrong password with a clear line, takes the right one;
#   - TLS with a CA made here connects; another CA is refused with a clear line;
#   - faulty settings on the command line (a machine name MQTT cannot carry too): one line
#     and status 2, before any window; a fault in the settings file holds up no polling;
#   - a late subscriber gets the retained status and online; a broker that never answers
#     the connection is named as such;
#   - examples/machines.py prints the machine in its table.
# Usage: mqtt.sh PANEL SIMULATOR EXAMPLE
set -uo pipefail
panel=$1 simulator=$2 example=$3
work=$(mktemp -d -t brevik-mqtt.XXXXXX)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill -9 "$pid" 2>/dev/null; done
  wait 2>/dev/null
  [ -n "${MQTT_TEST_KEEP:-}" ] && cp -r "$work" "$MQTT_TEST_KEEP"
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "mqtt: $*" >&2; exit 1; }
now() { date +%s.%N; }
ms_between() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.0f", (b - a) * 1000 }'; }
free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}
# wait_for SECONDS COMMAND...: true as soon as COMMAND is.
wait_for() {
  local tenths=$(($1 * 10))
  shift
  for _ in $(seq "$tenths"); do "$@" && return 0; sleep 0.1; done
  return 1
}
listening() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

# start_broker NAME PORT [EXTRA CONFIGURATION LINES]: pid in broker_pid.
start_broker() {
  local name=$1 port=$2
  shift 2
  {
    echo "listener $port 127.0.0.1"
    echo "persistence false"
    echo "user $(id -un)"
    for line in "$@"; do echo "$line"; done
    grep -q '^allow_anonymous' <(printf '%s\n' "$@") || echo "allow_anonymous true"
  } >"$work/$name.conf"
  mosquitto -c "$work/$name.conf" >>"$work/$name.log" 2>&1 &
  broker_pid=$!
  pids+=("$broker_pid")
  wait_for 10 listening "$port" || fail "broker $name did not start: $(cat "$work/$name.log")"
}

# subscribe NAME PORT TOPIC [OPTIONS...]: "UNIXTIME TOPIC PAYLOAD" lines in $work/NAME.sub.
subscribe() {
  local name=$1 port=$2 topic=$3
  shift 3
  mosquitto_sub -h 127.0.0.1 -p "$port" -t "$topic" -F '%U %t %p' "$@" >"$work/$name.sub" 2>&1 &
  pids+=($!)
  sleep 0.3
}

ctl() { echo "$*" | socat - "UNIX-CONNECT:$work/ctl"; }
# The requests of the simulator's log since `clearlog`: "> 08 03 ..." lines with their times.
requests() { ctl log | awk '$2 == ">"'; }

# start_panel NAME CONFIG_HOME COM_DIR ARGS...: pid in panel_pid, output in $work/NAME.err.
start_panel() {
  local name=$1 config=$2 com=$3
  shift 3
  env -u DISPLAY BREVIK_COM_DIR="$com" XDG_CONFIG_HOME="$config" XDG_DATA_HOME="$work" \
    XDG_RUNTIME_DIR="$work/run" QT_QPA_PLATFORM=offscreen "$panel" "$@" \
    >"$work/$name.out" 2>"$work/$name.err" &
  panel_pid=$!
  pids+=("$panel_pid")
}
stop_panel() { kill "$panel_pid" 2>/dev/null; wait "$panel_pid" 2>/dev/null; }

mkdir -p "$work/com" "$work/nocom" "$work/run" "$work/none" "$work/cfg/brevik"
chmod 700 "$work/run"
printf '[mqtt]\nkeepalive=5\n' >"$work/cfg/brevik/brevik.conf"

# ---- Faulty settings on the command line: one line, status 2, no window --------------------
refused() {  # refused WHAT PATTERN ARGS...
  local what=$1 pattern=$2
  shift 2
  env -u DISPLAY -u QT_QPA_PLATFORM XDG_CONFIG_HOME="$work/none" timeout 20 "$panel" "$@" \
    >"$work/refused.out" 2>"$work/refused.err"
  local status=$?
  [ "$status" -eq 2 ] || fail "$what: status $status ($(cat "$work/refused.err"))"
  [ "$(wc -l <"$work/refused.err")" -eq 1 ] && grep -q "$pattern" "$work/refused.err" ||
    fail "$what: not one clear line: $(cat "$work/refused.err")"
}
refused "a bad scheme" "^brevik: mqtt: bad URL 'http://x': the scheme must be mqtt or mqtts$" \
  --mqtt http://x
refused "a bad port" "^brevik: mqtt: bad URL 'mqtt://x:99999': the port" --mqtt mqtt://x:99999
mkdir -p "$work/none/brevik"
printf '[mqtt]\nca_file=%s/no-such-ca.pem\n' "$work" >"$work/none/brevik/brevik.conf"
refused "a missing CA file" "^brevik: mqtt: cannot read the CA file .*no-such-ca.pem: No such file" \
  --mqtt mqtts://127.0.0.1:1
echo secret >"$work/open.pass"
chmod 644 "$work/open.pass"
printf '[mqtt]\nusername=u\npassword_file=%s/open.pass\n' "$work" >"$work/none/brevik/brevik.conf"
refused "a password file others may read" "password file .*open.pass may be read by others" \
  --mqtt mqtt://127.0.0.1:1
rm -rf "$work/none/brevik"
refused "a machine name with a line feed" \
  "^brevik: mqtt: the machine name contains a control character (0x0A, a line feed) at byte 5$" \
  --mqtt mqtt://127.0.0.1:1 --machine "$(printf 'mill\nX')"
refused "a machine name with ESC" "^brevik: mqtt: the machine name contains a control character (0x1B, ESC) at byte 1$" \
  --machine "$(printf '\033[2J')"
refused "a machine name that is not UTF-8" "^brevik: mqtt: the machine name is not valid UTF-8 (byte 3)$" \
  --mqtt mqtt://127.0.0.1:1 --machine "$(printf 'ab\377')"
refused "a machine name too long for a topic" "^brevik: mqtt: the machine name is 65522 bytes long" \
  --mqtt mqtt://127.0.0.1:1 --machine "$(head -c 65522 /dev/zero | tr '\0' m)"

# ---- The simulator, running program 1 slowly from power-up ---------------------------------
echo "C 252 1" >"$work/sim.state"
chmod 600 "$work/sim.state"
"$simulator" --pace --time-scale 0.05 --link "$work/com/COM1" --state "$work/sim.state" \
  --control "$work/ctl" </dev/null >"$work/sim.out" 2>&1 &
pids+=($!)
wait_for 10 test -S "$work/ctl" || fail "no simulator: $(cat "$work/sim.out")"
ctl status | grep -q "state 3 run running" || fail "the simulator is not running program 1"

# ---- A fault in the settings file: told without a modal box, polling goes on ---------------
mkdir -p "$work/badcfg/brevik"
printf '[mqtt]\nurl=mqtts://127.0.0.1:1\nca_file=%s/no-such-ca.pem\n' "$work" >"$work/badcfg/brevik/brevik.conf"
ctl clearlog >/dev/null
start_panel badcfg "$work/badcfg" "$work/com"
# From the moment the panel says the fault (its start, once the window system is up).
wait_for 20 grep -q 'cannot read the CA file' "$work/badcfg.err" || fail "the file's fault not said: $(cat "$work/badcfg.err")"
sleep 2
early=$(requests | grep -c '08 03 01 9F 00 01 B5 41$')
sleep 3
stop_panel
polls=$(requests | grep -c '08 03 01 9F 00 01 B5 41$')
echo "mqtt: a fault in the settings file: $early state polls in the first 2 s, $polls in 5 s"
[ "$early" -ge 1 ] && [ "$polls" -ge 3 ] || fail "a fault in the settings file held up polling: $early, $polls state polls"
grep -q '^brevik: mqtt: cannot read the CA file .*no-such-ca.pem: .* (the panel runs without MQTT)$' "$work/badcfg.err" ||
  fail "the file's fault: $(cat "$work/badcfg.err")"

# ---- Without MQTT: the requests the main window makes --------------------------------------
ctl clearlog >/dev/null
start_panel plain "$work/none" "$work/com"
sleep 5
stop_panel
requests | cut -d' ' -f2- | sort -u >"$work/plain.requests"
grep -q '^> 08 03 01 9F 00 01 B5 41$' "$work/plain.requests" || fail "no state poll without MQTT"

# ---- With MQTT ----------------------------------------------------------------------------
port=$(free_port)
start_broker plain "$port"
plain_broker=$broker_pid
subscribe all "$port" 'brevik/#' -v
ctl clearlog >/dev/null
start_panel mqtt "$work/cfg" "$work/com" --mqtt "mqtt://127.0.0.1:$port" --machine m1 \
  --trace "$work/mqtt.trace"
mqtt_panel=$panel_pid
wait_for 20 grep -q ' brevik/m1/online true$' "$work/all.sub" || fail "no online=true: $(cat "$work/mqtt.err")"
wait_for 20 grep -q ' brevik/m1/status .*"link":"connected","state":"Running"' "$work/all.sub" ||
  fail "no status with the state Running: $(grep status "$work/all.sub" | tail -n 2)"
wait_for 10 grep -q ' brevik/m1/status .*"firmware":103,' "$work/all.sub" ||
  fail "no firmware version in the status"

# The example's table, while the panel runs.
# Debian's own Python, where python3-paho-mqtt is (not another python3 first on the path).
python=/usr/bin/python3
[ -x "$python" ] || python=python3
"$python" "$example" --host 127.0.0.1 --port "$port" --wait 2 >"$work/table.out" 2>&1 ||
  fail "the example failed: $(cat "$work/table.out")"
grep -Eq '^m1 +yes +connected +Running ' "$work/table.out" || fail "the example's table: $(cat "$work/table.out")"

# A subscriber that comes after the last status still gets the status and online: both retained.
mosquitto_sub -h 127.0.0.1 -p "$port" -t 'brevik/m1/online' -t 'brevik/m1/status' -C 2 -W 5 \
  -F '%r %t %p' >"$work/late.sub" 2>&1
grep -q '^1 brevik/m1/online true$' "$work/late.sub" || fail "online not retained: $(cat "$work/late.sub")"
grep -q '^1 brevik/m1/status {' "$work/late.sub" || fail "the status not retained: $(cat "$work/late.sub")"

# A state change: a servo alarm stops the run.
t0=$(now)
ctl input 112 on >/dev/null
wait_for 20 grep -q ' brevik/m1/status .*"state":"Standby"' "$work/all.sub" ||
  fail "the state change did not arrive"
t1=$(grep ' brevik/m1/status .*"state":"Standby"' "$work/all.sub" | head -n 1 | cut -d' ' -f1)
echo "mqtt: state change in the controller to the subscriber: $(ms_between "$t0" "$t1") ms (state poll every 800 ms)"
[ "$(ms_between "$t0" "$t1")" -lt 5000 ] || fail "the state change took $(ms_between "$t0" "$t1") ms"
wait_for 10 grep -q ' brevik/m1/events {"event":"run ended","duration_s":null,' "$work/all.sub" ||
  fail "no run ended event: $(grep events "$work/all.sub")"
ctl input 112 off >/dev/null
sleep 2
requests | cut -d' ' -f2- | sort -u >"$work/mqtt.requests"
diff "$work/plain.requests" "$work/mqtt.requests" >"$work/requests.diff" ||
  fail "other requests with MQTT than without: $(cat "$work/requests.diff")"

# The broker goes away for 10 s: polling goes on, said once, status back after it returns.
kill "$plain_broker"
wait "$plain_broker" 2>/dev/null
ctl clearlog >/dev/null
sleep 10
requests | awk '$0 ~ /08 03 01 9F 00 01 B5 41$/ { print $1 }' >"$work/outage.polls"
start_broker plain "$port"
subscribe back "$port" brevik/m1/status -C 1
wait_for 40 grep -q ' brevik/m1/status .*"state":"Standby"' "$work/back.sub" ||
  fail "no status after the broker came back: $(cat "$work/mqtt.err")"
polls=$(wc -l <"$work/outage.polls")
gap=$(awk 'NR > 1 && $1 - last > max { max = $1 - last } { last = $1 } END { printf "%.0f", max * 1000 }' "$work/outage.polls")
echo "mqtt: broker down 10 s: $polls state polls, longest gap $gap ms"
[ "$polls" -ge 8 ] && [ "$gap" -lt 2500 ] || fail "polling suffered while the broker was down"
[ "$(grep -c 'lost the broker' "$work/mqtt.err")" -eq 1 ] || fail "the loss not said once: $(cat "$work/mqtt.err")"
[ "$(grep -c 'connected to 127.0.0.1' "$work/mqtt.err")" -eq 2 ] || fail "the return not said: $(cat "$work/mqtt.err")"
[ "$(grep -c ' mqtt: lost the broker 127.0.0.1' "$work/mqtt.trace")" -eq 1 ] || fail "the loss not in the trace once"

# The status is retained for three keep-alive periods (5 s here) after it went out, and sent
# again every period: a subscriber that comes long after the last change still gets it.
sleep 16
mosquitto_sub -h 127.0.0.1 -p "$port" -t 'brevik/m1/online' -t 'brevik/m1/status' -C 2 -W 5 \
  -F '%r %t %p' >"$work/later.sub" 2>&1
grep -q '^1 brevik/m1/status {' "$work/later.sub" || fail "the status not kept up: $(cat "$work/later.sub")"

# kill -9: the broker says online=false for the panel, its last will.
subscribe will "$port" brevik/m1/online
t0=$(now)
{ kill -9 "$mqtt_panel"; wait "$mqtt_panel"; } 2>/dev/null
wait_for 20 grep -q ' brevik/m1/online false$' "$work/will.sub" || fail "no online=false after kill -9"
t1=$(grep ' brevik/m1/online false$' "$work/will.sub" | head -n 1 | cut -d' ' -f1)
echo "mqtt: kill -9 to online=false: $(ms_between "$t0" "$t1") ms"
# The retained status still says "connected": the example shows the link as unknown.
"$python" "$example" --host 127.0.0.1 --port "$port" --wait 2 >"$work/gone.out" 2>&1 ||
  fail "the example failed: $(cat "$work/gone.out")"
grep -Eq '^m1 +no +unknown ' "$work/gone.out" || fail "a gone panel's link: $(cat "$work/gone.out")"
# Its status expires (15 s after the last one): a subscriber that comes then gets online=false
# and no status that would say the link is connected.
status_gone() {
  [ -z "$(mosquitto_sub -h 127.0.0.1 -p "$port" -t brevik/m1/status -C 1 -W 1 -F '%p' 2>/dev/null)" ]
}
for _ in $(seq 25); do status_gone && break; sleep 1; done
status_gone || fail "the killed panel's status is still retained $(ms_between "$t0" "$(now)") ms after"
echo "mqtt: kill -9 to the status expired: $(ms_between "$t0" "$(now)") ms (the status expires 15 s after it went out)"
mosquitto_sub -h 127.0.0.1 -p "$port" -t 'brevik/m1/online' -t 'brevik/m1/status' -W 2 \
  -F '%r %t %p' >"$work/dead.sub" 2>/dev/null
[ "$(grep -c . "$work/dead.sub")" -eq 1 ] && grep -q '^1 brevik/m1/online false$' "$work/dead.sub" ||
  fail "after the expiry: $(cat "$work/dead.sub")"

# A clean exit (the "Exit" button, on Xvfb) says online=false itself and disconnects cleanly:
# the broker logs a disconnection, not a connection closed (which would send the last will).
subscribe clean "$port" brevik/m2/online
cat >"$work/exit.sh" <<'EXIT'
work=$1 panel=$2 port=$3
env BREVIK_COM_DIR="$work/com" XDG_CONFIG_HOME="$work/cfg" XDG_DATA_HOME="$work" \
  XDG_RUNTIME_DIR="$work/run" QT_QPA_PLATFORM=xcb "$panel" --mqtt "mqtt://127.0.0.1:$port" \
  --machine m2 >"$work/clean.out" 2>"$work/clean.err" &
pid=$!
id=""
for _ in $(seq 300); do
  id=$(xdotool search --onlyvisible --name '^Velmaro PC HMI V1.3-Connect successfully$' 2>/dev/null | head -n1)
  [ -n "$id" ] && grep -q ' brevik/m2/online true$' "$work/clean.sub" && break
  sleep 0.1
done
[ -n "$id" ] || { kill -9 "$pid"; exit 3; }
sleep 0.5
grep -c 'disconnected\.$' "$work/plain.log" >"$work/disconnections.before"
xdotool mousemove --window "$id" 515 362 click 1  # "Exit": dialog units 261,214 67x18
for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$pid" 2>/dev/null && { kill -9 "$pid"; exit 4; }
wait "$pid"
EXIT
xvfb-run -a -s "-screen 0 1024x768x24" bash "$work/exit.sh" "$work" "$panel" "$port"
status=$?
[ "$status" -eq 0 ] || fail "m2: the panel did not end cleanly on Exit (status $status): $(cat "$work/clean.err")"
wait_for 3 grep -q ' brevik/m2/online false$' "$work/clean.sub" || fail "m2: no online=false at its end"
wait_for 3 test "$(grep -c 'disconnected\.$' "$work/plain.log")" -gt "$(cat "$work/disconnections.before")" ||
  fail "m2: no clean disconnection: $(tail -n 3 "$work/plain.log")"
grep -q 'closed its connection' <(tail -n 2 "$work/plain.log") && fail "m2: the connection was dropped, not closed"

# A panel that hangs (stopped; its socket stays open): online=false within 1.5 x keep-alive.
subscribe hung "$port" brevik/m5/online
start_panel hung "$work/cfg" "$work/nocom" --mqtt "mqtt://127.0.0.1:$port" --machine m5
wait_for 20 grep -q ' brevik/m5/online true$' "$work/hung.sub" || fail "m5: no online=true"
t0=$(now)
kill -STOP "$panel_pid"
wait_for 20 grep -q ' brevik/m5/online false$' "$work/hung.sub" || fail "m5: no online=false while hung"
t1=$(grep ' brevik/m5/online false$' "$work/hung.sub" | head -n 1 | cut -d' ' -f1)
echo "mqtt: a hung panel to online=false: $(ms_between "$t0" "$t1") ms (keep-alive 5 s)"
{ kill -9 "$panel_pid"; wait "$panel_pid"; } 2>/dev/null

# ---- A broker that takes the connection and never answers -----------------------------------
port=$(free_port)
python3 -c 'import socket, sys, time
s = socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("127.0.0.1", int(sys.argv[1]))); s.listen(8); held = []
while True:
    c, _ = s.accept(); held.append(c)' "$port" &
pids+=($!)
wait_for 10 listening "$port" || fail "no silent listener"
start_panel silent "$work/cfg" "$work/nocom" --mqtt "mqtt://127.0.0.1:$port" --machine m6
# (the keep-alive of these settings is 5 s: the answer is waited for 4 s)
wait_for 30 grep -q "^brevik: mqtt: the broker 127.0.0.1:$port took the connection but did not answer it in 4 s; trying again in the background$" "$work/silent.err" ||
  fail "a silent broker: $(cat "$work/silent.err")"
kill -0 "$panel_pid" || fail "the panel ended on a silent broker"
stop_panel

# ---- Logins ---------------------------------------------------------------------------------
port=$(free_port)
mosquitto_passwd -b -c "$work/users" panel right-one >/dev/null 2>&1
chmod 600 "$work/users"
start_broker login "$port" "allow_anonymous false" "password_file $work/users"
mkdir -p "$work/login/brevik"
for pass in wrong-one right-one; do
  echo "$pass" >"$work/$pass.pass"
  chmod 600 "$work/$pass.pass"
  printf '[mqtt]\nurl=mqtt://127.0.0.1:%s\nmachine=m3\nusername=panel\npassword_file=%s\n' \
    "$port" "$work/$pass.pass" >"$work/login/brevik/brevik.conf"
  start_panel "$pass" "$work/login" "$work/nocom"
  if [ "$pass" = wrong-one ]; then
    wait_for 20 grep -q "mqtt: the broker 127.0.0.1:$port refused the connection: Not authorized; trying again in the background$" "$work/$pass.err" ||
      fail "a wrong login: $(cat "$work/$pass.err")"
    sleep 2
    kill -0 "$panel_pid" || fail "the panel ended on a wrong login"
    [ "$(grep -c refused "$work/$pass.err")" -eq 1 ] || fail "the refusal said more than once"
  else
    wait_for 20 grep -q "mqtt: connected to 127.0.0.1:$port as brevik/m3" "$work/$pass.err" ||
      fail "the right login: $(cat "$work/$pass.err")"
  fi
  stop_panel
done

# ---- TLS ------------------------------------------------------------------------------------
for ca in ca other; do
  openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/$ca.key" -out "$work/$ca.pem" -days 1 \
    -subj "/CN=Brevik test $ca" >/dev/null 2>&1 || fail "openssl: no CA"
done
openssl req -newkey rsa:2048 -nodes -keyout "$work/server.key" -out "$work/server.csr" \
  -subj "/CN=localhost" >/dev/null 2>&1
printf 'subjectAltName=IP:127.0.0.1,DNS:localhost\n' >"$work/server.ext"
openssl x509 -req -in "$work/server.csr" -CA "$work/ca.pem" -CAkey "$work/ca.key" -CAcreateserial \
  -out "$work/server.pem" -days 1 -extfile "$work/server.ext" >/dev/null 2>&1 || fail "openssl: no certificate"
port=$(free_port)
start_broker tls "$port" "cafile $work/ca.pem" "certfile $work/server.pem" "keyfile $work/server.key"
mkdir -p "$work/tls/brevik"
for ca in ca other; do
  printf '[mqtt]\nurl=mqtts://127.0.0.1:%s\nmachine=m4\nca_file=%s\n' "$port" "$work/$ca.pem" \
    >"$work/tls/brevik/brevik.conf"
  start_panel "tls-$ca" "$work/tls" "$work/nocom"
  if [ "$ca" = ca ]; then
    wait_for 20 grep -q "mqtt: connected to 127.0.0.1:$port as brevik/m4" "$work/tls-$ca.err" ||
      fail "TLS with the right CA: $(cat "$work/tls-$ca.err")"
  else
    wait_for 20 grep -q "mqtt: cannot connect to 127.0.0.1:$port: .*certificate verify failed" "$work/tls-$ca.err" ||
      fail "TLS with another CA: $(cat "$work/tls-$ca.err")"
    grep -q 'connected to' "$work/tls-$ca.err" && fail "TLS with another CA connected"
  fi
  stop_panel
done
echo "mqtt: all checks passed"
