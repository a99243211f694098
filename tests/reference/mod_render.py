#!/usr/bin/env python3
"""Renders a four-channel module to mono bytes the way the player must, from the rules alone.

Written straight from the rules of the module format (loader), the replay (rows, effects,
finetune, the period and vibrato tables as published) and the mono mixer (8.8 steps, no
interpolation, floor of sample times volume over 256), sharing no code with the player. It
plays at 17000 frames a second, one frame after another, from the load until the frame whose
tick moves the song position past the song length, and prints what
tests/player/whole_song_test.cpp compares with: the module's size and FNV-1a digest, the
number of bytes rendered and their FNV-1a digest.
    python3 tests/reference/mod_render.py build/release/whole_song.mod
"""
import math
import sys

RATE = 17000
SAMPLES_PER_TICK = int(math.floor(RATE / 50.0 + 0.5))
STEP_CONSTANT = int(math.floor(1193180.0 / RATE * 768.0 + 0.5)) + 500

ROW0 = [856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453, 428, 404, 381, 360, 339, 320,
        302, 285, 269, 254, 240, 226, 214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113]
# ProTracker's period table, finetunes 0..7 then -8..-1, one row of 36 notes each.
PERIODS = [
    ROW0,
    [850, 802, 757, 715, 674, 637, 601, 567, 535, 505, 477, 450, 425, 401, 379, 357, 337, 318,
     300, 284, 268, 253, 239, 225, 213, 201, 189, 179, 169, 159, 150, 142, 134, 126, 119, 113],
    [844, 796, 752, 709, 670, 632, 597, 563, 532, 502, 474, 447, 422, 398, 376, 355, 335, 316,
     298, 282, 266, 251, 237, 224, 211, 199, 188, 177, 167, 158, 149, 141, 133, 125, 118, 112],
    [838, 791, 746, 704, 665, 628, 592, 559, 528, 498, 470, 444, 419, 395, 373, 352, 332, 314,
     296, 280, 264, 249, 235, 222, 209, 198, 187, 176, 166, 157, 148, 140, 132, 125, 118, 111],
    [832, 785, 741, 699, 660, 623, 588, 555, 524, 495, 467, 441, 416, 392, 370, 350, 330, 312,
     294, 278, 262, 247, 233, 220, 208, 196, 185, 175, 165, 156, 147, 139, 131, 124, 117, 110],
    [826, 779, 736, 694, 655, 619, 584, 551, 520, 491, 463, 437, 413, 390, 368, 347, 328, 309,
     292, 276, 260, 245, 232, 219, 206, 195, 184, 174, 164, 155, 146, 138, 130, 123, 116, 109],
    [820, 774, 730, 689, 651, 614, 580, 547, 516, 487, 460, 434, 410, 387, 365, 345, 325, 307,
     290, 274, 258, 244, 230, 217, 205, 193, 183, 172, 163, 154, 145, 137, 129, 122, 115, 109],
    [814, 768, 725, 684, 646, 610, 575, 543, 513, 484, 457, 431, 407, 384, 363, 342, 323, 305,
     288, 272, 256, 242, 228, 216, 204, 192, 181, 171, 161, 152, 144, 136, 128, 121, 114, 108],
    [907, 856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453, 428, 404, 381, 360, 339,
     320, 302, 285, 269, 254, 240, 226, 214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120],
    [900, 850, 802, 757, 715, 675, 636, 601, 567, 535, 505, 477, 450, 425, 401, 379, 357, 337,
     318, 300, 284, 268, 253, 238, 225, 212, 200, 189, 179, 169, 159, 150, 142, 134, 126, 119],
    [894, 844, 796, 752, 709, 670, 632, 597, 563, 532, 502, 474, 447, 422, 398, 376, 355, 335,
     316, 298, 282, 266, 251, 237, 223, 211, 199, 188, 177, 167, 158, 149, 141, 133, 125, 118],
    [887, 838, 791, 746, 704, 665, 628, 592, 559, 528, 498, 470, 444, 419, 395, 373, 352, 332,
     314, 296, 280, 264, 249, 235, 222, 209, 198, 187, 176, 166, 157, 148, 140, 132, 125, 118],
    [881, 832, 785, 741, 699, 660, 623, 588, 555, 524, 494, 467, 441, 416, 392, 370, 350, 330,
     312, 294, 278, 262, 247, 233, 220, 208, 196, 185, 175, 165, 156, 147, 139, 131, 123, 117],
    [875, 826, 779, 736, 694, 655, 619, 584, 551, 520, 491, 463, 437, 413, 390, 368, 347, 328,
     309, 292, 276, 260, 245, 232, 219, 206, 195, 184, 174, 164, 155, 146, 138, 130, 123, 116],
    [868, 820, 774, 730, 689, 651, 614, 580, 547, 516, 487, 460, 434, 410, 387, 365, 345, 325,
     307, 290, 274, 258, 244, 230, 217, 205, 193, 183, 172, 163, 154, 145, 137, 129, 122, 115],
    [862, 814, 768, 725, 684, 646, 610, 575, 543, 513, 484, 457, 431, 407, 384, 363, 342, 323,
     305, 288, 272, 256, 242, 228, 216, 203, 192, 181, 171, 161, 152, 144, 136, 128, 121, 114],
]
FLAT = [p for row in PERIODS for p in row]
VIBRATO = [0, 24, 49, 74, 97, 120, 141, 161, 180, 197, 212, 224, 235, 244, 250, 253,
           255, 253, 250, 244, 235, 224, 212, 197, 180, 161, 141, 120, 97, 74, 49, 24]


