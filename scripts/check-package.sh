#!/usr/bin/env bash
# The package as a new user meets it. A clean Debian 12 root is made with debootstrap
# (minbase, from the archive apt uses here), the package is installed there with apt,
# `brevik --version` answers, the panel started offscreen against velmaro-sim inside the root
# polls it until the simulator has answered, and `apt-get purge` takes every file of the
# package away again. Everything lives in BUILD-DIR/check-package, removed at the end.
#
# Needs root (debootstrap, chroot, mounts) and the archive; where either is missing it says
# so and ends with status 77, which ctest shows as skipped. BREVIK_DEBIAN_MIRROR=URL takes
# another archive than apt's.
# Usage: check-package.sh BUILD-DIR [DEB]   (without DEB, cpack makes the package first)
set -euo pipefail
build=$(cd "${1:?usage: check-package.sh BUILD-DIR [DEB]}" && pwd)
deb=${2:-}
suite=bookworm
skip() { echo "check-package: SKIPPED: $*" >&2; exit 77; }
fail() { echo "check-package: FAILED: $*" >&2; exit 1; }
say() { echo "check-package: $* (${SECONDS} s)"; }

[ "$(id -u)" -eq 0 ] || skip "needs root for debootstrap, chroot and mounts"
for tool in debootstrap chroot mount cpack dpkg-deb; do
  command -v "$tool" >/dev/null || skip "$tool is not installed (scripts/install-deps.sh installs it)"
done

# The Debian archive of apt's sources: the first one that serves the suite, in one-line
# (sources.list) or deb822 (.sources) form.
mirror=$(
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] && sed 's/\[[^]]*\]//' "$f" | awk -v s="$suite" '$1 == "deb" && $3 == s { print $2 }'
  done
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] && awk -v s="$suite" 'BEGIN { RS = ""; FS = "\n" } {
      uri = ""; hit = 0; deb = 0
      for (i = 1; i <= NF; i++) {
        if ($i ~ /^URIs:/) { split($i, u, " "); uri = u[2] }
        if ($i ~ /^Suites:/) { n = split($i, w, " "); for (j = 2; j <= n; j++) if (w[j] == s) hit = 1 }
        if ($i ~ /^Types:/ && $i ~ /(^|[ \t])deb([ \t]|$)/) deb = 1
        if ($i ~ /^Enabled: *no/) hit = 0
      }
      if (uri != "" && hit && deb) print uri }' "$f"
  done | head -n 1
)
mirror=${BREVIK_DEBIAN_MIRROR:-$mirror}  # another archive, e.g. a local mirror
[ -n "$mirror" ] || skip "apt's sources name no archive for Debian 12 ($suite)"
mirror=${mirror%/}

work="$build/check-package"
root="$work/root"
cleanup() {
  local pid
  for pid in ${sim_pid:-} ${panel_pid:-}; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  for m in "$root/dev/pts" "$root/proc"; do
    mountpoint -q "$m" 2>/dev/null && { umount "$m" 2>/dev/null || umount -l "$m"; }
  done
  rm -rf --one-file-system "$work"
}
trap cleanup EXIT
cleanup
mkdir -p "$work"

# The archive must answer before anything is made.
/usr/lib/apt/apt-helper download-file "$mirror/dists/$suite/Release" "$work/Release" \
  >"$work/helper.out" 2>&1 || skip "the archive $mirror does not answer: $(tail -n 1 "$work/helper.out")"

if [ -z "$deb" ]; then
  cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/deb" >"$work/cpack.out" 2>&1 \
    || { cat "$work/cpack.out" >&2; fail "cpack failed"; }
  deb=$(ls "$work"/deb/brevik_*.deb)
fi
[ -f "$deb" ] || fail "no package $deb"
say "package $(basename "$deb"); Debian $suite from $mirror"

debootstrap --variant=minbase "$suite" "$root" "$mirror" >"$work/debootstrap.out" 2>&1 || {
  tail -n 20 "$work/debootstrap.out" >&2
  grep -q "Failed getting release file\|Couldn't download" "$work/debootstrap.out" \
    && skip "the archive $mirror did not serve the base system"
  fail "debootstrap failed"
}
say "clean root made ($(du -sm "$root" | cut -f1) MiB)"

