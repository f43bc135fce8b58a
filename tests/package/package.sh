#!/usr/bin/env bash
# The Debian package: cpack builds it from the build folder (into a temporary folder), and
# dpkg-deb shows that it holds exactly the panel, the simulated controller, the desktop
# entry, the icon and the README, that its dependencies were computed from the binaries and
# name the fonts and Qt's platform plugins, and that the packaged panel runs.
# Usage: package.sh BUILD-DIR
set -euo pipefail
build=$1
work=$(mktemp -d -t brevik-package.XXXXXX)
trap 'rm -rf "$work"' EXIT
fail() { echo "package: $*" >&2; exit 1; }

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work" >"$work/cpack.out" 2>&1 \
  || { cat "$work/cpack.out" >&2; fail "cpack failed"; }
deb="$work/brevik_1.3_$(dpkg --print-architecture).deb"
[ -f "$deb" ] || { ls "$work" >&2; fail "no $(basename "$deb")"; }

dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sort >"$work/files"
cat >"$work/expected" <<'LIST'
./usr/bin/brevik
./usr/bin/velmaro-sim
./usr/share/applications/brevik.desktop
./usr/share/doc/brevik/README.md
./usr/share/icons/hicolor/128x128/apps/brevik.png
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

dpkg-deb -x "$deb" "$work/root"
version=$(env -u DISPLAY -u WAYLAND_DISPLAY "$work/root/usr/bin/brevik" --version)
[ "$version" = "brevik 1.3" ] || fail "the packaged panel says '$version'"
echo "package: $(basename "$deb"), $(du -k "$deb" | cut -f1) KiB"
