#!/usr/bin/env bash
# Builds the Debian package from the build folder, unpacks it into a scratch root (nothing is
# installed on this machine) and looks at what a user would get: the control data, the files,
# the desktop entry and the metainfo a software centre reads, the icons; then the unpacked
# programs run: --version of all three (one version everywhere), a one-second headless show.
#   package_test.sh BUILD_DIR
set -u
build="$1"
fail() { echo "FAIL: $*" >&2; exit 1; }
for tool in cpack dpkg-deb dpkg-shlibdeps appstreamcli desktop-file-validate identify; do
  command -v "$tool" >/dev/null || fail "$tool is missing (./dev installs dpkg-dev, appstream, desktop-file-utils, imagemagick)"
done
scratch="$(mktemp -d "${TMPDIR:-/tmp}/moonpost_package_XXXXXX")"
trap 'rm -rf "$scratch"' EXIT

version="$(sed -n 's/^inline constexpr char kVersion\[\] = "\(.*\)";$/\1/p' "$build/moonpost_version.h")"
[ -n "$version" ] || fail "no version in $build/moonpost_version.h"
( cd "$build" && cpack -G DEB -B "$scratch/cpack" ) >"$scratch/cpack.log" 2>&1 || fail "cpack failed: $(cat "$scratch/cpack.log")"
deb="$scratch/cpack/moonpost_${version}_$(dpkg --print-architecture).deb"
[ -f "$deb" ] || fail "no $deb: $(ls "$scratch/cpack")"

# Control data: the version, and the run-time libraries dpkg-shlibdeps found.
control="$(dpkg-deb -f "$deb")"
field() { sed -n "s/^$1: //p" <<<"$control"; }
[ "$(field Package)" = moonpost ] || fail "package name: $control"
[ "$(field Version)" = "$version" ] || fail "package version $(field Version), programs $version"
for lib in libc6 libsdl2-2.0-0 libpng16-16 libstdc++6; do
  grep -q "\b$lib (>= " <<<"$(field Depends)" || fail "Depends lacks $lib: $(field Depends)"
done
[ -n "$(field Maintainer)" ] && [ -n "$(field Description)" ] || fail "no maintainer or description: $control"
# Every file root's, no file writable by others.
listing="$(dpkg-deb -c "$deb")"
if grep -v ' root/root ' <<<"$listing"; then fail "files not owned by root"; fi
if awk '{print $1}' <<<"$listing" | grep -q '^........w'; then fail "world-writable files: $listing"; fi

root="$scratch/root"
dpkg-deb -x "$deb" "$root" || fail "dpkg-deb -x failed"
usr="$root/usr"
for f in bin/moonpost.exe bin/moonpost-pc bin/modplay \
         share/man/man6/moonpost.exe.6.gz share/man/man1/moonpost-pc.1.gz share/man/man1/modplay.1.gz \
         share/doc/moonpost/copyright share/doc/moonpost/changelog.gz; do
  [ -s "$usr/$f" ] || fail "the package lacks /usr/$f"
done
# Each manual page names its version and has an EXIT STATUS section.
for page in "$usr"/share/man/man*/*.gz; do
  text="$(zcat "$page")"
  grep -q '^\.SH "\{0,1\}EXIT STATUS' <<<"$text" || fail "$page has no EXIT STATUS section"
  grep -q "^\.TH .*$version" <<<"$text" || fail "$page does not name version $version: $(grep '^\.TH' <<<"$text")"
done

# The desktop entry names the window's class; the metainfo launches that entry, passes the
# validator, and its release is this version.
entries=("$usr"/share/applications/*.desktop)
[ ${#entries[@]} -eq 1 ] && [ -f "${entries[0]}" ] || fail "not one desktop entry: ${entries[*]}"
entry="${entries[0]}"
desktop_id="$(basename "$entry")"
desktop-file-validate "$entry" || fail "$entry is not valid"
grep -qx 'StartupWMClass=moonpost.exe' "$entry" || fail "$entry does not name the window's class moonpost.exe"
grep -qx 'Exec=moonpost.exe' "$entry" || fail "$entry does not start moonpost.exe"
metainfo="$usr/share/metainfo/${desktop_id%.desktop}.metainfo.xml"
[ -f "$metainfo" ] || fail "no metainfo $metainfo for the entry $desktop_id"
appstreamcli validate --no-net "$metainfo" >"$scratch/as.log" 2>&1 || fail "appstreamcli: $(cat "$scratch/as.log")"
grep -q "<launchable type=\"desktop-id\">$desktop_id</launchable>" "$metainfo" || fail "the metainfo does not launch $desktop_id"
grep -q "<release version=\"$version\"" "$metainfo" || fail "the metainfo's release is not $version"
# The icon the entry names, in each usual size, each of that size.
icon="$(sed -n 's/^Icon=//p' "$entry")"
for size in 16 22 24 32 48 64 128 256; do
  png="$usr/share/icons/hicolor/${size}x${size}/apps/$icon.png"
  [ -f "$png" ] || fail "no $size-pixel icon $png"
  [ "$(identify -format '%wx%h' "$png")" = "${size}x${size}" ] || fail "$png is $(identify -format '%wx%h' "$png")"
done

# The unpacked programs run, all with the package's version.
for program in moonpost.exe moonpost-pc modplay; do
  said="$("$usr/bin/$program" --version 2>&1)" || fail "$program --version failed: $said"
  [[ "$said" == "$program $version"* ]] || fail "$program --version says '$said', not $program $version"
done
# A second of show: the stripped moonpost.exe still carries its music, which moonpost-pc reads.
out="$(cd / && "$usr/bin/moonpost-pc" --headless --esc-at 1s 2>&1)" || fail "a headless second failed: $out"
grep -q "^playing at" <<<"$out" || fail "the packaged moonpost-pc found no music: $out"
grep -q "moonpost /no for no sound!" <<<"$out" || fail "no advert: $out"
echo "ok"
