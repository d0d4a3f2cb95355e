#!/usr/bin/env bash
# Builds the Debian package from a clean clone of the tree's committed state, as a distribution
# would, and checks it: lintian finds no error and no warning, the program has every hardening
# feature, the package holds the program and its files and depends on its libraries, the copyright
# file states the licence, the desktop entry is valid, and the MIME database made from the package's
# type gives that type to results files. Run by scripts/run-tests.sh; takes under a minute.
set -euo pipefail
RIZE_SOURCE_DIR=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d /tmp/rize-package-test.XXXXXX)
trap 'rm -rf "$work"' EXIT

fail() {
  echo "package test: $*" >&2
  exit 1
}

git clone -q "$RIZE_SOURCE_DIR" "$work/rize"
version=$(sed -n 's/^project(rize VERSION \([0-9.]*\) .*/\1/p' "$RIZE_SOURCE_DIR/CMakeLists.txt")
[ "$(cd "$work/rize" && dpkg-parsechangelog -S Version)" = "$version" ] || fail "debian/changelog is not at version $version"

# Build-Depends names every build package of scripts/dependencies.sh but those of build-essential.
source "$RIZE_SOURCE_DIR/scripts/dependencies.sh"
build_depends=$(sed -n '/^Build-Depends:/,/^[A-Z][-A-Za-z]*: /p' "$work/rize/debian/control")
for package in $RIZE_BUILD_PACKAGES; do
  case $package in g++ | make | dpkg-dev) continue ;; esac
  grep -Eq "(^|[ ,:])$package( |,|$)" <<<"$build_depends" || fail "Build-Depends lacks $package"
done

# The Maintainer is whoever builds the package, as DEBFULLNAME and DEBEMAIL say.
(cd "$work/rize" && DEBFULLNAME="RIZE Package Test" DEBEMAIL=package-test@example.net \
  dpkg-buildpackage -us -uc -b >"$work/build.log" 2>&1) || { tail -n 50 "$work/build.log"; fail "dpkg-buildpackage failed"; }
deb="$work/rize_${version}_$(dpkg --print-architecture).deb"
[ -f "$deb" ] || fail "no $deb"

lintian --fail-on error,warning --info "$work"/rize_"${version}"_*.changes || fail "lintian found errors or warnings"

[ "$(dpkg-deb --field "$deb" Maintainer)" = "RIZE Package Test <package-test@example.net>" ] || fail "Maintainer is not DEBFULLNAME <DEBEMAIL>"
depends=$(dpkg-deb --field "$deb" Depends)
for library in "libc6 (>= " "libstdc++6 (>= " "libsdl2-2.0-0 (>= 2.0.18)" "libsixel1 (>= "; do
  [[ $depends == *"$library"* ]] || fail "Depends lacks $library: $depends"
done

root="$work/root"
dpkg-deb -x "$deb" "$root"
for file in lib/rize/rize lib/rize/EP24PIN.BGI share/man/man1/rize.1.gz share/doc/rize/changelog.gz \
  share/doc/rize/hershey-fonts.notice share/doc/rize/examples/cells.vts share/applications/rize.desktop \
  share/mime/packages/rize.xml share/icons/hicolor/scalable/apps/rize.svg \
  share/icons/hicolor/scalable/mimetypes/application-x-voltaris-test-results.svg; do
  [ -f "$root/usr/$file" ] || fail "the package lacks /usr/$file"
done
[ "$(readlink "$root/usr/bin/rize")" = ../lib/rize/rize ] || fail "/usr/bin/rize is not a link to ../lib/rize/rize"

# Debian 12's C start-up files carry no control-flow protection mark, so that no program linked
# with them has one: the check is asked for where the toolchain gives it to a program.
echo 'int main() { return 0; }' >"$work/probe.cpp"
g++ -fcf-protection "$work/probe.cpp" -o "$work/probe" 2>/dev/null || true
cf_protection=(--nocfprotection)
if readelf -n "$work/probe" 2>/dev/null | grep -q 'x86 feature: IBT, SHSTK'; then cf_protection=(); fi
hardening=$(hardening-check "${cf_protection[@]}" "$root/usr/lib/rize/rize") || { echo "$hardening"; fail "hardening-check failed"; }
echo "$hardening"
! grep ': no' <<<"$hardening" | grep -vq '(ignored)$' || fail "a hardening feature is missing"

copyright="$root/usr/share/doc/rize/copyright"
grep -Fxq "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" "$copyright" || fail "copyright is not DEP-5"
grep -Pzq "Files: \*\nCopyright: the RIZE developers\nLicense: Expat\n" "$copyright" || fail "copyright does not give RIZE's licence"
grep -Fq " Permission is hereby granted, free of charge" "$copyright" || fail "copyright lacks the Expat text"
grep -Fxq "License: hershey-license" "$copyright" || fail "copyright lacks the Hershey fonts' notice"
grep -Fq "Copyright (c) the RIZE developers" "$RIZE_SOURCE_DIR/LICENSE" || fail "LICENSE lacks the copyright line"

desktop="$root/usr/share/applications/rize.desktop"
desktop-file-validate "$desktop" || fail "the desktop entry is not valid"
for line in "Exec=rize %f" "Terminal=true" "MimeType=application/x-voltaris-test-results;"; do
  grep -Fxq "$line" "$desktop" || fail "the desktop entry lacks $line"
done

# The type from the package's MIME file alone, through xdg-mime as a GNOME desktop asks GIO: by the
# name in either case, and by the first line where the name does not say.
update-mime-database "$root/usr/share/mime" >/dev/null 2>&1
mkdir -p "$work/home" "$work/files"
cp "$RIZE_SOURCE_DIR/samples/cells.vts" "$work/files/cells.vts"
cp "$RIZE_SOURCE_DIR/samples/cells.vts" "$work/files/CELLS.VTS"
cp "$RIZE_SOURCE_DIR/samples/cells.vts" "$work/files/cells-results"
for file in cells.vts CELLS.VTS cells-results; do
  type=$(HOME="$work/home" XDG_DATA_HOME="$work/home" XDG_DATA_DIRS="$root/usr/share" XDG_CURRENT_DESKTOP=GNOME \
    xdg-mime query filetype "$work/files/$file")
  [ "$type" = application/x-voltaris-test-results ] || fail "xdg-mime gives $file the type '$type'"
done
default=$(HOME="$work/home" XDG_DATA_HOME="$work/home" XDG_DATA_DIRS="$root/usr/share" XDG_CURRENT_DESKTOP=GNOME \
  xdg-mime query default application/x-voltaris-test-results)
[ "$default" = rize.desktop ] || fail "xdg-mime opens results files with '$default'"
echo "package test: rize_${version} passed"