def fnv1a(data):
    h = 0xCBF29CE484222325
    for b in data:
        h = ((h ^ b) * 0x100000001B3) & 0xFFFFFFFFFFFFFFFF
    return h


class Instrument:
    def __init__(self):
        self.length = self.volume = self.finetune = self.loop_start = self.loop_end = 0
        self.data = None


def load(module):
    def byte(i):
        return module[i] if i < len(module) else 0

    def word(i):
        return byte(i) * 256 + byte(i + 1)

    has31 = bytes([byte(1080), byte(1081)]) in (b"M.", b"FL")
    count, song_length_at, orders_at, patterns_at = (31, 950, 952, 1084) if has31 else (15, 470, 472, 600)
    song_length = byte(song_length_at)
    orders = [byte(orders_at + i) for i in range(128)]
    pattern_count = max(orders) + 1
    offset = patterns_at + 1024 * pattern_count
    instruments = [Instrument() for _ in range(32)]
    for i in range(1, count + 1):
        h = 20 + 30 * (i - 1)
        words = word(h + 22)
        ins = instruments[i]
        if words > 2:
            ins.length = 2 * words
            ins.data = [((byte(offset + k) + 128) & 0xFF) - 128 for k in range(ins.length)]
            ins.volume = min(byte(h + 25), 64)
            ins.finetune = byte(h + 24) & 0x0F
            ins.loop_start = 2 * word(h + 26)
            ins.loop_end = ins.loop_start + 2 * word(h + 28)
            if ins.loop_end > ins.length:
                ins.loop_start //= 2
                ins.loop_end = ins.loop_start + 2 * word(h + 28)
            if ins.loop_end < 10:
                ins.loop_start, ins.loop_end = 0, ins.length
            elif ins.loop_start == 0:
                ins.loop_start = 1
        offset += 2 * words
    patterns = []
    for p in range(pattern_count):
        data = [byte(patterns_at + 1024 * p + k) for k in range(1024)]
        for note in range(256):
            if data[4 * note + 2] & 0x0F == 0xD:
                row = note // 4
                for k in range(16 * (row + 1), 1024):
                    data[k] = 0
                break
        patterns.append(data)
    return song_length, orders, patterns, instruments


class Channel:
    def __init__(self):
        self.instrument = 0
        self.volume = 64
        self.step_int = self.step_frac = self.pos_frac = self.pos = 0
        self.loop_end = self.loop_start = self.end = 0
        self.sounding = None
        self.sample = None
        self.effect = self.param = self.period = self.default_volume = self.slide_period = 0
        self.vibrato = self.vibrato_pos = self.porta_speed = self.finetune = self.tick_count = 0