# The simulator's pseudo-terminals and the programs' /proc.
mount -t proc proc "$root/proc" || skip "cannot mount /proc in the root (not allowed here)"
mount -t devpts -o newinstance,ptmxmode=0666,mode=620 devpts "$root/dev/pts" \
  || skip "cannot mount a devpts in the root (not allowed here)"
ln -sf pts/ptmx "$root/dev/ptmx"

in_root() { chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 "$@"; }

cp "$deb" "$root/tmp/brevik.deb"
in_root apt-get update -qq >"$work/apt.out" 2>&1 || { cat "$work/apt.out" >&2; fail "apt-get update"; }
in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends \
  /tmp/brevik.deb >>"$work/apt.out" 2>&1 || { tail -n 30 "$work/apt.out" >&2; fail "apt-get install"; }
say "installed with apt: $(grep -o '[0-9]* newly installed' "$work/apt.out" | head -n 1) packages"
in_root dpkg-query -L brevik >"$work/files"
grep -qx /usr/bin/brevik "$work/files" || fail "dpkg does not list /usr/bin/brevik"

version=$(in_root brevik --version 2>&1) || fail "brevik --version: $version"
[ "$version" = "brevik 1.3" ] || fail "brevik --version says '$version'"
say "brevik --version: $version"

# The panel offscreen against the simulator, both inside the root, until the simulator's log
# shows answered polls and the panel's trace shows them answered.
mkdir -p "$root/tmp/com"
in_root velmaro-sim --link /tmp/com/COM1 --log /tmp/sim.log </dev/null >"$work/sim.out" 2>&1 &
sim_pid=$!
for _ in $(seq 200); do [ -L "$root/tmp/com/COM1" ] && break; sleep 0.1; done
[ -L "$root/tmp/com/COM1" ] || { cat "$work/sim.out" >&2; fail "velmaro-sim made no COM1"; }
in_root env BREVIK_COM_DIR=/tmp/com QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=/tmp \
  brevik --trace /tmp/trace.log </dev/null >"$work/panel.out" 2>&1 &
panel_pid=$!
answered=0
for _ in $(seq 600); do
  answered=$(grep -c ' answered in ' "$root/tmp/trace.log" 2>/dev/null || true)
  [ "${answered:-0}" -ge 3 ] && break
  kill -0 "$panel_pid" 2>/dev/null || break
  sleep 0.1
done
if [ "${answered:-0}" -lt 3 ]; then
  cat "$work/panel.out" "$work/sim.out" >&2
  fail "the panel in the root did not connect (trace: ${answered:-0} answered transactions)"
fi
grep -q '^[0-9.]* < 08 03 ' "$root/tmp/sim.log" || { cat "$root/tmp/sim.log" >&2; fail "the simulator's log shows no answered poll"; }
say "the panel connected: $answered answered transactions, the simulator answered $(grep -c '^[0-9.]* < ' "$root/tmp/sim.log")"
kill "$panel_pid" "$sim_pid" 2>/dev/null || true
wait "$panel_pid" "$sim_pid" 2>/dev/null || true
panel_pid= sim_pid=
[ ! -e "$root/root/.local/share/dbus-1" ] || fail "the installed panel wrote an activation file under the home folder"

# Purged, the package leaves none of its files and none of its own folders.
in_root env DEBIAN_FRONTEND=noninteractive apt-get purge -y -q brevik >"$work/purge.out" 2>&1 \
  || { cat "$work/purge.out" >&2; fail "apt-get purge"; }
left=()
while read -r path; do
  [ -d "$root$path" ] && [ ! -L "$root$path" ] && continue
  [ -e "$root$path" ] || [ -L "$root$path" ] && left+=("$path")
done <"$work/files"
for dir in /usr/share/doc/brevik; do [ -e "$root$dir" ] && left+=("$dir"); done
[ ${#left[@]} -eq 0 ] || fail "left behind after purge: ${left[*]}"
status=$(in_root dpkg-query -W -f='${Status}' brevik 2>/dev/null || true)
case "$status" in "" | *not-installed) ;; *) fail "dpkg still knows brevik: $status" ;; esac
say "purged: none of its $(wc -l <"$work/files") paths left"
say "passed"
