#!/usr/bin/env bash
# Render speed of modplay beside other module players, on the same files, whole process timed.
#
#   bench/compare_players.sh [MODPLAY] [RUNS]
#
# MODPLAY defaults to the first built one found (build/release, build/modplay); RUNS (default 3)
# is how often each render runs; the fastest run counts. The modules: our music
# (assets/music/moonpost.mod) and two generated fixtures, "busy" (every channel playing notes
# with effects on every row at speed 3) and "long" (64 positions of sustained looping samples).
#
# Peers, when installed (Debian: apt-get install openmpt123 xmp), run as black boxes at the same
# settings: 17000 Hz, mono, nearest-neighbour interpolation (no filter taps, no smoothing), 8 or
# 16 bits out, one pass of the song. modplay runs at 17000 Hz mono (its card plays 16949 Hz).
#
# Speed is song seconds per host second: the length of the WAV each player wrote divided by the
# wall-clock time of its whole process (start-up, loading, rendering, writing).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
modplay="${1:-}"
runs="${2:-3}"
if [ -z "$modplay" ]; then
  for candidate in "$root/build/release/apps/modplay" "$root/build/modplay/apps/modplay"; do
    if [ -x "$candidate" ]; then modplay="$candidate"; break; fi
  done
fi
if [ -z "$modplay" ] || [ ! -x "$modplay" ]; then
  echo "compare_players: no modplay binary; build it (cmake --build build/release --target modplay) or pass its path" >&2
  exit 1
