#!/usr/bin/env bash
# Builds the Debian package from a build folder and checks it: its files, its
# dependencies, lintian (no errors; warnings are printed), the desktop entry and AppStream
# metadata, and that the program unpacked from it runs.
set -euo pipefail
build_dir=${1:?usage: check-deb.sh BUILD_DIR VERSION}
version=${2:?usage: check-deb.sh BUILD_DIR VERSION}

work=$(mktemp -d /tmp/vantry-deb.XXXXXX)
trap 'rm -rf "$work"' EXIT

(cd "$build_dir" && cpack -G DEB -B "$work/out" >"$work/cpack.log" 2>&1) ||
  { cat "$work/cpack.log" >&2; exit 1; }
deb=$(ls "$work"/out/vantry_"$version"_*.deb)
echo "built $(basename "$deb")"

fail=0
contents=$(dpkg-deb -c "$deb")
for file in ./usr/bin/vantry ./usr/share/applications/vantry.desktop \
  ./usr/share/icons/hicolor/scalable/apps/vantry.svg \
  ./usr/share/metainfo/app.vantry.Vantry.metainfo.xml ./usr/share/vantry/app.env.example \
  ./usr/share/doc/vantry/copyright ./usr/share/doc/vantry/changelog.gz \
  ./usr/share/man/man1/vantry.1.gz; do
  grep -q " $file\$" <<<"$contents" || { echo "missing from the package: $file" >&2; fail=1; }
done

depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for dependency in libqt6widgets6 libqt6keychain1 libsecret-1-0 libcurl4 libavcodec; do
  grep -q "$dependency" <<<"$depends" || { echo "not a dependency: $dependency" >&2; fail=1; }
done

lintian --tag-display-limit 0 "$deb" >"$work/lintian.log" 2>&1 || true
sed 's/^/lintian: /' "$work/lintian.log"
if grep -q '^E:' "$work/lintian.log"; then
  echo "lintian reports errors" >&2
  fail=1
fi

root="$work/root"
dpkg-deb -x "$deb" "$root"
desktop-file-validate "$root/usr/share/applications/vantry.desktop" || fail=1
appstreamcli validate --no-net "$root/usr/share/metainfo/app.vantry.Vantry.metainfo.xml" || fail=1
# The icon is coloured, not drawn in the theme's text colour.
if grep -q currentColor "$root/usr/share/icons/hicolor/scalable/apps/vantry.svg"; then
  echo "the application icon uses currentColor" >&2
  fail=1
fi

# The unpacked program runs from its root, against the system's libraries.
printed=$(env -u DISPLAY -u WAYLAND_DISPLAY "$root/usr/bin/vantry" --version 2>&1 || true)
if [ "$printed" != "vantry $version" ]; then
  echo "vantry --version printed '$printed'" >&2
  fail=1
fi
if ! env -u DISPLAY "$root/usr/bin/vantry" --help | grep -q -- '--version'; then
  echo "vantry --help does not list --version" >&2
  fail=1
fi

# Everything it depends on can be installed from this system's archive.
if command -v apt-get >/dev/null; then
  apt-get install --simulate -q "$deb" >"$work/apt.log" 2>&1 ||
    { cat "$work/apt.log" >&2; fail=1; }
fi

[ "$fail" = 0 ] && echo "package checks passed"
exit "$fail"
