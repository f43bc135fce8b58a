#!/usr/bin/env bash
# Installs what is missing, builds, starts the simulated controller on a pseudo-terminal
# linked as COM1, and starts the panel (with the arguments given, e.g. --mqtt URL), which
# connects on its own.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$(nproc)"

sim=build/sim/velmaro-sim
panel=build/app/brevik
for f in "$sim" "$panel"; do
  if [ ! -x "$f" ]; then echo "run: $f is not built yet" >&2; exit 1; fi
done

export BREVIK_COM_DIR=${BREVIK_COM_DIR:-$(mktemp -d -t brevik-com.XXXXXX)}
state=${BREVIK_SIM_STATE:-$HOME/.local/state/brevik/velmaro-sim.state}
mkdir -p "$(dirname "$state")"
"$sim" --link "$BREVIK_COM_DIR/COM1" --state "$state" --pace --live-inputs \
  --flash "$(dirname "$state")/flash" --usb "$(dirname "$state")/usb" &
sim_pid=$!
trap 'kill $sim_pid 2>/dev/null || true' EXIT
for _ in $(seq 50); do [ -e "$BREVIK_COM_DIR/COM1" ] && break; sleep 0.1; done

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "run: no display; starting the panel under Xvfb" >&2
  xvfb-run -a "$panel" "$@"  # not exec: the trap must still stop the simulator
  exit
fi
"$panel" "$@"
