#!/usr/bin/env bash
# Render speed of modplay beside other module players, on the same files, whole process timed.
#
#   bench/compare_players.sh [MODPLAY] [RUNS]
#
# MODPLAY defaults to the first built one found (build/release, build/modplay); RUNS (default 3)
# is how often each render runs; the fastest run counts for wall-clock time. The modules: our music
# (assets/music/moonpost.mod) and two generated fixtures, "busy" (every channel playing notes
# with effects on every row at speed 3) and "long" (64 positions of sustained looping samples).
#
# Peers, when installed (Debian: apt-get install openmpt123 xmp), run as black boxes at the same
# settings: 17000 Hz, mono, nearest-neighbour interpolation (no filter taps, no smoothing), 8 or
# 16 bits out, one pass of the song. modplay runs at 17000 Hz mono (its card plays 16949 Hz).
#
# Speed is song seconds per host second: the length of the WAV each player wrote divided by the
# wall-clock time of its whole process (start-up, loading, rendering, writing). The CPU time of
# the process is shown beside it: on a busy machine it is the steadier of the two. It is the mean
# over the runs, not the least: the kernel counts a process's CPU time in whole clock ticks, so
# one run of a few milliseconds can show none at all.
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

# --- rendering and timing ------------------------------------------------------------------
# One Python process runs every render directly (no shell in between) and times it: wall-clock
# time of the whole child process (fastest of $runs runs), and its CPU time (user + system, the
# mean of the runs). The players take turns, one run each at a time.
python3 - "$work" "$modplay" "$runs" <<'PY'
import os, resource, shutil, struct, subprocess, sys, time

work, modplay, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])

def wav_seconds(path):
    with open(path, "rb") as f:
        data = f.read()
    if data[:4] != b"RIFF" or data[8:12] != b"WAVE":
        raise ValueError("not a WAV file")
    at, rate, align, size = 12, 0, 0, 0
    while at + 8 <= len(data):
        cid, clen = data[at:at + 4], struct.unpack("<I", data[at + 4:at + 8])[0]
        if cid == b"fmt ":
            rate = struct.unpack("<I", data[at + 12:at + 16])[0]
            align = struct.unpack("<H", data[at + 20:at + 22])[0]
        elif cid == b"data":
            size = min(clen, len(data) - at - 8)
        at += 8 + clen + (clen & 1)
    return size / (align * rate)

def commands(player, module):
    out = os.path.join(work, f"out-{player}.wav")
    if player == "modplay":
        return [modplay, module, "-o", out, "--mono", "--rate", "17000"], out, None
    if player == "openmpt123":
        # openmpt123 writes IN.wav next to IN: give it a folder of its own.
        folder = os.path.join(work, "openmpt")
        os.makedirs(folder, exist_ok=True)
        copy = os.path.join(folder, "in.mod")
        shutil.copyfile(module, copy)
        return (["openmpt123", "-q", "--render", "--force", "--samplerate", "17000", "--channels", "1",
                 "--filter", "1", "--ramping", "0", "--no-float", "--output-type", "wav", copy],
                copy + ".wav", None)
    if player == "xmp":
        return ["xmp", "-q", "--nocmd", "--norc", "-f", "17000", "-m", "-i", "nearest", "-o", out, module], out, None

def run_once(player, module):
    """Wall-clock and CPU time of one render, or None when it failed."""
    argv, out, _ = commands(player, module)
    if os.path.exists(out):
        os.remove(out)
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    t0 = time.perf_counter()
    done = subprocess.run(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wall = time.perf_counter() - t0
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    if done.returncode != 0 or not os.path.exists(out):
        return None
    return wall, (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime), wav_seconds(out)

def measure(players, module):
    """Each player's (song seconds, speed by wall clock, speed by CPU time), or None when it failed.
    The players take turns run by run, so that a machine whose load changes meanwhile weighs on
    each alike."""
    times = {p: [] for p in players}
    for _ in range(runs):
        for p in players:
            if times[p] is not None:
                t = run_once(p, module)
                times[p] = None if t is None else times[p] + [t]
    results = {}
    for p, t in times.items():
        if t is None:
            results[p] = None
            continue
        seconds = t[-1][2]
        results[p] = (seconds, seconds / min(w for w, _, _ in t),
                      seconds / max(sum(c for _, c, _ in t) / len(t), 1e-6))
    return results

players = ["modplay"] + [p for p in ("openmpt123", "xmp") if shutil.which(p)]
print(f"{'module':<10}" + "".join(f"{p:>24}" for p in players) + f"{'modplay/best':>16}")
for name in ("moonpost", "busy", "long"):
    module = os.path.join(work, name + ".mod")
    results = measure(players, module)
    line = f"{name:<10}"
    for p in players:
        r = results[p]
        line += f"{'failed':>24}" if r is None else f"{r[0]:6.1f}s {r[1]:6.0f}x ({r[2]:5.0f}x)"
    peers = [results[p] for p in players if p != "modplay" and results[p] is not None]
    if peers and results["modplay"] is not None:
        wall = results["modplay"][1] / max(r[1] for r in peers)
        cpu = results["modplay"][2] / max(r[2] for r in peers)
        line += f"{wall:9.2f} ({cpu:.2f})"
    print(line)
print(f"speed: song seconds per second of wall-clock time of the whole process, fastest of {runs} runs (in")
print(f"brackets: per second of its CPU time, the mean of the runs); 17000 Hz mono, nearest neighbour, one pass")
PY
