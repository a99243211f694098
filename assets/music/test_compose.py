#!/usr/bin/env python3
"""Tests for compose.py: python3 -m unittest assets/music/test_compose.py"""

import struct
import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import compose  # noqa: E402

INSTRUMENTS = """
instrument 01 "tone"
    synth  wave
    volume 64
    cycle  16
    wave   square 1
    peak   127
    decay  2
    loop   2
end
instrument 17 "tick"
    synth        perc
    volume       40
    length       5
    noise_level  1
end
"""


def small_score(rows: str, order: str = "00", extra_patterns: str = "") -> str:
    return f'title "test"\n{INSTRUMENTS}\norder {order}\npattern 00\n{rows}\nend\n{extra_patterns}'


def build(text: str) -> bytes:
    score = compose.parse_score(text)
    for inst in score.instruments.values():
        compose.build_instrument(inst)
    compose.check_score(score)
    return compose.build_module(score)


class NoteBytes(unittest.TestCase):
    def test_cells_pack_as_four_bytes(self):
        cases = [
            # cell text, expected bytes
            ("C-1 17 C40", [0x10 | 0x03, 0x58, 0x1C, 0x40]),   # instrument high bit, period 856
            ("B-3 01 037", [0x00, 0x71, 0x10, 0x37]),          # period 113
            ("... .. D00", [0, 0, 0x0D, 0]),
            ("A-2 .. 310", [0x00, 0xFE, 0x03, 0x10]),          # period 254, no instrument
        ]
        for text, expected in cases:
            with self.subTest(text=text):
                pat = compose.Pattern(0, 0)
                pat.rows[0][1] = compose.parse_cell(text, "test")
                packed = compose.pack_pattern(pat)
                self.assertEqual(list(packed[4:8]), expected)
                self.assertEqual(len(packed), 1024)


class ModuleLayout(unittest.TestCase):
    def test_header_order_patterns_and_samples(self):
        mod = build(small_score("00 | C-2 01 F06 | ... .. ... | ... .. ... | ... .. ...\n"
                                "01 | ... .. ... | C-3 17 ... | ... .. ... | ... .. B00",
                                order="00 01 00", extra_patterns="pattern 01\nend\n"))
        self.assertEqual(mod[:20], b"test".ljust(20, b"\0"))
        self.assertEqual(mod[1080:1084], b"M.K.")
        self.assertEqual(mod[950], 3)
        self.assertEqual(list(mod[952:955]), [0, 1, 0])
        self.assertEqual(mod[955:1080], bytes(125))
        words, finetune, volume, loop_start, loop_len = struct.unpack(">HBBHH", mod[20 + 22:50])
        # tone: 2 lead-in cycles + 2 loop cycles of 16 samples
        self.assertEqual((words, finetune, volume, loop_start, loop_len), (32, 0, 64, 16, 16))
        words17, _, vol17, ls17, ll17 = struct.unpack(">HBBHH", mod[20 + 30 * 16 + 22:20 + 30 * 17])
        self.assertEqual((vol17, ls17, ll17), (40, 0, 1))          # one-shot: loop of one word
        for i in range(31):
            if i not in (0, 16):
                self.assertEqual(mod[20 + 30 * i + 22:20 + 30 * i + 24], b"\0\0")
        # two patterns, then the samples of instruments 1 and 17 in order, nothing else
        self.assertEqual(len(mod), 1084 + 2 * 1024 + 2 * words + 2 * words17)
        self.assertEqual(list(mod[1084 + 20:1084 + 24]), [0x10, 0xD6, 0x10, 0x00])   # row 1 ch2: C-3, instr 17

    def test_output_is_deterministic(self):
        text = small_score("00 | C-2 01 ... | C-3 17 ... | ... .. ... | ... .. ...")
        self.assertEqual(build(text), build(text))


