# The common start of the scripts that run the panel on a display of their own. Sourced with
# a name and the script's arguments:  . scripts/lib/ondisplay.sh NAME "$@"
# The script runs again under xvfb-run (a free display, 1024x768), in a fresh work folder
# `work` that goes at exit together with every process listed in `pids`. A script may define
# `keep_work` to save the folder first.
if [ -z "${BREVIK_ON_DISPLAY:-}" ]; then
  export BREVIK_ON_DISPLAY=1
  exec xvfb-run -a -s "-screen 0 1024x768x24" "$0" "${@:2}"
fi

work=$(mktemp -d -t "brevik-$1.XXXXXX")
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  if declare -F keep_work >/dev/null; then keep_work || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