class Song:
    def __init__(self, module):
        self.song_length, self.orders, self.patterns, self.instruments = load(module)
        self.speed = 6
        self.countdown = 6
        self.position = 1
        self.next_row = 0
        self.pending_break = None
        self.samples_to_tick = 1
        self.pattern = self.pattern_at(1)
        self.channels = [Channel() for _ in range(4)]

    def pattern_at(self, position):
        n = self.orders[position - 1] if 1 <= position <= 128 else 0
        return self.patterns[n] if n < len(self.patterns) else None

    # --- replay ---------------------------------------------------------------------------------
    def set_step(self, c, period):
        if period == 0:
            return
        q = (STEP_CONSTANT // period) & 0xFFFF
        c.step_int, c.step_frac, c.pos_frac = q >> 8, q & 0xFF, 0

    def apply_finetune(self, c):
        if c.finetune == 0:
            return
        for k in range(36):
            if ROW0[k] <= c.period:
                p = PERIODS[c.finetune][k]
                c.period = c.slide_period = p
                self.set_step(c, p)
                return

    def trigger(self, c, ins):
        c.loop_start, c.end, c.loop_end = ins.loop_start, ins.length, ins.loop_end
        c.sounding = c.sample = ins.data
        c.pos = 0

    def play_note(self, c, note):
        period = ((note[0] & 0x0F) << 8) | note[1]
        instr = (note[0] & 0x10) | (note[2] >> 4)
        cmd, param = note[2] & 0x0F, note[3]
        old = c.effect
        if period and cmd == 3:
            c.period = period
            if instr:
                c.volume = c.default_volume
        elif period:
            c.period = c.slide_period = period
            self.set_step(c, period)
            if instr:
                ins = self.instruments[instr]
                c.instrument = instr
                c.volume = c.default_volume = ins.volume
                c.finetune = ins.finetune
                self.apply_finetune(c)
                self.trigger(c, ins)
            elif c.instrument:
                self.apply_finetune(c)
                self.trigger(c, self.instruments[c.instrument])
        else:
            if old in (4, 6) and c.slide_period != 0:
                c.period = c.slide_period
                self.set_step(c, c.slide_period)
            if instr:
                c.volume = c.default_volume
        c.effect, c.param = cmd, param
        if cmd == 0 and param:
            c.tick_count = 0
            row = PERIODS[c.finetune]
            snapped = next((p for p in row if p <= c.period), None)
            if snapped is None:
                c.param = 0
            else:
                c.period = snapped
        elif cmd == 3 and param:
            c.porta_speed = param
        elif cmd == 9:
            c.pos = (c.pos + 256 * param) & 0xFFFF
        elif cmd == 0xC:
            c.volume = min(param, 64)
        elif cmd == 0xE and param >> 4 == 9:
            c.tick_count = 0
        elif cmd == 0xE and param >> 4 == 0xA:
            c.volume = min(c.volume + (param & 0x0F), 64)
        elif cmd == 0xE and param >> 4 == 0xB:
            c.volume = max(c.volume - (param & 0x0F), 0)
        elif cmd == 0xF and param <= 31:
            self.speed = self.countdown = param
        elif cmd == 0xD:
            self.pending_break = param
        elif cmd == 0xB:
            self.position = param
            self.pending_break = 0

    def tone_porta(self, c, speed):
        if speed == 0:
            speed = c.porta_speed
        c.param = 0
        if c.slide_period > c.period:
            c.slide_period = max(c.slide_period - speed, c.period)
            self.set_step(c, c.slide_period)
        elif c.slide_period < c.period:
            c.slide_period = min(c.slide_period + speed, c.period)
            self.set_step(c, c.slide_period)

    def vibrato_step(self, c, param):
        if param & 0x0F:
            c.vibrato = (c.vibrato & 0xF0) | (param & 0x0F)
        if param >> 4:
            c.vibrato = (param & 0xF0) | (c.vibrato & 0x0F)
        depth, speed = c.vibrato & 0x0F, c.vibrato >> 4
        delta = depth * VIBRATO[(c.vibrato_pos // 4) % 32] // 128
        pitch = c.period + delta if c.vibrato_pos < 128 else c.period - delta
        if pitch != 0:
            self.set_step(c, pitch)
            c.vibrato_pos = (c.vibrato_pos + 4 * speed) & 0xFF

    @staticmethod
    def volume_slide(c, param):
        if param & 0x0F:
            c.volume = max(c.volume - (param & 0x0F), 0)
        else:
            c.volume = min(c.volume + (param >> 4), 64)

    def arpeggio_tick(self, c):
        if c.tick_count == 0:
            pitch = c.period
        else:
            x = c.param >> 4 if c.tick_count == 1 else c.param & 0x0F
            row = PERIODS[c.finetune]
            k = next((i for i in range(32) if row[i] <= c.period), None)
            if k is None:
                return
            pitch = FLAT[min(c.finetune * 36 + k + x, len(FLAT) - 1)]
        if pitch != 0:
            self.set_step(c, pitch)
        c.tick_count += 1
        if c.tick_count == 3:
            c.tick_count = 0

    def tick_effects(self, c):
        e, p = c.effect, c.param
        if e == 0 and p:
            self.arpeggio_tick(c)
        elif e == 1:
            c.period = max(c.period - p, 113)
            c.slide_period = c.period
            self.set_step(c, c.period)
        elif e == 2:
            c.period = min(c.period + p, 856)
            c.slide_period = c.period
            self.set_step(c, c.period)
        elif e == 3:
            self.tone_porta(c, p)
        elif e == 4:
            self.vibrato_step(c, p)
        elif e == 5:
            self.volume_slide(c, p)
            self.tone_porta(c, 0)
        elif e == 6:
            self.volume_slide(c, p)
            self.vibrato_step(c, 0)
        elif e == 0xA:
            self.volume_slide(c, p)
        elif e == 0xE and p >> 4 == 9:
            c.tick_count += 1
            if c.tick_count >= p & 0x0F:
                c.pos = 0
                c.tick_count = 0

    def replay_tick(self):
        self.countdown = (self.countdown - 1) & 0xFF
        if self.countdown != 0:
            for c in self.channels:
                self.tick_effects(c)
            return
        self.countdown = self.speed
        row = self.next_row
        for i, c in enumerate(self.channels):
            at = 16 * row + 4 * i
            note = self.pattern[at:at + 4] if self.pattern is not None else [0, 0, 0, 0]
            self.play_note(c, note)
        self.next_row += 1
        if self.pending_break is not None:
            self.next_row, self.pending_break = self.pending_break, None
        elif self.next_row == 64:
            self.next_row = 0
        else:
            return
        self.position = (self.position + 1) & 0xFFFF
        self.pattern = self.pattern_at(self.position)

    # --- mono mixer -----------------------------------------------------------------------------
    def frame(self):
        total = 0
        for c in self.channels:
            if c.sounding is None:
                continue
            frac = c.pos_frac + c.step_frac
            c.pos_frac = frac & 0xFF
            p = (c.pos + c.step_int + (frac >> 8)) & 0xFFFF
            if p >= c.end:
                if c.loop_start == 0:
                    c.sounding = None
                    continue
                c.end = c.loop_end
                p = c.loop_start
            c.pos = p
            total += (c.sounding[p] * c.volume) >> 8
        out = (total + 128) & 0xFF
        self.samples_to_tick -= 1
        if self.samples_to_tick == 0:
            self.samples_to_tick = SAMPLES_PER_TICK
            self.replay_tick()
        return out


def main():
    module = open(sys.argv[1], "rb").read()
    song = Song(module)
    out = bytearray()
    while len(out) < RATE * 120:
        out.append(song.frame())
        if song.position > song.song_length:
            break
    print("module: %d bytes, FNV-1a 0x%016X" % (len(module), fnv1a(module)))
    print("render: %d bytes, FNV-1a 0x%016X" % (len(out), fnv1a(out)))


if __name__ == "__main__":
    main()