class Refusals(unittest.TestCase):
    def test_what_our_player_would_not_play_is_refused(self):
        cases = {
            "effect 7": "00 | C-2 01 744 | ... .. ... | ... .. ... | ... .. ...",
            "E1x": "00 | C-2 01 E12 | ... .. ... | ... .. ... | ... .. ...",
            "tempo": "00 | C-2 01 F7D | ... .. ... | ... .. ... | ... .. ...",
            "volume over 64": "00 | C-2 01 C41 | ... .. ... | ... .. ...  | ... .. ...",
            "row after break": "00 | C-2 01 D00 | ... .. ... | ... .. ... | ... .. ...\n"
                               "01 | ... .. ... | C-3 01 ... | ... .. ... | ... .. ...",
            "arpeggio past B-3": "00 | G-3 01 047 | ... .. ... | ... .. ... | ... .. ...",
            "arpeggio above G-3": "00 | G#3 01 001 | ... .. ... | ... .. ... | ... .. ...",
            "undefined instrument": "00 | C-2 05 ... | ... .. ... | ... .. ... | ... .. ...",
            "bad note": "00 | H-2 01 ... | ... .. ... | ... .. ... | ... .. ...",
            "rows out of order": "05 | C-2 01 ... | ... .. ... | ... .. ... | ... .. ...\n"
                                 "04 | C-2 01 ... | ... .. ... | ... .. ... | ... .. ...",
            "jump past the song": "00 | C-2 01 B01 | ... .. ... | ... .. ... | ... .. ...",
        }
        for name, rows in cases.items():
            with self.subTest(name):
                with self.assertRaises(compose.ScoreError):
                    build(small_score(rows))

    def test_gap_in_pattern_numbers_is_refused(self):
        with self.assertRaises(compose.ScoreError):
            build(small_score("00 | C-2 01 ... | ... .. ... | ... .. ... | ... .. ...",
                              order="00 02", extra_patterns="pattern 02\nend\n"))

    def test_accepted_edges(self):
        # G-3 + 4 = B-3 is the last arpeggio step inside the table; D3F is the last row.
        build(small_score("00 | G-3 01 004 | ... .. ... | ... .. ... | ... .. D3F"))


class PreviewPlayback(unittest.TestCase):
    def test_mix_is_sum_of_volume_scaled_samples(self):
        # A square peaking at +-127 adds (s * volume) >> 8: -32..31 at volume 64,
        # -16..15 at volume 32 (the shift floors negative products).
        for volume, low, high in ((0x40, -32, 31), (0x20, -16, 15)):
            with self.subTest(volume=volume):
                mod = build(small_score(f"00 | C-2 01 C{volume:02X} | ... .. ... | ... .. ... | ... .. ..."))
                frames, _, peaks = compose.Preview(mod).render(1.0)
                self.assertEqual(min(frames), low)
                self.assertEqual(max(frames), high)

    def test_song_repeat_time_follows_speed_and_break(self):
        # Speed 3, four rows, then a break back to position 1: the repeat comes 4 rows of
        # 3 ticks after the first row, which itself is read at the sixth tick.
        mod = build(small_score("00 | C-2 01 F03 | ... .. ... | ... .. ... | ... .. ...\n"
                                "03 | ... .. ... | ... .. ... | ... .. ... | ... .. B00"))
        _, repeat_s, _ = compose.Preview(mod).render(None)
        self.assertAlmostEqual(repeat_s, (5 + 4 * 3) / 50.0)


class ShippedModule(unittest.TestCase):
    def test_committed_module_matches_the_score(self):
        here = Path(compose.__file__).resolve().parent
        built = build((here / "score.txt").read_text(encoding="ascii"))
        self.assertEqual(built, (here / "moonpost.mod").read_bytes(),
                         "moonpost.mod is stale: run python3 assets/music/compose.py")

    def test_the_song_uses_the_effects_it_promises(self):
        here = Path(compose.__file__).resolve().parent
        score = compose.parse_score((here / "score.txt").read_text(encoding="ascii"))
        used = {(c.effect, c.param >> 4 if c.effect == 0xE else None)
                for p in score.patterns.values() for row in p.rows for c in row
                if c.effect or c.param}
        commands = {e for e, _ in used}
        self.assertGreaterEqual(len(score.order), 16)
        for needed in (0x0, 0x4, 0xA, 0xD, 0x3, 0x1, 0x2):
            self.assertIn(needed, commands, f"effect {needed:X} unused")


if __name__ == "__main__":
    unittest.main()
