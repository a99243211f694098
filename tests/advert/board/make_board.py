#!/usr/bin/env python3
"""Draw the test advert's logo and write its short module (Python 3 standard library only).

    python3 tests/advert/board/make_board.py

logo.png: a 320x200 indexed PNG with the palette of assets/pictures/logo.png (the logo colours
of the show's backdrop) and a plain emblem: a frame and a bar in entries 16-20, inside the
front face's columns 0-234. music.mod: a 4-channel "M.K." module of one pattern, one looped
square-wave sample and a few notes, about 2 KB. Both are committed; the script writes them
again byte for byte.
"""
import struct
import zlib
from pathlib import Path

HERE = Path(__file__).resolve().parent
ROOT = HERE.parents[2]


def png_chunks(data):
    pos = 8
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        yield kind, data[pos + 8:pos + 8 + length]
        pos += 12 + length


def chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))


def write_logo(path):
    source = (ROOT / "assets/pictures/logo.png").read_bytes()
    palette = next(body for kind, body in png_chunks(source) if kind == b"PLTE")
    pixels = [[0] * 320 for _ in range(200)]
    for y in range(20, 181):
        for x in range(10, 225):
            edge = y < 26 or y > 174 or x < 16 or x > 218
            bar = 90 <= y <= 110 and 40 <= x <= 194
            if edge or bar:
                pixels[y][x] = 16 + (x + y) // 24 % 5
    raw = b"".join(b"\0" + bytes(row) for row in pixels)
    header = struct.pack(">IIBBBBB", 320, 200, 8, 3, 0, 0, 0)
    png = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"PLTE", palette)
           + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))
    path.write_bytes(png)


def write_module(path):
    title = b"owl night".ljust(20, b"\0")
    sample = bytes([0x30] * 16 + [0xD0] * 16) * 2          # 64 bytes of square wave
    instruments = []
    for n in range(31):
        if n == 0:
            # name, length in words, finetune, volume, loop start, loop length (words)
            instruments.append(b"square".ljust(22, b"\0") + struct.pack(">HBBHH", len(sample) // 2, 0, 48, 0, 32))
        else:
            instruments.append(b"".ljust(22, b"\0") + struct.pack(">HBBHH", 0, 0, 0, 0, 1))
    orders = bytes([0] * 128)
    head = title + b"".join(instruments) + bytes([1, 127]) + orders + b"M.K."
    periods = [428, 360, 320, 285, 254, 285, 320, 360]     # C-2 D#2 E-2 G-2 A#2 G-2 E-2 D#2
    pattern = bytearray(1024)
    for row in range(0, 64, 8):
        period = periods[row // 8]
        for channel, offset in ((0, 0), (1, 2)):          # a note and its fifth-ish echo
            p = period if channel == 0 else periods[(row // 8 + 2) % 8]
            at = (row + offset) * 16 + channel * 4
            pattern[at:at + 4] = bytes([(p >> 8) & 0x0F, p & 0xFF, 0x10, 0x00])
    path.write_bytes(head + bytes(pattern) + sample)


if __name__ == "__main__":
    write_logo(HERE / "logo.png")
    write_module(HERE / "music.mod")
