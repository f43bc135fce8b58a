#!/usr/bin/env bash
# The Debian package: cpack builds it from the build folder (into a temporary folder), and
# dpkg-deb shows that it holds exactly the programs, their manual pages, the desktop entry,
# the icons, the D-Bus activation file, the README, the copyright file and the changelog;
# that its dependencies were computed from the binaries and name the fonts and Qt's platform
# plugins; that the binaries carry Debian's hardening; that lintian finds no error and only
# the warnings the README names; and that the packaged panel runs.
# Usage: package.sh BUILD-DIR README
set -euo pipefail
build=$1 readme=$2
work=$(mktemp -d -t brevik-package.XXXXXX)
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "package: $*" >&2; failed=1; }

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work" >"$work/cpack.out" 2>&1 \
  || { cat "$work/cpack.out" >&2; echo "package: cpack failed" >&2; exit 1; }
deb="$work/brevik_1.3_$(dpkg --print-architecture).deb"
[ -f "$deb" ] || { ls "$work" >&2; echo "package: no $(basename "$deb")" >&2; exit 1; }

dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sort >"$work/files"
cat >"$work/expected" <<'LIST'
./usr/bin/brevik
./usr/bin/velmaro-sim
./usr/share/applications/brevik.desktop
./usr/share/dbus-1/services/Brevik.Application.service
./usr/share/doc/brevik/README.md
./usr/share/doc/brevik/changelog.gz
./usr/share/doc/brevik/copyright
./usr/share/icons/hicolor/128x128/apps/brevik.png
./usr/share/icons/hicolor/256x256/apps/brevik.png
./usr/share/icons/hicolor/48x48/apps/brevik.png
./usr/share/icons/hicolor/64x64/apps/brevik.png
./usr/share/icons/hicolor/scalable/apps/brevik.svg
./usr/share/man/man1/brevik.1.gz
./usr/share/man/man1/velmaro-sim.1.gz
LIST
diff -u "$work/expected" "$work/files" >&2 || fail "the package holds other files"

[ "$(dpkg-deb -f "$deb" Package)" = brevik ] || fail "package name"
[ "$(dpkg-deb -f "$deb" Version)" = 1.3 ] || fail "version"
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
# From shlibdeps (the binaries' libraries), and added for what is loaded at run time.
for package in libc6 libstdc++6 libqt6widgets6 libqt6gui6 libqt6core6 libqt6dbus6 libmosquitto1 \
               qt6-qpa-plugins fonts-dejavu-core fonts-wqy-microhei; do
  tr ',' '\n' <<<"$depends" | awk '{print $1}' | grep -qxF "$package" \
    || fail "Depends lacks $package"
done
# Public Qt only: Qt's private API would pin the package to one Qt build (qt6-base-abi).
grep -q 'qt6-base-abi' <<<"$depends" && fail "Depends pins qt6-base-abi (Qt's private interface is used): $depends"

# A short description under 80 characters, an extended one in lines under 80.
dpkg-deb -f "$deb" Description >"$work/description"
awk 'length >= 80 { print "line " NR " has " length " characters"; bad = 1 } END { exit bad }' \
  "$work/description" >&2 || fail "description lines of 80 characters or more"
[ "$(wc -l <"$work/description")" -ge 3 ] || fail "no extended description"

dpkg-deb -x "$deb" "$work/root"
r="$work/root/usr"
version=$(env -u DISPLAY -u WAYLAND_DISPLAY "$r/bin/brevik" --version)
[ "$version" = "brevik 1.3" ] || fail "the packaged panel says '$version'"

# Debian's hardening: position-independent, read-only relocations bound at start, the stack
# protector and fortified C library calls.
for program in brevik velmaro-sim; do
  elf=$(readelf -hlW --dyn-syms "$r/bin/$program"; readelf -dW "$r/bin/$program")
  grep -q 'Type:.*DYN' <<<"$elf" || fail "$program is not position-independent"
  grep -q GNU_RELRO <<<"$elf" || fail "$program has no RELRO segment"
  grep -Eq 'BIND_NOW|FLAGS_1.*NOW' <<<"$elf" || fail "$program is not bound at start"
  grep -q '__stack_chk_fail' <<<"$elf" || fail "$program has no stack protector"
  grep -Eq '__[a-z]+_chk@' <<<"$elf" || fail "$program calls no fortified function"
done

# The manual pages say what --help says: every option of the help text is on its page.
for program in brevik velmaro-sim; do
  page=$(zcat "$r/share/man/man1/$program.1.gz" | man -l - 2>/dev/null | col -b)
  help=$(env -u DISPLAY "$r/bin/$program" --help)
  for option in $(grep -o -- '--[a-z][a-z-]*' <<<"$help" | sort -u); do
    grep -qF -- "$option" <<<"$page" || fail "$program.1 lacks $option"
  done
