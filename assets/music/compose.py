#!/usr/bin/env python3
"""Build the Moonpost music module from its score.

    python3 assets/music/compose.py                   # writes assets/music/moonpost.mod
    python3 assets/music/compose.py --preview out.wav # also renders a preview

The score (score.txt beside this file) holds the title, the instrument
definitions, the order list and the patterns; README.md describes its format.
Instruments are synthesised here from their parameters as signed 8-bit
samples, so the module is fully rebuilt from text. Noise is seeded, so the
output is the same bytes on every run.

The preview renderer plays the module the way our player does: ticks every
340 output frames at 17000 Hz, the replay rules of our engine (only the
effects it knows), nearest-sample stepping in 8.8 fixed point, and the mono
mix byte = C1 + C2 + C3 + C4 + 128 with Cc = (sample * volume) >> 8. It is a
composing aid: it exists to hear the piece and to check levels before the
C++ player runs it.

Only the Python 3 standard library is used.
"""

from __future__ import annotations

import argparse
import math
import random
import struct
import sys
import wave
from dataclasses import dataclass, field
from pathlib import Path

HERE = Path(__file__).resolve().parent

# Amiga periods for finetune 0, C-1 .. B-3. Note names index this table.
PERIODS = [
    856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453,
    428, 404, 381, 360, 339, 320, 302, 285, 269, 254, 240, 226,
    214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113,
]
NOTE_NAMES = ["C-", "C#", "D-", "D#", "E-", "F-", "F#", "G-", "G#", "A-", "A#", "B-"]

# Rate constants of our player at its 17000 Hz output.
OUTPUT_RATE_HZ = 17000
FRAMES_PER_TICK = 340          # output frames per replay tick (50 ticks per second)
STEP_CONSTANT = 54404          # step (8.8) = STEP_CONSTANT // period

# Vibrato wave: half a sine, 0..255.
VIBRATO_TABLE = [0, 24, 49, 74, 97, 120, 141, 161, 180, 197, 212, 224, 235, 244, 250, 253,
                 255, 253, 250, 244, 235, 224, 212, 197, 180, 161, 141, 120, 97, 74, 49, 24]

INSTRUMENT_SLOTS = 31
ROWS_PER_PATTERN = 64
CHANNELS = 4
DEFAULT_PEAK = 120             # sample peak; channel volume does the balancing


class ScoreError(Exception):
    pass


def note_index(name: str, where: str) -> int:
    """'C-1' -> 0 ... 'B-3' -> 35."""
    if len(name) != 3 or name[:2] not in NOTE_NAMES or name[2] not in "123":
        raise ScoreError(f"{where}: bad note '{name}' (use C-1 .. B-3, sharps as C#2)")
    return (int(name[2]) - 1) * 12 + NOTE_NAMES.index(name[:2])


def playback_rate_hz(note: str) -> float:
    """Sample bytes per second the player reads when it plays this note."""
    step = STEP_CONSTANT // PERIODS[note_index(note, "rate")]
    return OUTPUT_RATE_HZ * step / 256.0


# --------------------------------------------------------------------------------------------
# Score parsing
# --------------------------------------------------------------------------------------------

@dataclass
class Instrument:
    number: int
    name: str
    params: dict[str, list[str]]
    line: int
    data: list[int] = field(default_factory=list)   # signed bytes
    volume: int = 64
    loop_start: int = 0                               # bytes
    loop_length: int = 0                              # bytes; 0 = one-shot


@dataclass
class Cell:
    note: int | None = None        # index into PERIODS
    instrument: int = 0
    effect: int = 0
    param: int = 0

    def is_empty(self) -> bool:
        return self.note is None and self.instrument == 0 and self.effect == 0 and self.param == 0


@dataclass
class Pattern:
    number: int
    line: int
    rows: list[list[Cell]] = field(
        default_factory=lambda: [[Cell() for _ in range(CHANNELS)] for _ in range(ROWS_PER_PATTERN)])


@dataclass
class Score:
    title: str = ""
    instruments: dict[int, Instrument] = field(default_factory=dict)
    order: list[int] = field(default_factory=list)
    patterns: dict[int, Pattern] = field(default_factory=dict)


def strip_comment(line: str) -> str:
    # '#' starts a comment unless it is the sharp of a note such as 'C#2'.
    out = []
    for i, ch in enumerate(line):
        if ch == "#" and not (i > 0 and line[i - 1] in "CDFGA" and i + 1 < len(line) and line[i + 1] in "123"):
            break
        out.append(ch)
    return "".join(out).rstrip()


