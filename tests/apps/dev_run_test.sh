#!/usr/bin/env bash
# `./dev run` without a display, as a newcomer's first command: the user's options replace the
# defaults, each recording gets a folder of its own (even two in the same second), a failed run
# leaves no empty folder, and the messages carry no escape codes when they go to a file.
#   dev_run_test.sh SOURCE_DIR      (./dev test runs it after the optimised build)
set -u
root="$1"
fail() { echo "FAIL: $*" >&2; exit 1; }
scratch="$(mktemp -d "${TMPDIR:-/tmp}/moonpost_dev_run_XXXXXX")"
stamp="20000101-000000"
made=()
trap 'rm -rf "$scratch" "${made[@]}"' EXIT
# The clock is ours: every run believes it starts in the same second.
mkdir "$scratch/bin"
printf '#!/bin/sh\necho %s\n' "$stamp" >"$scratch/bin/date"
chmod +x "$scratch/bin/date"
first="$root/out/run-$stamp"
second="$first-2"
for d in "$first" "$second" "$first-3"; do
  [ -e "$d" ] && fail "$d exists before the test; move it away"
  made+=("$d")
done

dev_run() {  # dev_run NAME ARGS...: runs ./dev run with no display; output in $scratch/NAME.{out,err}
  local name="$1"; shift
  ( unset DISPLAY WAYLAND_DISPLAY; PATH="$scratch/bin:$PATH" "$root/dev" run "$@" \
      >"$scratch/$name.out" 2>"$scratch/$name.err" )
}

dev_run one -- --headless --esc-at 2s || fail "./dev run -- --headless --esc-at 2s failed: $(cat "$scratch/one.err")"
grep -q "moonpost /no for no sound!" "$scratch/one.out" || fail "no advert on stdout: $(cat "$scratch/one.out")"
# The user's --esc-at replaced the default 20 s.
grep -Eq "stats: [234]\.[0-9]+ s virtual" "$scratch/one.err" || fail "the run did not end near 2 s: $(cat "$scratch/one.err")"
[ -d "$first" ] && [ -n "$(ls -A "$first")" ] || fail "nothing recorded in $first: $(cat "$scratch/one.err")"
grep -q "$first" "$scratch/one.err" || fail "the folder's name is not printed: $(cat "$scratch/one.err")"
if grep -q $'\033' "$scratch/one.err"; then fail "escape codes in a file: $(cat -v "$scratch/one.err")"; fi

dev_run two -- --esc-at 1s || fail "the second run failed: $(cat "$scratch/two.err")"
[ -d "$second" ] && [ -n "$(ls -A "$second")" ] || fail "the second run in the same second did not get $second"

# A run that fails at once leaves no folder, and its status is the program's (2: a bad option).
before="$(ls "$root/out")"
dev_run bad -- --cpu z80
rc=$?
[ "$rc" -eq 2 ] || fail "a bad option ended ./dev run with $rc: $(cat "$scratch/bad.err")"
[ "$(ls "$root/out")" = "$before" ] || fail "a failed run left a folder: $(ls "$root/out")"

# The user's recorder replaces the default one: no folder is made at all.
dev_run wav -- --esc-at 1s --wav "$scratch/mine.wav" || fail "a run with --wav failed: $(cat "$scratch/wav.err")"
[ -s "$scratch/mine.wav" ] || fail "the user's WAV was not written"
[ "$(ls "$root/out")" = "$before" ] || fail "a run with the user's recorder made a folder: $(ls "$root/out")"
echo "ok"