done

# The panel's page: every option under OPTIONS (none under ENVIRONMENT), every variable of
# the help text under ENVIRONMENT, the files it reads and writes under FILES, and EXAMPLES;
# an option's text is never split from its name.
page=$(zcat "$r/share/man/man1/brevik.1.gz" | man -l - 2>/dev/null | col -b)
help=$(env -u DISPLAY "$r/bin/brevik" --help)
section() {  # the text of the page's section $1, up to the next section
  awk -v name="$1" '/^[A-Z][A-Z ]*$/ { inside = ($0 == name); next } inside' <<<"$page"
}
for name in OPTIONS ENVIRONMENT FILES EXAMPLES; do
  [ -n "$(section "$name")" ] || fail "brevik.1 has no $name section"
done
options=$(section OPTIONS)
environment=$(section ENVIRONMENT)
for option in $(grep -o -- '^  --[a-z][a-z-]*' <<<"$help" | sort -u); do
  grep -qE -- "^ +$option( |,|\$)" <<<"$options" || fail "brevik.1: $option is not under OPTIONS"
  grep -qE -- "^ +$option( |\$)" <<<"$environment" && fail "brevik.1: $option is under ENVIRONMENT"
done
for variable in $(grep -oE '^  [A-Z][A-Z_]+' <<<"$help" | sort -u); do
  grep -qE "^ +$variable\$" <<<"$environment" || fail "brevik.1: $variable is not under ENVIRONMENT"
done
machine=$(awk '/^ +--machine NAME/ { on = 1 } on && /^$/ { exit } on' <<<"$options" | tr -s ' \t\n' '   ')
grep -qF "the machine's name in the topics brevik/NAME/... (default: the host name); overrides machine= of the same file" <<<"$machine" ||
  fail "brevik.1: the text of --machine is split: $machine"
for file in brevik/brevik.conf 'brevik/backups/params-' brevik-backup- program-N.txt; do
  grep -qF -- "$file" <<<"$(section FILES)" || fail "brevik.1: FILES does not name $file"
done

# Compressed as Debian wants (gzip -n: no name, no time stamp), the changelog's version the
# package's.
for gz in "$r/share/doc/brevik/changelog.gz" "$r"/share/man/man1/*.gz; do
  header=$(od -An -tx1 -N8 "$gz" | tr -d ' ')
  [ "${header:6:2}" = 00 ] && [ "${header:8:8}" = 00000000 ] \
    || fail "$(basename "$gz") carries a name or a time stamp ($header)"
done
[ "$(zcat "$r/share/doc/brevik/changelog.gz" | head -n 1 | cut -d' ' -f1-2)" = "brevik (1.3)" ] \
  || fail "the changelog's first entry is not version 1.3"
head -n 1 "$r/share/doc/brevik/copyright" \
  | grep -x >/dev/null 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' \
  || fail "the copyright file is not machine-readable"
grep -q 'LGPL-3' "$r/share/doc/brevik/copyright" || fail "the copyright file does not name Qt's licence"

# The bus starts the installed panel for an automation client.
[ "$(cat "$r/share/dbus-1/services/Brevik.Application.service")" = \
  "$(printf '[D-BUS Service]\nName=Brevik.Application\nExec=/usr/bin/brevik -Automation')" ] \
  || fail "activation file: $(cat "$r/share/dbus-1/services/Brevik.Application.service")"
grep -q '^Keywords=' "$r/share/applications/brevik.desktop" || fail "no Keywords in the desktop entry"
for size in 48 64 128 256; do
  [[ "$(file "$r/share/icons/hicolor/${size}x${size}/apps/brevik.png")" == *"$size x $size"* ]] \
    || fail "the ${size}x${size} icon is not that size"
done

# lintian, pedantic: no error, and every warning the README names with its reason.
if command -v lintian >/dev/null; then
  lintian --pedantic --display-info --tag-display-limit 0 "$deb" >"$work/lintian" 2>&1 || true
  cat "$work/lintian"
  grep -q '^E: ' "$work/lintian" && fail "lintian reports errors"
  for tag in $(awk -F': ' '/^[WIPX]: / { split($3, t, " "); print t[1] }' "$work/lintian" | sort -u); do
    grep -qF -- "\`$tag\`" "$readme" || fail "lintian's $tag is not named in the README"
  done
else
  fail "lintian is not installed (scripts/install-deps.sh installs it)"
fi

[ "$failed" -eq 0 ] || exit 1
echo "package: $(basename "$deb"), $(du -k "$deb" | cut -f1) KiB"