fi
command -v python3 >/dev/null || { echo "compare_players: python3 is needed to write the fixtures" >&2; exit 1; }
command -v soxi >/dev/null || { echo "compare_players: soxi (package sox) is needed to measure the WAV files" >&2; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# --- fixtures ------------------------------------------------------------------------------
cp "$root/assets/music/moonpost.mod" "$work/moonpost.mod"
python3 - "$work" <<'PY'
import math, random, struct, sys

PERIODS = [856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453,
           428, 404, 381, 360, 339, 320, 302, 285, 269, 254, 240, 226,
           214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113]

def sample(kind, length, seed):
    rnd = random.Random(seed)
    out = bytearray()
    for i in range(length):
        t = i / 32.0
        if kind == "saw":
            v = int(((i % 64) - 32) * 3.5)
        elif kind == "square":
            v = 90 if (i // 32) % 2 else -90
        elif kind == "sine":
            v = int(100 * math.sin(2 * math.pi * t))
        else:
            v = rnd.randint(-100, 100)
        out.append(v & 0xFF)
    return bytes(out)

def module(title, orders, patterns, samples, path):
    head = bytearray(title.encode()[:20].ljust(20, b"\0"))
    for i in range(31):
        if i < len(samples):
            name, data, volume, loop_start, loop_len = samples[i]
            head += name.encode()[:22].ljust(22, b"\0")
            head += struct.pack(">HBBHH", len(data) // 2, 0, volume, loop_start // 2, loop_len // 2)
        else:
            head += b"\0" * 22 + struct.pack(">HBBHH", 0, 0, 0, 0, 1)
    head += bytes([len(orders), 127]) + bytes(orders).ljust(128, b"\0") + b"M.K."
    body = b"".join(patterns) + b"".join(s[1] for s in samples)
    with open(path, "wb") as f:
        f.write(head + body)

def note(period, instrument, effect, param):
    return bytes([(instrument & 0x10) | (period >> 8), period & 0xFF,
                  ((instrument & 0x0F) << 4) | effect, param])

def pattern(rows):
    return b"".join(b"".join(r) for r in rows)

work = sys.argv[1]
rnd = random.Random(7)
samples = [("saw", sample("saw", 4096, 1), 64, 0, 4096),
           ("square", sample("square", 2048, 2), 56, 0, 2048),
           ("sine", sample("sine", 1024, 3), 60, 0, 1024),
           ("noise", sample("noise", 6000, 4), 48, 0, 0)]

# busy: every channel plays a note with an effect on every row, speed 3.
effects = [(0x0, 0x37), (0x4, 0x46), (0x1, 0x02), (0x2, 0x02), (0xA, 0x01), (0x3, 0x08), (0xC, 0x30), (0x0, 0x00)]
patterns = []
for p in range(8):
    rows = []
    for r in range(64):
        row = []
        for c in range(4):
            eff, par = effects[(p + r + c) % len(effects)]
            if p == 0 and r == 0 and c == 0:
                eff, par = 0xF, 3
            row.append(note(PERIODS[rnd.randrange(12, 36)], 1 + (r + c) % 4, eff, par))
        rows.append(row)
    patterns.append(pattern(rows))
module("busy fixture", [p % 8 for p in range(32)], patterns, samples, f"{work}/busy.mod")

# long: 64 positions of sustained looping notes, a new chord every 16 rows.
patterns = []
for p in range(16):
    rows = []
    for r in range(64):
        row = []
        for c in range(4):
            if r % 16 == 0:
                row.append(note(PERIODS[12 + (p * 3 + c * 4) % 24], 1 + c % 3, 0, 0))
            else:
                row.append(note(0, 0, 0, 0))
        rows.append(row)
    patterns.append(pattern(rows))
module("long fixture", [p % 16 for p in range(64)], patterns, samples[:3], f"{work}/long.mod")
PY

# --- renderers -----------------------------------------------------------------------------
# Each prints nothing and leaves OUT (a WAV file); the exit code tells success.
render_modplay() { "$modplay" "$1" -o "$2" --mono --rate 17000 >/dev/null; }
render_openmpt() {
  local dir; dir="$(mktemp -d -p "$work")"
  cp "$1" "$dir/in.mod"
  openmpt123 -q --render --force --samplerate 17000 --channels 1 --filter 1 --ramping 0 --no-float \
    --output-type wav "$dir/in.mod" >/dev/null 2>&1
  mv "$dir/in.mod.wav" "$2"
}
render_xmp() { xmp -q --nocmd --norc -f 17000 -m -i nearest -o "$2" "$1" >/dev/null 2>&1; }

players=(modplay)
command -v openmpt123 >/dev/null && players+=(openmpt)
command -v xmp >/dev/null && players+=(xmp)

now() { date +%s.%N; }

# speed PLAYER MODULE: prints "SONG_SECONDS SPEED" for the fastest of $runs runs, or "- failed".
speed() {
  local player="$1" module="$2" out="$work/out-$1.wav" best="" t0 t1
  for _ in $(seq "$runs"); do
    rm -f "$out"
    t0="$(now)"
    "render_$player" "$module" "$out" || { echo "- failed"; return; }
    t1="$(now)"
    best="$(awk -v a="$t0" -v b="$t1" -v best="$best" 'BEGIN { t = b - a; if (best == "" || t < best) best = t; print best }')"
  done
  awk -v s="$(soxi -D "$out")" -v t="$best" 'BEGIN { printf "%.1f %.0f\n", s, s / t }'
}

printf '%-10s' "module"
for p in "${players[@]}"; do printf '%20s' "$p"; done
printf '%14s\n' "modplay/best"
for module in moonpost busy long; do
  printf '%-10s' "$module"
  declare -A result=()
  for p in "${players[@]}"; do
    read -r secs x < <(speed "$p" "$work/$module.mod")
    result[$p]="$x"
    printf '%20s' "${secs}s ${x}x"
  done
  best_peer=0
  for p in "${players[@]}"; do
    [ "$p" = modplay ] && continue
    [[ "${result[$p]}" =~ ^[0-9]+$ ]] && [ "${result[$p]}" -gt "$best_peer" ] && best_peer="${result[$p]}"
  done
  if [ "$best_peer" -gt 0 ] && [[ "${result[modplay]}" =~ ^[0-9]+$ ]]; then
    awk -v a="${result[modplay]}" -v b="$best_peer" 'BEGIN { printf "%14.2f\n", a / b }'
  else
    printf '%14s\n' "-"
  fi
  unset result
done
echo "(speed = song seconds per host second, fastest of $runs runs, whole process; 17000 Hz mono, nearest neighbour)"