def parse_quoted(text: str, where: str) -> tuple[str, str]:
    text = text.strip()
    if not text.startswith('"'):
        raise ScoreError(f"{where}: expected a quoted name")
    end = text.find('"', 1)
    if end < 0:
        raise ScoreError(f"{where}: unterminated quote")
    return text[1:end], text[end + 1:].strip()


def parse_cell(text: str, where: str) -> Cell:
    parts = text.split()
    if len(parts) != 3:
        raise ScoreError(f"{where}: a cell is 'note instrument effect', e.g. 'A-2 01 037' or '... .. ...', got '{text.strip()}'")
    note_s, inst_s, fx_s = parts
    cell = Cell()
    if note_s not in ("...", "---"):
        cell.note = note_index(note_s, where)
    if inst_s != "..":
        if not inst_s.isdigit() or not 1 <= int(inst_s) <= INSTRUMENT_SLOTS:
            raise ScoreError(f"{where}: instrument '{inst_s}' is not 01..31")
        cell.instrument = int(inst_s)
    if fx_s != "...":
        try:
            value = int(fx_s, 16)
        except ValueError:
            raise ScoreError(f"{where}: effect '{fx_s}' is not three hex digits") from None
        if len(fx_s) != 3:
            raise ScoreError(f"{where}: effect '{fx_s}' is not three hex digits")
        cell.effect, cell.param = value >> 8, value & 0xFF
    return cell


def parse_score(text: str) -> Score:
    score = Score()
    block: Instrument | Pattern | None = None
    last_row = -1
    for number, raw in enumerate(text.splitlines(), start=1):
        where = f"score line {number}"
        line = strip_comment(raw)
        if not line.strip():
            continue
        words = line.split()
        head = words[0]
        if block is None:
            if head == "title":
                score.title, rest = parse_quoted(line.strip()[5:], where)
                if rest or len(score.title) > 20 or not score.title.isascii():
                    raise ScoreError(f"{where}: the title is one quoted ASCII string of at most 20 characters")
            elif head == "order":
                for w in words[1:]:
                    if not w.isdigit():
                        raise ScoreError(f"{where}: order entries are pattern numbers")
                    score.order.append(int(w))
            elif head == "instrument":
                if len(words) < 3 or not words[1].isdigit():
                    raise ScoreError(f'{where}: instrument NN "name"')
                num = int(words[1])
                if not 1 <= num <= INSTRUMENT_SLOTS or num in score.instruments:
                    raise ScoreError(f"{where}: instrument number {num} is out of range or used twice")
                name, rest = parse_quoted(line.split(None, 2)[2], where)
                if rest or len(name) > 22 or not name.isascii():
                    raise ScoreError(f"{where}: instrument name must be one quoted ASCII string of at most 22 characters")
                block = Instrument(num, name, {}, number)
            elif head == "pattern":
                if len(words) != 2 or not words[1].isdigit():
                    raise ScoreError(f"{where}: pattern NN")
                num = int(words[1])
                if num in score.patterns or num > 127:
                    raise ScoreError(f"{where}: pattern {num} defined twice or above 127")
                block = Pattern(num, number)
                last_row = -1
            else:
                raise ScoreError(f"{where}: unknown statement '{head}'")
        elif head == "end":
            if isinstance(block, Instrument):
                score.instruments[block.number] = block
            else:
                score.patterns[block.number] = block
            block = None
        elif isinstance(block, Instrument):
            block.params[head] = words[1:]
        else:
            fields = line.split("|")
            if len(fields) != CHANNELS + 1 or not fields[0].strip().isdigit():
                raise ScoreError(f"{where}: a row is 'NN | cell | cell | cell | cell'")
            row = int(fields[0])
            if row <= last_row or row >= ROWS_PER_PATTERN:
                raise ScoreError(f"{where}: row {row} out of order or past 63")
            last_row = row
            block.rows[row] = [parse_cell(f, f"{where} ch{c + 1}") for c, f in enumerate(fields[1:])]
    if block is not None:
        raise ScoreError("score ends inside a block (missing 'end')")
    return score


# --------------------------------------------------------------------------------------------
# Instrument synthesis
# --------------------------------------------------------------------------------------------

