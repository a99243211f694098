#!/usr/bin/env bash
# Installs the build into a temporary prefix, as a packager would, and looks at what arrives:
# three programs that run, three manual pages that man renders, a desktop entry and its icon.
#   install_test.sh BUILD_DIR
set -u
build="$1"
fail() { echo "FAIL: $*" >&2; exit 1; }
for tool in man desktop-file-validate; do
  command -v "$tool" >/dev/null || fail "$tool is missing (./dev installs man-db and desktop-file-utils)"
done
prefix="$(mktemp -d "${TMPDIR:-/tmp}/moonpost_install_XXXXXX")"
trap 'rm -rf "$prefix"' EXIT

cmake --install "$build" --prefix "$prefix" >"$prefix.log" 2>&1 || fail "cmake --install failed: $(cat "$prefix.log")"
rm -f "$prefix.log"

for program in moonpost.exe moonpost-pc modplay; do
  [ -x "$prefix/bin/$program" ] || fail "no program $prefix/bin/$program"
done
for page in man6/moonpost.exe.6.gz man1/moonpost-pc.1.gz man1/modplay.1.gz; do
  file="$prefix/share/man/$page"
  [ -f "$file" ] || fail "no manual page $file"
  name="$(basename "$page" | sed 's/\.[0-9]\.gz$//')"
  rendered="$(MANWIDTH=80 man -l "$file" 2>&1)" || fail "man cannot render $file: $rendered"
  grep -q "^NAME" <<<"$rendered" && grep -q "$name" <<<"$rendered" || fail "$file renders without its name: $rendered"
done
entry="$(ls "$prefix"/share/applications/*.desktop)"
desktop-file-validate "$entry" || fail "$entry is not a valid desktop entry"
grep -qx 'Exec=moonpost.exe' "$entry" && grep -qx 'Icon=moonpost' "$entry" || fail "$entry does not start moonpost.exe with its icon"
[ -s "$prefix/share/icons/hicolor/256x256/apps/moonpost.png" ] || fail "no icon"
[ -s "$prefix/share/metainfo/$(basename "$entry" .desktop).metainfo.xml" ] || fail "no metainfo for $entry"

# The installed programs run. moonpost-pc finds the intro's music in the installed moonpost.exe.
version="$("$prefix/bin/moonpost-pc" --version)" || fail "moonpost-pc --version failed"
[[ "$version" =~ ^moonpost-pc\ [0-9]+\.[0-9]+ ]] || fail "moonpost-pc --version says '$version'"
out="$(cd / && "$prefix/bin/moonpost-pc" --headless --esc-at 3s 2>&1)" || fail "installed moonpost-pc failed: $out"
grep -q "^playing at" <<<"$out" || fail "installed moonpost-pc did not find its music: $out"
grep -q "moonpost /no for no sound!" <<<"$out" || fail "no advert: $out"
# moonpost.exe in a window on the dummy drivers: it reads its music from its own file (its
# first line says the music plays); then SIGTERM asks it to end (a second one stops it).
( cd / && SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy exec "$prefix/bin/moonpost.exe" >"$prefix/exe.out" 2>&1 ) &
pid=$!
SECONDS=0
until grep -q "^playing at" "$prefix/exe.out" 2>/dev/null; do
  kill -0 "$pid" 2>/dev/null || fail "installed moonpost.exe ended at once: $(cat "$prefix/exe.out")"
  [ "$SECONDS" -lt 60 ] || { kill -KILL "$pid"; fail "installed moonpost.exe did not play its music: $(cat "$prefix/exe.out")"; }
  sleep 0.1
done
for _ in 1 2 3; do
  kill -TERM "$pid" 2>/dev/null || break
  SECONDS=0
  while [ "$SECONDS" -lt 15 ] && kill -0 "$pid" 2>/dev/null; do sleep 0.1; done
done
kill -0 "$pid" 2>/dev/null && { kill -KILL "$pid"; fail "installed moonpost.exe does not end on SIGTERM"; }
wait "$pid"
rc=$?
[ "$rc" -eq 0 ] || [ "$rc" -eq 124 ] || fail "installed moonpost.exe ended with $rc: $(cat "$prefix/exe.out")"

# moonpost-pc copied without moonpost.exe says where it looked, and fails.
mkdir "$prefix/alone" && cp "$prefix/bin/moonpost-pc" "$prefix/alone/"
err="$("$prefix/alone/moonpost-pc" --headless 2>&1 >/dev/null)"
rc=$?
[ "$rc" -eq 3 ] || fail "moonpost-pc without moonpost.exe ended with $rc: $err"
grep -q "no moonpost.exe in $prefix/alone" <<<"$err" || fail "moonpost-pc without moonpost.exe says: $err"
[ "$(wc -l <<<"$err")" -eq 1 ] || fail "more than one line: $err"
echo "ok"
