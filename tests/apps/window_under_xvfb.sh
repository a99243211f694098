#!/usr/bin/env bash
# The intro as a user sees it, in a real X window (Xvfb, no window manager): the first picture
# appears, a screenshot shows the backdrop and the logo where the show puts them, Esc ends the
# run with exit code 0 and the advert on stdout.
#   window_under_xvfb.sh MOONPOST_EXE
# A loaded machine is slow, not wrong: the waits are generous and the time to the first picture
# is reported, never asserted.
set -u
exe="$1"
fail() { echo "FAIL: $*" >&2; exit 1; }

for tool in xvfb-run xdotool import /usr/bin/convert; do
  command -v "$tool" >/dev/null || fail "$tool is missing (./dev installs xvfb, xdotool and imagemagick)"
done
[ -x "$exe" ] || fail "no program at $exe"

# Outside: start an X server of our own. Two xvfb-run started at once may pick the same display
# number, and on a loaded machine a fresh Xvfb now and then refuses a client: such an attempt
# (exit 75) is tried again.
if [ -z "${MOONPOST_IN_XVFB:-}" ]; then
  for attempt in 1 2 3 4 5 6; do
    env MOONPOST_IN_XVFB=1 xvfb-run -a -s '-screen 0 1280x1024x24' "$0" "$@"
    rc=$?
    [ "$rc" -eq 75 ] || exit "$rc"
    echo "attempt $attempt: no X server to talk to; trying again" >&2
    sleep 1
  done
  fail "no X server could be talked to in six attempts"
fi
xdpyinfo >/dev/null 2>&1 || xdotool getmouselocation >/dev/null 2>&1 || exit 75

work="$(mktemp -d "${TMPDIR:-/tmp}/moonpost_xvfb_XXXXXX")"
pid=""
cleanup() { [ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT

# Mean and maximum brightness (0..1) of a part of the screenshot: WxH+X+Y in window pixels.
brightness() { /usr/bin/convert "$work/shot.png" -crop "$1" -colorspace Gray -format '%[fx:mean] %[fx:maxima]' info:; }
above() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a > b) }'; }

# The user asked for no driver: X11 it is. (The sanitizer suite sets the dummy one; X and Mesa
# keep memory to the end, which the leak checker would report.)
env -u SDL_VIDEODRIVER SDL_AUDIODRIVER=dummy ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" \
  "$exe" >"$work/out.txt" 2>"$work/err.txt" &
pid=$!
start=$(date +%s%N)

# The first picture: the window exists and its top band shows the backdrop's lettering.
id=""
mean=0
SECONDS=0
while [ "$SECONDS" -lt 60 ]; do
  if ! kill -0 "$pid" 2>/dev/null; then
    grep -q "cannot open the display" "$work/err.txt" && exit 75
    fail "the program ended before showing a picture: $(cat "$work/err.txt")"
  fi
  [ -n "$id" ] || id="$(xdotool search --name '^Moonpost$' 2>/dev/null | head -1)"
  if [ -n "$id" ] && import -window "$id" "$work/shot.png" 2>/dev/null; then
    read -r mean _ <<<"$(brightness 960x80+0+0)"
    above "$mean" 0.25 && break
  fi
  sleep 0.1
done
[ -n "$id" ] || fail "no window after 60 s"
above "$mean" 0.25 || fail "after 60 s the window's top band is still not the backdrop (brightness $mean)"
echo "first picture after $(( ($(date +%s%N) - start) / 1000000 )) ms"

size="$(/usr/bin/convert "$work/shot.png" -format '%wx%h' info:)"
[ "$size" = "960x720" ] || fail "the window is $size, not 960x720 (320x200 at 4:3)"

# Let the logo come in, then look: the backdrop's hazard stripe under the lettering, an empty
# playfield at both sides, and the logo lit in the middle. How soon the logo is lit depends on
# the machine's load, so the look is taken again (up to 60 s) until it is; the last look's
# figures are what a failure reports.
look() {
  import -window "$id" "$work/shot.png" || fail "no screenshot"
  read -r stripe _ <<<"$(brightness 960x14+0+96)"
  read -r left_mean left_max <<<"$(brightness 150x460+10+130)"
  read -r right_mean right_max <<<"$(brightness 150x460+800+130)"
  read -r logo_mean logo_max <<<"$(brightness 360x470+300+130)"
}
SECONDS=0
look
while [ "$SECONDS" -lt 60 ] && ! above "$logo_max" 0.3; do
  sleep 0.2
  look
done
echo "stripe $stripe, sides $left_max/$right_max, logo mean $logo_mean max $logo_max"
above "$stripe" 0.2 || fail "no backdrop stripe at the top of the playfield (brightness $stripe)"
above 0.05 "$left_max" && above 0.05 "$right_max" || fail "the playfield's sides are not black"
above "$logo_max" 0.3 || fail "no logo in the middle of the playfield (an edge-on logo is a thin line, still lit)"

xdotool key --window "$id" Escape
SECONDS=0
while [ "$SECONDS" -lt 60 ] && kill -0 "$pid" 2>/dev/null; do sleep 0.1; done
kill -0 "$pid" 2>/dev/null && fail "still running 60 s after Esc"
wait "$pid"
rc=$?
pid=""
[ "$rc" -eq 0 ] || fail "exit code $rc: $(cat "$work/err.txt")"
grep -q "moonpost /no for no sound!" "$work/out.txt" || fail "no advert on stdout: $(head -c 400 "$work/out.txt")"
echo "ok"