class Params:
    """Typed access to an instrument's 'key value...' lines, reporting unknown keys."""

    def __init__(self, inst: Instrument):
        self.inst = inst
        self.used: set[str] = set()

    def where(self) -> str:
        return f"instrument {self.inst.number:02d} (line {self.inst.line})"

    def raw(self, key: str) -> list[str] | None:
        self.used.add(key)
        return self.inst.params.get(key)

    def num(self, key: str, default: float | None = None, index: int = 0) -> float:
        values = self.raw(key)
        if values is None or len(values) <= index:
            if default is None:
                raise ScoreError(f"{self.where()}: missing '{key}'")
            return default
        try:
            return float(values[index])
        except ValueError:
            raise ScoreError(f"{self.where()}: '{key}' wants a number") from None

    def word(self, key: str, default: str | None = None) -> str:
        values = self.raw(key)
        if not values:
            if default is None:
                raise ScoreError(f"{self.where()}: missing '{key}'")
            return default
        return values[0]

    def check_all_used(self) -> None:
        unknown = set(self.inst.params) - self.used
        if unknown:
            raise ScoreError(f"{self.where()}: unknown parameter(s) {', '.join(sorted(unknown))}")


def shape_coefficients(shape: str, h: int, where: str) -> tuple[float, float]:
    """(sine, cosine) amplitude of harmonic h for a named waveform."""
    if shape == "sine":
        return (1.0 if h == 1 else 0.0, 0.0)
    if shape == "saw":
        return (1.0 / h, 0.0)
    if shape == "square":
        return (1.0 / h if h % 2 else 0.0, 0.0)
    if shape == "triangle":
        return ((-1.0) ** ((h - 1) // 2) / (h * h) if h % 2 else 0.0, 0.0)
    if shape.startswith("pulse") and shape[5:].isdigit():
        duty = int(shape[5:]) / 100.0
        return (0.0, math.sin(math.pi * h * duty) / h)
    raise ScoreError(f"{where}: unknown wave shape '{shape}'")


def lowpass_gain(h: int, cutoff: float) -> float:
    # Two-pole magnitude response, in harmonic numbers.
    return 1.0 / math.sqrt(1.0 + (h / cutoff) ** 4)


def normalise(values: list[float], peak: float) -> list[int]:
    top = max((abs(v) for v in values), default=0.0)
    if top == 0.0:
        return [0] * len(values)
    scale = peak / top
    return [max(-128, min(127, int(round(v * scale)))) for v in values]


def synth_wave(p: Params) -> tuple[list[int], int, int]:
    """Periodic instrument: additive waveform, attack/decay envelope, loop of whole cycles."""
    where = p.where()
    cycle = int(p.num("cycle"))
    if cycle < 4 or cycle % 2:
        raise ScoreError(f"{where}: cycle must be an even number of samples >= 4")
    shapes = p.raw("wave") or ["saw", "1"]
    if len(shapes) % 2:
        raise ScoreError(f"{where}: 'wave' takes pairs 'shape weight'")
    mix = [(shapes[i], float(shapes[i + 1])) for i in range(0, len(shapes), 2)]
    max_harm = int(p.num("harmonics", min(cycle // 2 - 1, 32)))
    if not 1 <= max_harm < cycle // 2:
        raise ScoreError(f"{where}: harmonics must be 1..{cycle // 2 - 1} for this cycle")
    cut_start = p.num("cutoff", 1e9, 0)
    cut_end = p.num("cutoff", cut_start, 1)
    attack = p.num("attack", 0)
    decay = p.num("decay", 0)
    sustain = p.num("sustain", 1.0)
    loop_cycles = int(p.num("loop", 0))
    detune = int(p.num("detune", 0))
    fm_ratio = p.num("fm", 0.0, 0)
    fm_index = p.num("fm", 0.0, 1)
    peak = p.num("peak", DEFAULT_PEAK)
    if detune and not loop_cycles:
        raise ScoreError(f"{where}: detune needs a loop (the second voice must close within it)")

    coeffs = []
    for h in range(1, max_harm + 1):
        s = c = 0.0
        for shape, weight in mix:
            ds, dc = shape_coefficients(shape, h, where)
            s += weight * ds
            c += weight * dc
        coeffs.append((h, s, c))

    lead_cycles = math.ceil(attack + decay)
    if loop_cycles and lead_cycles == 0:
        # A loop from byte 0 would be moved to byte 1 by the loader, breaking the cycle:
        # give every looping sample one lead-in cycle.
        lead_cycles = 1
    total_cycles = lead_cycles + loop_cycles
    if total_cycles == 0:
        raise ScoreError(f"{where}: needs attack, decay or loop cycles")
    length = total_cycles * cycle
    ratio2 = (loop_cycles + detune) / loop_cycles if detune else 0.0

    def envelope(t_cycles: float) -> float:
        if t_cycles < attack:
            return t_cycles / attack
        if t_cycles < lead_cycles and decay > 0:
            x = (t_cycles - attack) / decay
            if loop_cycles:
                return sustain + (1.0 - sustain) * math.exp(-4.0 * x)
            # One-shot: decay towards silence, reaching it at the end of the sample.
            return (math.exp(-4.0 * x) - math.exp(-4.0)) / (1.0 - math.exp(-4.0))
        return sustain if loop_cycles else 0.0

    def cutoff_at(cycle_index: int) -> float:
        if cycle_index >= lead_cycles or lead_cycles <= 1 or cut_start >= 1e8:
            return cut_end
        x = cycle_index / (lead_cycles - 1)
        return cut_start * (cut_end / cut_start) ** x

    out: list[float] = []
    two_pi = 2.0 * math.pi
    for ci in range(total_cycles):
        cut = cutoff_at(ci)
        weights = [(h, s * lowpass_gain(h, cut), c * lowpass_gain(h, cut)) for h, s, c in coeffs]
        for j in range(cycle):
            i = ci * cycle + j
            gain = envelope(i / cycle)
            if fm_ratio:
                ph = two_pi * i / cycle
                depth = fm_index * gain
                v = math.sin(ph + depth * math.sin(fm_ratio * ph))
            else:
                ph = two_pi * j / cycle
                v = sum(s * math.sin(h * ph) + c * math.cos(h * ph) for h, s, c in weights)
                if detune:
                    ph2 = two_pi * i * ratio2 / cycle
                    v += sum(s * math.sin(h * ph2) + c * math.cos(h * ph2) for h, s, c in weights)
            out.append(v * gain)
    data = normalise(out, peak)
    if loop_cycles:
        return data, lead_cycles * cycle, loop_cycles * cycle
    return data, 0, 0


def synth_perc(p: Params, seed: int) -> tuple[list[int], int, int]:
    """One-shot percussion: swept sine body plus filtered noise, tuned for one playback note."""
    rate = playback_rate_hz(p.word("note", "C-3"))
    length = int(rate * p.num("length") / 1000.0)
    f0 = p.num("tone", 0.0, 0)
    f1 = p.num("tone", f0, 1)
    sweep_s = p.num("sweep", 30) / 1000.0
    tone_decay_s = p.num("tone_decay", 100) / 1000.0
    tone_level = p.num("tone_level", 1.0 if f0 else 0.0)
    noise_level = p.num("noise_level", 0.0)
    noise_decay_s = p.num("noise_decay", 50) / 1000.0
    hp_hz = p.num("noise_highpass", 0)
    lp_hz = p.num("noise_lowpass", 0)
    click = p.num("click", 0.0)
    drive = p.num("drive", 0.0)
    peak = p.num("peak", DEFAULT_PEAK)
    rng = random.Random(int(p.num("seed", seed)))

    dt = 1.0 / rate
    hp_a = (1.0 / (2 * math.pi * hp_hz)) / (1.0 / (2 * math.pi * hp_hz) + dt) if hp_hz else 0.0
    lp_a = dt / (1.0 / (2 * math.pi * lp_hz) + dt) if lp_hz else 1.0
    phase = 0.0
    hp_y = hp_x = lp_y = 0.0
    fade = max(1, int(rate * 0.003))
    out = []
    for i in range(length):
        t = i * dt
        freq = f1 + (f0 - f1) * math.exp(-t / sweep_s)
        phase += 2.0 * math.pi * freq * dt
        v = tone_level * math.sin(phase) * math.exp(-t / tone_decay_s)
        x = rng.uniform(-1.0, 1.0)
        n = x
        if hp_hz:
            hp_y = hp_a * (hp_y + x - hp_x)
            hp_x = x
            n = hp_y
        lp_y += lp_a * (n - lp_y)
        v += noise_level * lp_y * math.exp(-t / noise_decay_s)
        if click and t < 0.002:
            v += click * x * (1.0 - t / 0.002)
        if drive:
            v = math.tanh(drive * v) / math.tanh(drive)
        if i >= length - fade:
            v *= (length - i) / fade
        out.append(v)
    return normalise(out, peak), 0, 0


def build_instrument(inst: Instrument) -> None:
    p = Params(inst)
    kind = p.word("synth")
    vol = int(p.num("volume"))
    if not 0 <= vol <= 64:
        raise ScoreError(f"{p.where()}: volume must be 0..64")
    if kind == "wave":
        data, loop_start, loop_length = synth_wave(p)
    elif kind == "perc":
        data, loop_start, loop_length = synth_perc(p, inst.number)
    else:
        raise ScoreError(f"{p.where()}: synth must be 'wave' or 'perc'")
    p.check_all_used()
    if len(data) % 2:
        data.append(0)
    if len(data) >= 65536:
        raise ScoreError(f"{p.where()}: sample of {len(data)} bytes is too long (at most 65534)")
    inst.data, inst.volume, inst.loop_start, inst.loop_length = data, vol, loop_start, loop_length


# --------------------------------------------------------------------------------------------
# Checks: only what our player plays, as it plays it
# --------------------------------------------------------------------------------------------

def check_score(score: Score) -> list[str]:
    """Raise on anything the player would get wrong; return warnings."""
    warnings: list[str] = []
    if not score.order:
        raise ScoreError("no order list")
    if len(score.order) > 128:
        raise ScoreError("order list longer than 128 positions")
    used = set(score.order)
    highest = max(used)
    for n in range(highest + 1):
        if n not in score.patterns:
            raise ScoreError(f"pattern {n} is in the module's range but not defined")
    for n in score.patterns:
        if n > highest:
            raise ScoreError(f"pattern {n} is defined but never placed in the order list")
        if n not in used:
            warnings.append(f"pattern {n} is stored but not played")
    for pat in score.patterns.values():
        seen_break = None
        last_note: list[int | None] = [None] * CHANNELS
        for r, row in enumerate(pat.rows):
            where = f"pattern {pat.number} row {r:02d}"
            if seen_break is not None and any(not c.is_empty() for c in row):
                raise ScoreError(f"{where}: comes after the break in row {seen_break:02d}; "
                                 "the loader blanks these rows")
            for ch, cell in enumerate(row):
                w = f"{where} ch{ch + 1}"
                if cell.instrument and cell.instrument not in score.instruments:
                    raise ScoreError(f"{w}: instrument {cell.instrument:02d} is not defined")
                if cell.note is not None:
                    last_note[ch] = cell.note
                fx, prm = cell.effect, cell.param
                if fx in (7, 8):
                    raise ScoreError(f"{w}: effect {fx:X} is not played by our engine")
                if fx == 0xE and (prm >> 4) not in (0x9, 0xA, 0xB):
                    raise ScoreError(f"{w}: only E9x, EAx and EBx are played")
                if fx == 0xF and not 1 <= prm <= 0x1F:
                    raise ScoreError(f"{w}: speed must be 01..1F (no tempo command: ticks run at 50 Hz)")
                if fx == 0xC and prm > 64:
                    raise ScoreError(f"{w}: volume above 64")
                if fx == 0xD:
                    if prm >= ROWS_PER_PATTERN:
                        raise ScoreError(f"{w}: break row {prm} past 63")
                    seen_break = r
                if fx == 0xB and prm >= len(score.order):
                    raise ScoreError(f"{w}: jump past the order list")
                if fx == 0 and prm:
                    base = last_note[ch]
                    if base is None:
                        warnings.append(f"{w}: arpeggio with no earlier note in this column")
                    elif base > 31:
                        raise ScoreError(f"{w}: arpeggio above G-3 is ignored by the player")
                    elif base + max(prm >> 4, prm & 15) > 35:
                        raise ScoreError(f"{w}: arpeggio reaches past B-3")
    for n, inst in score.instruments.items():
        if inst.volume == 0:
            warnings.append(f"instrument {n:02d} has volume 0")
    return warnings


# --------------------------------------------------------------------------------------------
# Module file
# --------------------------------------------------------------------------------------------

def pack_pattern(pat: Pattern) -> bytes:
    out = bytearray()
    for row in pat.rows:
        for cell in row:
            period = PERIODS[cell.note] if cell.note is not None else 0
            out += bytes([
                (cell.instrument & 0x10) | (period >> 8),
                period & 0xFF,
                ((cell.instrument & 0x0F) << 4) | cell.effect,
                cell.param,
            ])
    return bytes(out)


def build_module(score: Score) -> bytes:
    out = bytearray(score.title.encode("ascii")[:20].ljust(20, b"\0"))
    for n in range(1, INSTRUMENT_SLOTS + 1):
        inst = score.instruments.get(n)
        if inst is None:
            out += bytes(22) + struct.pack(">HBBHH", 0, 0, 0, 0, 1)
            continue
        loop_words = inst.loop_length // 2 if inst.loop_length else 1
        out += inst.name.encode("ascii").ljust(22, b"\0")
        out += struct.pack(">HBBHH", len(inst.data) // 2, 0, inst.volume, inst.loop_start // 2, loop_words)
    out += bytes([len(score.order), 127])
    out += bytes(score.order).ljust(128, b"\0")
    out += b"M.K."
    for n in range(max(score.order) + 1):
        out += pack_pattern(score.patterns[n])
    for n in range(1, INSTRUMENT_SLOTS + 1):
        inst = score.instruments.get(n)
        if inst is not None:
            out += bytes(v & 0xFF for v in inst.data)
    return bytes(out)


# --------------------------------------------------------------------------------------------
# Preview: our replay engine and mono mixer, in Python
# --------------------------------------------------------------------------------------------

@dataclass
class PreviewSample:
    data: list[int]
    volume: int
    loop_start: int     # 0 = no loop (as the loader keeps it)
    loop_end: int


def load_for_preview(module: bytes) -> tuple[list[PreviewSample | None], list[int], int, list[bytearray]]:
    """Read the module back the way our loader does (31 instruments, blanking after a break)."""
    song_length = module[950]
    order = list(module[952:1080])
    pattern_count = max(order) + 1
    patterns = []
    for p in range(pattern_count):
        pat = bytearray(module[1084 + 1024 * p:1084 + 1024 * (p + 1)])
        for i in range(256):
            if pat[4 * i + 2] & 0x0F == 0xD:
                row = i // 4
                pat[16 * (row + 1):] = bytes(len(pat) - 16 * (row + 1))
                break
        patterns.append(pat)
    offset = 1084 + 1024 * pattern_count
    samples: list[PreviewSample | None] = []
    for i in range(INSTRUMENT_SLOTS):
        words, _, vol, ls_w, ll_w = struct.unpack(">HBBHH", module[20 + 30 * i + 22:20 + 30 * i + 30])
        length = 2 * words
        if words <= 2:
            samples.append(None)
            offset += length
            continue
        data = [b - 256 if b > 127 else b for b in module[offset:offset + length]]
        offset += length
        loop_start, loop_end = 2 * ls_w, 2 * ls_w + 2 * ll_w
        if loop_end > length:
            loop_start //= 2
            loop_end = loop_start + 2 * ll_w
        if loop_end < 10:
            loop_start, loop_end = 0, length
        elif loop_start == 0:
            loop_start = 1
        samples.append(PreviewSample(data, min(vol, 64), loop_start, loop_end))
    return samples, order, song_length, patterns


class Channel:
    def __init__(self) -> None:
        self.instrument = 0
        self.volume = 64
        self.step = 0                 # 8.8
        self.pos_frac = 0
        self.pos = 0
        self.loop_end = 0
        self.loop_start = 0
        self.end = 0
        self.sounding: list[int] | None = None
        self.sample: PreviewSample | None = None
        self.effect = 0
        self.param = 0
        self.period = 0
        self.default_volume = 0
        self.slide_period = 0
        self.vibrato = 0
        self.vibrato_pos = 0
        self.porta_speed = 0
        self.tick_count = 0


class Preview:
    """Our engine's replay rules (finetune 0 only: compose.py writes no other)."""

    def __init__(self, module: bytes):
        self.samples, self.order, self.song_length, self.patterns = load_for_preview(module)
        self.speed = 6
        self.tick_countdown = 6
        self.position = 1
        self.next_row = 0
        self.pending_break: int | None = None
        self.pattern = self.patterns[self.order[0]]
        self.channels = [Channel() for _ in range(CHANNELS)]
        self.rows_seen: set[tuple[int, int]] = set()
        self.looped = False
        self.warnings: list[str] = []

    @staticmethod
    def set_step(ch: Channel, period: int) -> None:
        if period > 0:
            ch.step = (STEP_CONSTANT // period) & 0xFFFF
            ch.pos_frac = 0

    def order_entry(self, position: int) -> int:
        return self.order[position - 1] if 1 <= position <= 128 else 0

    def tick(self) -> None:
        self.tick_countdown = (self.tick_countdown - 1) & 0xFF
        if self.tick_countdown != 0:
            for ch in self.channels:
                self.tick_effects(ch)
            return
        self.tick_countdown = self.speed
        key = (self.position, self.next_row)
        if key in self.rows_seen:
            self.looped = True
        self.rows_seen.add(key)
        base = 16 * self.next_row
        for c, ch in enumerate(self.channels):
            self.play_note(ch, self.pattern[base + 4 * c:base + 4 * c + 4])
        self.next_row += 1
        if self.pending_break is not None:
            self.next_row, self.pending_break = self.pending_break, None
        elif self.next_row == 64:
            self.next_row = 0
        else:
            return
        self.position += 1
        entry = self.order_entry(self.position)
        self.pattern = self.patterns[entry] if entry < len(self.patterns) else bytearray(1024)
        # The intro's frame loop sets the position back to 0 once it runs past the song length;
        # the pattern already chosen still plays.
        if self.position > self.song_length:
            self.position = 0

    def play_note(self, ch: Channel, note: bytes) -> None:
        period = ((note[0] & 0x0F) << 8) | note[1]
        instr = (note[0] & 0x10) | (note[2] >> 4)
        effect, param = note[2] & 0x0F, note[3]
        old = ch.effect
        if period and effect == 3:
            ch.period = period
            if instr:
                ch.volume = ch.default_volume
        elif period:
            ch.period = ch.slide_period = period
            self.set_step(ch, period)
            if instr or ch.instrument:
                if instr:
                    smp = self.samples[instr - 1]
                    ch.instrument = instr
                    ch.volume = ch.default_volume = smp.volume if smp else 0
                    ch.sample = smp
                smp = ch.sample
                if smp is not None:
                    ch.loop_start, ch.end, ch.loop_end = smp.loop_start, len(smp.data), smp.loop_end
                    ch.sounding = smp.data
                else:
                    ch.sounding = None
                ch.pos = 0
        else:
            if old in (4, 6) and ch.slide_period:
                ch.period = ch.slide_period
                self.set_step(ch, ch.slide_period)
            if instr:
                ch.volume = ch.default_volume
        ch.effect, ch.param = effect, param
        if effect == 0 and param:
            ch.tick_count = 0
            snapped = next((p for p in PERIODS if p <= ch.period), None)
            if snapped is None:
                ch.param = 0
            else:
                ch.period = snapped
        elif effect == 3 and param:
            ch.porta_speed = param
        elif effect == 9:
            ch.pos = (ch.pos + 256 * param) & 0xFFFF
        elif effect == 0xC:
            ch.volume = min(param, 64)
        elif effect == 0xE:
            sub, x = param >> 4, param & 15
            if sub == 9:
                ch.tick_count = 0
            elif sub == 0xA:
                ch.volume = min(ch.volume + x, 64)
            elif sub == 0xB:
                ch.volume = max(ch.volume - x, 0)
        elif effect == 0xF:
            if param <= 31:
                self.speed = self.tick_countdown = param
        elif effect == 0xD:
            self.pending_break = param & 63
        elif effect == 0xB:
            self.position = param
            self.pending_break = 0

    def tick_effects(self, ch: Channel) -> None:
        e, prm = ch.effect, ch.param
        if e == 0 and prm:
            if ch.tick_count == 0:
                pitch = ch.period
            else:
                k = next((i for i in range(32) if PERIODS[i] <= ch.period), None)
                if k is None:
                    return
                x = prm >> 4 if ch.tick_count == 1 else prm & 15
                if k + x > 35:
                    self.warnings.append("arpeggio past B-3")
                pitch = PERIODS[min(k + x, 35)]
            self.set_step(ch, pitch)
            ch.tick_count = (ch.tick_count + 1) % 3
        elif e == 1:
            ch.period = max(ch.period - prm, 113)
            ch.slide_period = ch.period
            self.set_step(ch, ch.period)
        elif e == 2:
            ch.period = min(ch.period + prm, 856)
            ch.slide_period = ch.period
            self.set_step(ch, ch.period)
        elif e == 3:
            self.tone_porta(ch, prm)
        elif e == 4:
            self.vibrato_step(ch, prm)
        elif e == 5:
            self.volume_slide(ch, prm)
            self.tone_porta(ch, 0)
        elif e == 6:
            self.volume_slide(ch, prm)
            self.vibrato_step(ch, 0)
        elif e == 0xA:
            self.volume_slide(ch, prm)
        elif e == 0xE and prm >> 4 == 9:
            ch.tick_count += 1
            if ch.tick_count >= prm & 15:
                ch.pos = 0
                ch.tick_count = 0

    def tone_porta(self, ch: Channel, speed: int) -> None:
        if speed == 0:
            speed = ch.porta_speed
        ch.param = 0
        if ch.slide_period > ch.period:
            ch.slide_period = max(ch.slide_period - speed, ch.period)
        elif ch.slide_period < ch.period:
            ch.slide_period = min(ch.slide_period + speed, ch.period)
        else:
            return
        self.set_step(ch, ch.slide_period)

    def vibrato_step(self, ch: Channel, prm: int) -> None:
        if prm & 15:
            ch.vibrato = (ch.vibrato & 0xF0) | (prm & 15)
        if prm >> 4:
            ch.vibrato = (ch.vibrato & 0x0F) | (prm & 0xF0)
        depth, speed = ch.vibrato & 15, ch.vibrato >> 4
        delta = depth * VIBRATO_TABLE[(ch.vibrato_pos // 4) % 32] // 128
        pitch = ch.period + delta if ch.vibrato_pos < 128 else ch.period - delta
        if pitch:
            self.set_step(ch, pitch)
            ch.vibrato_pos = (ch.vibrato_pos + 4 * speed) & 0xFF

    @staticmethod
    def volume_slide(ch: Channel, prm: int) -> None:
        if prm & 15:
            ch.volume = max(ch.volume - (prm & 15), 0)
        else:
            ch.volume = min(ch.volume + (prm >> 4), 64)

    def mix_tick(self, out: list[int], peaks: list[int]) -> None:
        """One tick's worth of frames, channel by channel, into out (signed sums)."""
        n = FRAMES_PER_TICK
        acc = [0] * n
        for c, ch in enumerate(self.channels):
            data = ch.sounding
            if data is None:
                continue
            vol, step_int, step_frac = ch.volume, ch.step >> 8, ch.step & 0xFF
            pos, frac, end = ch.pos, ch.pos_frac, ch.end
            loop_start, loop_end = ch.loop_start, ch.loop_end
            top = peaks[c]
            for i in range(n):
                frac += step_frac
                p = pos + step_int + (frac >> 8)
                frac &= 0xFF
                if p >= end:
                    if loop_start == 0:
                        data = None
                        break
                    end = loop_end
                    p = loop_start
                pos = p
                v = (data[p] * vol) >> 8
                acc[i] += v
                if -v > top or v > top:
                    top = abs(v)
            peaks[c] = top
            ch.pos, ch.pos_frac, ch.end = pos, frac, end
            if data is None:
                ch.sounding = None
        out.extend(acc)

    def render(self, max_seconds: float | None) -> tuple[list[int], float, list[int]]:
        """Mono frames (signed sums) until the song repeats or max_seconds; also the loop time."""
        out: list[int] = []
        peaks = [0] * CHANNELS
        loop_time = 0.0
        limit_ticks = int(max_seconds * 50) if max_seconds else 50 * 60 * 30
        # The first frame mixed brings the first tick.
        for _ in range(limit_ticks):
            self.tick()
            if self.looped and not loop_time:
                loop_time = len(out) / OUTPUT_RATE_HZ
                if max_seconds is None:
                    break
            self.mix_tick(out, peaks)
        return out, loop_time, peaks


def write_wav(path: Path, frames: list[int]) -> None:
    with wave.open(str(path), "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(1)
        w.setframerate(OUTPUT_RATE_HZ)
        w.writeframes(bytes((v + 128) & 0xFF for v in frames))


# --------------------------------------------------------------------------------------------

def main(argv: list[str]) -> int:
    ap = argparse.ArgumentParser(description="Build the Moonpost module from its score.")
    ap.add_argument("--score", type=Path, default=HERE / "score.txt")
    ap.add_argument("--out", type=Path, default=HERE / "moonpost.mod")
    ap.add_argument("--preview", type=Path, help="also render a mono 8-bit 17000 Hz WAV preview")
    ap.add_argument("--seconds", type=float, help="preview length (default: until the song repeats)")
    args = ap.parse_args(argv)

    try:
        score = parse_score(args.score.read_text(encoding="ascii"))
        for inst in score.instruments.values():
            build_instrument(inst)
        warnings = check_score(score)
    except ScoreError as err:
        print(f"compose: {err}", file=sys.stderr)
        return 1
    for w in warnings:
        print(f"compose: warning: {w}", file=sys.stderr)

    module = build_module(score)
    args.out.write_bytes(module)
    sample_bytes = sum(len(i.data) for i in score.instruments.values())
    print(f"{args.out.name}: {len(module)} bytes, {len(score.order)} positions, "
          f"{max(score.order) + 1} patterns, {len(score.instruments)} instruments, "
          f"{sample_bytes} sample bytes")

    if args.preview:
        pv = Preview(module)
        frames, loop_time, peaks = pv.render(args.seconds)
        write_wav(args.preview, frames)
        lo, hi = min(frames), max(frames)
        rms = math.sqrt(sum(v * v for v in frames) / max(1, len(frames)))
        print(f"{args.preview.name}: {len(frames) / OUTPUT_RATE_HZ:.1f} s"
              + (f", song repeats after {loop_time:.1f} s" if loop_time else ""))
        print(f"  mix range {lo:+d}..{hi:+d} around 128 (bytes {lo + 128}..{hi + 128}), rms {rms:.1f}")
        print("  channel peaks (of 32): " + ", ".join(f"ch{c + 1} {p}" for c, p in enumerate(peaks)))
        for w in sorted(set(pv.warnings)):
            print(f"compose: preview warning: {w}", file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
