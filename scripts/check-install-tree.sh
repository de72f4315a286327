#!/usr/bin/env bash
# check-install-tree.sh BUILD_DIR [PACKAGE.deb]: installs BUILD_DIR into a
# throwaway DESTDIR with the prefix a package has and checks what a desktop
# and a packager look for: the program, its desktop entry (valid, the handler
# of ondri:// links, naming the installed program and icon), the icon in each
# size of the hicolor theme, the AppStream data (valid) and the updater's
# marker. Given a package, also that lintian finds no error in it, that its
# dependencies came from the libraries the program links and that it holds
# exactly the install tree's files.
set -euo pipefail
build=$1
deb=${2:-}
id=app.ondri.desktop
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
root=$work/root
fail() { echo "install tree: $*" >&2; exit 1; }

DESTDIR=$root cmake --install "$build" --prefix /usr >"$work/install.log" ||
  { cat "$work/install.log" >&2; fail "cmake --install failed"; }

usr=$root/usr
[ -x "$usr/bin/ondri" ] || fail "no executable usr/bin/ondri"
[ -f "$usr/share/ondri/package-managed" ] || fail "no updater marker usr/share/ondri/package-managed"
[ -f "$usr/share/doc/ondri/copyright" ] || fail "no usr/share/doc/ondri/copyright"
[ -f "$usr/share/man/man1/ondri.1.gz" ] || fail "no manual page usr/share/man/man1/ondri.1.gz"

entry=$usr/share/applications/$id.desktop
[ -f "$entry" ] || fail "no desktop entry $id.desktop"
desktop-file-validate "$entry" || fail "desktop-file-validate refuses $id.desktop"
key() { sed -n "s/^$1=//p" "$entry"; }
[[ "$(key MimeType)" == *"x-scheme-handler/ondri;"* ]] || fail "the entry handles no ondri:// links"
exec_name=$(key Exec | cut -d' ' -f1)
[ -x "$usr/bin/$exec_name" ] || fail "the entry starts $exec_name, which is not installed"
[ "$(key Icon)" = "$id" ] || fail "the entry's icon is $(key Icon), not $id"

for size in 16 22 24 32 48 64 128 256 512; do
  png=$usr/share/icons/hicolor/${size}x${size}/apps/$id.png
  [ -f "$png" ] || fail "no ${size}x${size} icon"
  # The PNG header's width and height, big-endian after the signature and IHDR.
  dims=$(od -An -tu1 -j16 -N8 "$png" | awk '{print $2*65536+$3*256+$4 "x" $6*65536+$7*256+$8}')
  [ "$dims" = "${size}x${size}" ] || fail "the ${size}x${size} icon is $dims"
done
[ -f "$usr/share/icons/hicolor/scalable/apps/$id.svg" ] || fail "no scalable icon"

metainfo=$usr/share/metainfo/$id.metainfo.xml
[ -f "$metainfo" ] || fail "no AppStream data $id.metainfo.xml"
appstreamcli validate --no-net --no-color "$metainfo" >"$work/appstream.log" 2>&1 ||
  { cat "$work/appstream.log" >&2; fail "appstreamcli refuses $id.metainfo.xml"; }

if [ -z "$deb" ]; then
  echo "install tree: $(find "$root" -type f | wc -l) files, desktop entry and AppStream data valid"
  exit 0
fi

[ -f "$deb" ] || fail "no package $deb"
# Files and links, as the package lists them and as the install rules put them.
dpkg-deb --fsys-tarfile "$deb" | tar -t | sed -n 's|^\./||; /[^/]$/p' | sort >"$work/package.list"
(cd "$root" && find . ! -type d | sed 's|^\./||' | sort) >"$work/tree.list"
diff -u "$work/tree.list" "$work/package.list" >"$work/diff" ||
  { cat "$work/diff" >&2; fail "the package's files are not the install tree's (- tree, + package)"; }
depends=$(dpkg-deb -f "$deb" Depends)
[[ "$depends" == *libwebkit2gtk-4.1* && "$depends" == *libc6* ]] ||
  fail "the package's dependencies are not its libraries': $depends"
lintian --fail-on error --tag-display-limit 0 "$deb" >"$work/lintian.log" 2>&1 ||
  { cat "$work/lintian.log" >&2; fail "lintian finds errors in $(basename "$deb")"; }
echo "package: $(wc -l <"$work/package.list") files as installed, lintian: $(grep -c '^W:' "$work/lintian.log" || true) warnings"
