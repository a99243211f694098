#!/usr/bin/env python3
"""Draws the four pictures of the Moonpost intro and writes them as indexed PNG files.

    python3 assets/pictures/make_pictures.py           # (re)write the PNGs beside this script
    python3 assets/pictures/make_pictures.py --check   # exit 1 if a committed PNG differs

Standard library only (zlib, struct). Every picture is 320x200, 8-bit indexed, with a 256-entry
palette. The intro's palettes are 6-bit VGA DAC levels (0..63); a PNG stores each level v6 as the
8-bit value (v6 << 2) | (v6 >> 4), and the build-time converter takes v6 = v8 >> 2 back, which
restores every level exactly.

The pictures (all artwork invented for this project):
  background.png     flame lettering of the group that made the show (rows 0-24), two hazard
                     stripes (rows 26-30 and 172-176), a black playfield between them
  font.png           10x10 capitals A-Z in 12-column cells (rows 0-9), digits (rows 11-20),
                     punctuation (rows 22-31); ink is 1, everything else 0
  logo.png           MOONPOST above a winged ring, BBS below, in gold and red (columns 0-234)
  logo_mirrored.png  the back of the plate: the same logo mirrored left to right, with a plainer
                     emblem (columns 5-241)

All four share one palette, so the logos' colours are by construction the display palette's.
A file is only rewritten when its palette or pixels change, so the build does not redo work.
"""

import math
import os
import struct
import sys
import zlib

WIDTH, HEIGHT = 320, 200
HERE = os.path.dirname(os.path.abspath(__file__))

# The group whose flaming name heads the backdrop (invented). Credits can name it as
# "AN EMBERCAT CREW" + " PRODUCTION".
GROUP_NAME = "EMBERCAT CREW"

# ----------------------------------------------------------------------------------------------
# Palette (6-bit levels)
# ----------------------------------------------------------------------------------------------

# Entries the intro relies on; the converter checks them value for value.
LOGO_COLOURS = [  # entries 16..31; 21 is a bright green that the logos never use
    (60, 0, 0), (44, 0, 0), (36, 0, 0), (28, 0, 0), (20, 0, 0), (0, 63, 0), (60, 60, 28),
    (60, 52, 0), (12, 0, 0), (16, 0, 0), (20, 4, 0), (28, 12, 0), (36, 20, 0), (44, 28, 0),
    (52, 36, 0), (60, 44, 0)]
TEXT_RAMP = [  # entries 96..111: the credits line's colour, bright green down to black
    (0, 63, 0), (0, 58, 0), (0, 54, 0), (0, 50, 0), (0, 46, 0), (0, 41, 0), (0, 37, 0),
    (0, 33, 0), (0, 29, 0), (0, 24, 0), (0, 20, 0), (0, 16, 0), (0, 12, 0), (0, 7, 0),
    (0, 3, 0), (0, 0, 0)]
OVERLAP_RAMP = [  # entries 112..127: the credits line's colour where it crosses the logo
    (59, 52, 0), (58, 50, 0), (58, 49, 0), (57, 48, 0), (57, 47, 0), (56, 46, 0), (56, 45, 0),
    (55, 44, 0), (55, 43, 0), (54, 42, 0), (54, 41, 0), (53, 40, 0), (53, 39, 0), (53, 38, 0),
    (52, 37, 0), (52, 36, 0)]

# Entries of our own choosing.
FONT_INK = 1                     # white, so the glyph sheet is readable in an image editor
STRIPE_YELLOW = (32, 33, 34)     # top row, middle rows, bottom row of a hazard stripe
STRIPE_GREY = (35, 36, 37)
STRIPE_COLOURS = [(63, 63, 36), (62, 52, 0), (44, 34, 0), (26, 26, 28), (17, 17, 19), (9, 9, 11)]
FLAME_FIRST, FLAME_LAST = 48, 72  # 25 heat levels, dark red to white-hot yellow
FLAME_KEYS = [(0, (5, 0, 0)), (5, (26, 0, 0)), (10, (50, 6, 0)), (14, (63, 24, 0)),
              (18, (63, 42, 0)), (21, (63, 58, 8)), (24, (63, 63, 46))]

# The logos' two ramps through the fixed entries, dark to bright.
GOLD = [24, 25, 26, 27, 28, 29, 30, 31, 23, 22]
RED = [24, 25, 20, 19, 18, 17, 16]


def build_palette():
    palette = [(0, 0, 0)] * 256
    palette[FONT_INK] = (63, 63, 63)
    palette[16:32] = LOGO_COLOURS
    palette[96:112] = TEXT_RAMP
    palette[112:128] = OVERLAP_RAMP
    palette[32:38] = STRIPE_COLOURS
    for heat in range(FLAME_LAST - FLAME_FIRST + 1):
        for (h0, c0), (h1, c1) in zip(FLAME_KEYS, FLAME_KEYS[1:]):
            if h0 <= heat <= h1:
                f = (heat - h0) / (h1 - h0)
                palette[FLAME_FIRST + heat] = tuple(round(a + (b - a) * f) for a, b in zip(c0, c1))
                break
    assert len(palette) == 256 and all(0 <= v <= 63 for rgb in palette for v in rgb)
    return palette


PALETTE = build_palette()

# ----------------------------------------------------------------------------------------------
# Canvas, masks and shapes
# ----------------------------------------------------------------------------------------------


class Mask:
    """A set of pixels of a 320x200 picture, as one byte per pixel."""

    def __init__(self, bits=None):
        self.bits = bytearray(WIDTH * HEIGHT) if bits is None else bits

    def __contains__(self, xy):
        x, y = xy
        return 0 <= x < WIDTH and 0 <= y < HEIGHT and self.bits[y * WIDTH + x] != 0

    def add(self, x, y):
        if 0 <= x < WIDTH and 0 <= y < HEIGHT:
            self.bits[y * WIDTH + x] = 1

    def points(self):
        return [(i % WIDTH, i // WIDTH) for i, b in enumerate(self.bits) if b]

    def union(self, other):
        return Mask(bytearray(a | b for a, b in zip(self.bits, other.bits)))

    def minus(self, other):
        return Mask(bytearray(a & (1 - b) for a, b in zip(self.bits, other.bits)))

    def shifted(self, dx, dy):
        out = Mask()
        for x, y in self.points():
            out.add(x + dx, y + dy)
        return out

    def grown(self, steps=1, diagonal=True):
        out = self
        for _ in range(steps):
            grown = Mask(bytearray(out.bits))
            for x, y in out.points():
                for dx in (-1, 0, 1):
                    for dy in (-1, 0, 1):
                        if diagonal or dx == 0 or dy == 0:
                            grown.add(x + dx, y + dy)
            out = grown
        return out

    def rim(self):
        """The pixels of the mask with a side neighbour outside it."""
        out = Mask()
        for x, y in self.points():
            if any((x + dx, y + dy) not in self for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1))):
                out.add(x, y)
        return out


class Shape:
    """A region of the plane; pixels are sampled at their centres."""

    def contains(self, x, y):
        raise NotImplementedError

    def bbox(self):
        raise NotImplementedError

    def mask(self):
        x0, y0, x1, y1 = self.bbox()
        out = Mask()
        for py in range(max(0, math.floor(y0)), min(HEIGHT, math.ceil(y1) + 1)):
            for px in range(max(0, math.floor(x0)), min(WIDTH, math.ceil(x1) + 1)):
                if self.contains(px + 0.5, py + 0.5):
                    out.bits[py * WIDTH + px] = 1
        return out


class Poly(Shape):
    def __init__(self, points):
        self.pts = [(float(x), float(y)) for x, y in points]

    def contains(self, x, y):
        inside = False
        pts = self.pts
        xj, yj = pts[-1]
        for xi, yi in pts:
            if (yi > y) != (yj > y) and x < xi + (y - yi) * (xj - xi) / (yj - yi):
                inside = not inside
            xj, yj = xi, yi
        return inside

    def bbox(self):
        xs = [p[0] for p in self.pts]
        ys = [p[1] for p in self.pts]
        return min(xs), min(ys), max(xs), max(ys)


def Rect(x0, y0, x1, y1):
    return Poly([(x0, y0), (x1, y0), (x1, y1), (x0, y1)])


def Oct(x0, y0, x1, y1, tl, tr=None, br=None, bl=None):
    """A rectangle with its corners cut at 45 degrees (cut sizes top-left, top-right, ...)."""
    tr = tl if tr is None else tr
    br = tl if br is None else br
    bl = tl if bl is None else bl
    pts = [(x0 + tl, y0), (x1 - tr, y0), (x1, y0 + tr), (x1, y1 - br), (x1 - br, y1),
           (x0 + bl, y1), (x0, y1 - bl), (x0, y0 + tl)]
    return Poly(pts)


def Slant(xt, yt, xb, yb, thickness):
    """A diagonal stroke from (xt, yt) down to (xb, yb) with horizontal ends."""
    w = thickness * math.hypot(xb - xt, yb - yt) / abs(yb - yt) / 2
    return Poly([(xt - w, yt), (xt + w, yt), (xb + w, yb), (xb - w, yb)])


class Ellipse(Shape):
    def __init__(self, cx, cy, rx, ry=None):
        self.cx, self.cy, self.rx, self.ry = cx, cy, rx, rx if ry is None else ry

    def contains(self, x, y):
        return ((x - self.cx) / self.rx) ** 2 + ((y - self.cy) / self.ry) ** 2 <= 1.0

    def bbox(self):
        return self.cx - self.rx, self.cy - self.ry, self.cx + self.rx, self.cy + self.ry


class Csg(Shape):
    """Shapes added and cut away in order, clipped to a box."""

    def __init__(self, ops, box):
        self.ops, self.box = ops, box

    def contains(self, x, y):
        x0, y0, x1, y1 = self.box
        if not (x0 <= x < x1 and y0 <= y < y1):
            return False
        inside = False
        for add, shape in self.ops:
            if inside != add and shape.contains(x, y):
                inside = add
        return inside

    def bbox(self):
        return self.box


class Moved(Shape):
    def __init__(self, shape, dx, dy):
        self.shape, self.dx, self.dy = shape, dx, dy

    def contains(self, x, y):
        return self.shape.contains(x - self.dx, y - self.dy)

    def bbox(self):
        x0, y0, x1, y1 = self.shape.bbox()
        return x0 + self.dx, y0 + self.dy, x1 + self.dx, y1 + self.dy


class Canvas:
    def __init__(self):
        self.pixels = bytearray(WIDTH * HEIGHT)

    def put(self, x, y, colour):
        if 0 <= x < WIDTH and 0 <= y < HEIGHT:
            self.pixels[y * WIDTH + x] = colour

    def get(self, x, y):
        return self.pixels[y * WIDTH + x]

    def paint(self, mask, colour):
        """Paint every pixel of the mask, with a colour or a function of (x, y)."""
        for x, y in mask.points():
            self.pixels[y * WIDTH + x] = colour(x, y) if callable(colour) else colour

    def mirrored(self, axis_sum):
        out = Canvas()
        for y in range(HEIGHT):
            for x in range(WIDTH):
                c = self.pixels[y * WIDTH + x]
                if c:
                    out.put(axis_sum - x, y, c)
        return out


# ----------------------------------------------------------------------------------------------
# The display lettering: blocky capitals built from rectangles, cut corners and slanted strokes
# ----------------------------------------------------------------------------------------------


def glyph(ch, w, h, stem, bar):
    """Returns (shape, width) of a capital in a box of w x h pixels at the origin.

    stem is the width of vertical strokes, bar the height of horizontal ones."""
    c = round(stem * 1.25)            # outer corner cut
    ci = max(1.0, c - stem * 0.6)     # inner corner cut
    mt = round((h - bar) / 2)         # top and bottom of the middle bar
    mb = mt + bar
    wide = round(w * 1.3)
    a, b, W, H = stem, bar, w, h
    ops = {
        'A': [(1, Oct(0, 0, W, H, c, c, 0, 0)), (0, Oct(a, b, W - a, mt, ci, ci, 0, 0)),
              (0, Rect(a, mb, W - a, H))],
        'B': [(1, Oct(0, 0, W, H, 0, c, c, 0)), (0, Oct(a, b, W - a, mt, 0, ci, ci, 0)),
              (0, Oct(a, mb, W - a, H - b, 0, ci, ci, 0)),
              (0, Poly([(W - a * 0.55, (mt + mb) / 2), (W, mt - 1), (W, mb + 1)]))],
        'C': [(1, Oct(0, 0, W, H, c)), (0, Oct(a, b, W - a, H - b, ci)),
              (0, Rect(W - a, b + ci, W, H - b - ci))],
        'D': [(1, Oct(0, 0, W, H, 0, c, c, 0)), (0, Oct(a, b, W - a, H - b, 0, ci, ci, 0))],
        'E': [(1, Rect(0, 0, W, H)), (0, Rect(a, b, W, mt)), (0, Rect(a, mb, W, H - b)),
              (0, Rect(W - a * 0.8, mt, W, mb))],
        'F': [(1, Rect(0, 0, W, H)), (0, Rect(a, b, W, mt)), (0, Rect(a, mb, W, H)),
              (0, Rect(W - a * 0.8, mt, W, mb))],
        'G': [(1, Oct(0, 0, W, H, c)), (0, Oct(a, b, W - a, H - b, ci)),
              (0, Rect(W - a, b + ci, W, mt)), (1, Rect(W / 2, mt, W, mb))],
        'H': [(1, Rect(0, 0, a, H)), (1, Rect(W - a, 0, W, H)), (1, Rect(0, mt, W, mb))],
        'J': [(1, Oct(0, 0, W, H, 0, 0, c, c)), (0, Oct(a, -1, W - a, H - b, 0, 0, ci, ci)),
              (0, Rect(0, 0, a, H * 0.55))],
        'K': [(1, Rect(0, 0, a, H)), (1, Slant(W - a * 0.7, 0, a + a * 0.4, mb, a)),
              (1, Slant(a + (W - a) * 0.3, mt + b * 0.5, W - a * 0.7, H, a))],
        'L': [(1, Rect(0, 0, a, H)), (1, Rect(0, H - b, W, H))],
        'N': [(1, Rect(0, 0, a, H)), (1, Rect(W - a, 0, W, H)),
              (1, Slant(a * 0.7, 0, W - a * 0.7, H, a))],
        'O': [(1, Oct(0, 0, W, H, c)), (0, Oct(a, b, W - a, H - b, ci))],
        'P': [(1, Rect(0, 0, a, H)), (1, Oct(0, 0, W, mb, 0, c, c, 0)),
              (0, Oct(a, b, W - a, mt, 0, ci, ci, 0))],
        'Q': [(1, Oct(0, 0, W, H, c)), (0, Oct(a, b, W - a, H - b, ci)),
              (1, Slant(W * 0.5, H * 0.62, W - a * 0.6, H, a))],
        'R': [(1, Rect(0, 0, a, H)), (1, Oct(0, 0, W, mb, 0, c, c, 0)),
              (0, Oct(a, b, W - a, mt, 0, ci, ci, 0)),
              (1, Slant(W * 0.45, mb - 1, W - a * 0.7, H, a))],
        'S': [(1, Oct(0, 0, W, H, c)), (0, Oct(a, b, W + c, mt, ci, 0, 0, ci)),
              (0, Oct(-c, mb, W - a, H - b, 0, ci, ci, 0)),
              (0, Poly([(W - c * 0.7, mt), (W + 1, mt), (W + 1, mt + c * 0.7)])),
              (0, Poly([(-1, mb - c * 0.7), (c * 0.7, mb), (-1, mb)]))],
        'T': [(1, Rect(0, 0, W, b)), (1, Rect((W - a) / 2, 0, (W + a) / 2, H))],
        'U': [(1, Oct(0, 0, W, H, 0, 0, c, c)), (0, Oct(a, -1, W - a, H - b, 0, 0, ci, ci))],
        'V': [(1, Slant(a * 0.7, 0, W / 2, H, a)), (1, Slant(W - a * 0.7, 0, W / 2, H, a))],
        'X': [(1, Slant(a * 0.7, 0, W - a * 0.7, H, a)), (1, Slant(W - a * 0.7, 0, a * 0.7, H, a))],
        'Y': [(1, Slant(a * 0.7, 0, W / 2, H * 0.55, a)), (1, Slant(W - a * 0.7, 0, W / 2, H * 0.55, a)),
              (1, Rect((W - a) / 2, H * 0.5, (W + a) / 2, H))],
        'Z': [(1, Rect(0, 0, W, b)), (1, Rect(0, H - b, W, H)),
              (1, Slant(W - a * 0.8, b, a * 0.8, H - b, a))],
    }
    if ch == 'I':
        iw = round(stem * 2.6)
        return Csg([(1, Rect(0, 0, iw, b)), (1, Rect(0, H - b, iw, H)),
                    (1, Rect((iw - a) / 2, 0, (iw + a) / 2, H))], (0, 0, iw, H)), iw
    if ch == 'M':
        return Csg([(1, Rect(0, 0, a, H)), (1, Rect(wide - a, 0, wide, H)),
                    (1, Slant(a * 0.7, 0, wide / 2, H * 0.62, a)),
                    (1, Slant(wide - a * 0.7, 0, wide / 2, H * 0.62, a))], (0, 0, wide, H)), wide
    if ch == 'W':
        return Csg([(1, Rect(0, 0, a, H)), (1, Rect(wide - a, 0, wide, H)),
                    (1, Slant(wide / 2, H * 0.38, a * 0.7, H, a)),
                    (1, Slant(wide / 2, H * 0.38, wide - a * 0.7, H, a))], (0, 0, wide, H)), wide
    return Csg([(add == 1, s) for add, s in ops[ch]], (0, 0, W, H)), W


def text_mask(text, left, top, w, h, stem, bar, gap, space):
    """Mask of a line of capitals whose first letter's box starts at (left, top)."""
    out = Mask()
    x = left
    for ch in text:
        if ch == ' ':
            x += space
            continue
        shape, width = glyph(ch, w, h, stem, bar)
        out = out.union(Moved(shape, x, top).mask())
        x += width + gap
    return out


def text_width(text, w, h, stem, bar, gap, space):
    total = 0
    for ch in text:
        total += space if ch == ' ' else glyph(ch, w, h, stem, bar)[1] + gap
    return total - (gap if text and text[-1] != ' ' else 0)


# ----------------------------------------------------------------------------------------------
# Shading
# ----------------------------------------------------------------------------------------------


def inside_distance(mask):
    """Chamfer distance of each pixel of the mask to the nearest pixel outside it (1 at the rim)."""
    big = 1e9
    d = [big if b else 0.0 for b in mask.bits]
    for y in range(HEIGHT):
        for x in range(WIDTH):
            i = y * WIDTH + x
            if d[i]:
                best = d[i]
                for dx, dy, cost in ((-1, 0, 1.0), (0, -1, 1.0), (-1, -1, 1.414), (1, -1, 1.414)):
                    nx, ny = x + dx, y + dy
                    v = d[ny * WIDTH + nx] if 0 <= nx < WIDTH and 0 <= ny < HEIGHT else 0.0
                    best = min(best, v + cost)
                d[i] = best
    for y in range(HEIGHT - 1, -1, -1):
        for x in range(WIDTH - 1, -1, -1):
            i = y * WIDTH + x
            if d[i]:
                best = d[i]
                for dx, dy, cost in ((1, 0, 1.0), (0, 1, 1.0), (1, 1, 1.414), (-1, 1, 1.414)):
                    nx, ny = x + dx, y + dy
                    v = d[ny * WIDTH + nx] if 0 <= nx < WIDTH and 0 <= ny < HEIGHT else 0.0
                    best = min(best, v + cost)
                d[i] = best
    return d


def normalised(v):
    n = math.sqrt(sum(c * c for c in v))
    return tuple(c / n for c in v)


def bevel_light(mask, bevel, light):
    """Per pixel of the mask, how much more (or less) light its bevelled rim catches than a flat
    face would; 0 on the flat top. light is (lx, ly), the direction the light comes from."""
    d = inside_distance(mask)
    height = [min(v, bevel) / bevel for v in d]
    l = normalised((light[0], light[1], 1.2))
    flat = l[2]
    out = {}
    for x, y in mask.points():
        def h(px, py):
            return height[py * WIDTH + px] if 0 <= px < WIDTH and 0 <= py < HEIGHT else 0.0
        gx = (h(x + 1, y) - h(x - 1, y)) / 2
        gy = (h(x, y + 1) - h(x, y - 1)) / 2
        n = normalised((-gx * 2.2, -gy * 2.2, 1.0))
        out[(x, y)] = n[0] * l[0] + n[1] * l[1] + n[2] * l[2] - flat
    return out


def ramp_colour(ramp, level):
    return ramp[max(0, min(len(ramp) - 1, round(level)))]


# ----------------------------------------------------------------------------------------------
# PNG
# ----------------------------------------------------------------------------------------------


def encode_png(palette, pixels):
    def chunk(tag, data):
        return struct.pack('>I', len(data)) + tag + data + struct.pack('>I', zlib.crc32(tag + data))

    plte = bytes((v << 2) | (v >> 4) for rgb in palette for v in rgb)
    raw = b''.join(b'\x00' + bytes(pixels[y * WIDTH:(y + 1) * WIDTH]) for y in range(HEIGHT))
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', WIDTH, HEIGHT, 8, 3, 0, 0, 0))
            + chunk(b'PLTE', plte) + chunk(b'IDAT', zlib.compress(raw, 9)) + chunk(b'IEND', b''))


def decode_png(data):
    """(palette bytes, pixel bytes) of an 8-bit indexed 320x200 PNG, or None for anything else."""
    if data[:8] != b'\x89PNG\r\n\x1a\n':
        return None
    pos, plte, idat, ihdr = 8, b'', b'', None
    while pos + 8 <= len(data):
        length, tag = struct.unpack('>I4s', data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if tag == b'IHDR':
            ihdr = struct.unpack('>IIBBBBB', body)
        elif tag == b'PLTE':
            plte = body
        elif tag == b'IDAT':
            idat += body
        pos += 12 + length
    if ihdr != (WIDTH, HEIGHT, 8, 3, 0, 0, 0):
        return None
    raw = zlib.decompress(idat)
    pixels = bytearray()
    prev = bytearray(WIDTH)
    for y in range(HEIGHT):
        kind = raw[y * (WIDTH + 1)]
        row = bytearray(raw[y * (WIDTH + 1) + 1:(y + 1) * (WIDTH + 1)])
        for x in range(WIDTH):
            a = row[x - 1] if x else 0
            b = prev[x]
            c = prev[x - 1] if x else 0
            if kind == 1:
                row[x] = (row[x] + a) & 255
            elif kind == 2:
                row[x] = (row[x] + b) & 255
            elif kind == 3:
                row[x] = (row[x] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                row[x] = (row[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        pixels += row
        prev = row
    return plte, bytes(pixels)


# ----------------------------------------------------------------------------------------------
# Backdrop
# ----------------------------------------------------------------------------------------------


class Random:
    """xorshift32, so that the flames come out the same on every Python."""

    def __init__(self, seed):
        self.state = seed

    def next(self, n):
        s = self.state
        s ^= (s << 13) & 0xFFFFFFFF
        s ^= s >> 17
        s ^= (s << 5) & 0xFFFFFFFF
        self.state = s
        return s % n


LETTERING_ROWS = 25  # rows 0..24; row 25 stays empty


def draw_hazard_stripe(canvas, top):
    """Five rows of yellow and dark grey bands, 8 pixels wide, shifting one pixel per row;
    the top row lighter and the bottom row darker. Column 0 stays empty."""
    for row in range(5):
        shade = 0 if row == 0 else 2 if row == 4 else 1
        for x in range(1, WIDTH):
            colours = STRIPE_YELLOW if ((x + row) // 8) % 2 == 0 else STRIPE_GREY
            canvas.put(x, top + row, colours[shade])


def draw_flame_lettering(canvas):
    w, h, stem, bar, gap, space = 20, 20, 5, 4, 4, 11
    width = text_width(GROUP_NAME, w, h, stem, bar, gap, space)
    left, top = (WIDTH - width) // 2, 3
    letters = text_mask(GROUP_NAME, left, top, w, h, stem, bar, gap, space)
    outline = letters.grown(1).minus(letters)

    # Flames rising from the letters: the classic fire, with the letters as its fuel.
    rnd = Random(0x6D6F6F6E)
    rows = LETTERING_ROWS + 2
    heat = [[0.0] * WIDTH for _ in range(rows)]
    fuel = letters.points()
    for _ in range(90):
        for x, y in fuel:
            heat[y][x] = 24.0 if rnd.next(5) else 12.0
        new = [[0.0] * WIDTH for _ in range(rows)]
        for y in range(LETTERING_ROWS):
            below, below2 = heat[y + 1], heat[y + 2]
            for x in range(1, WIDTH - 1):
                v = (below[x - 1] + below[x] + below[x + 1] + below2[x]) / 4 - rnd.next(5) * 0.45
                if y < top:  # above the letters the tongues die away towards row 0
                    v -= rnd.next(4) * 0.5
                new[y][x] = max(0.0, v)
        heat = new
    for y in range(LETTERING_ROWS):
        for x in range(WIDTH):
            level = round(heat[y][x] * 0.62)
            if level >= 2:
                canvas.put(x, y, FLAME_FIRST + level)

    # The letters themselves: white-hot at the top, cooling to orange at the bottom.
    def fill(x, y):
        t = (y - top) / (h - 1)
        return FLAME_FIRST + round(24 - t * 10)

    canvas.paint(outline, FLAME_FIRST)
    canvas.paint(letters, fill)


def draw_background():
    canvas = Canvas()
    draw_flame_lettering(canvas)
    draw_hazard_stripe(canvas, 26)
    draw_hazard_stripe(canvas, 172)
    return canvas


# ----------------------------------------------------------------------------------------------
# Glyph sheet
# ----------------------------------------------------------------------------------------------

# 10x10 blocky capitals, digits and punctuation; '#' is ink. Each sits in the left ten columns of
# a 12-column cell.
LETTERS = """
..######.. ########.. ..#######. ########.. ########## ########## ..#######. ##......## ..######.. ......####
.########. #########. .######### #########. ########## ########## .######### ##......## ..######.. ......####
###....### ##.....##. ###....... ##.....### ##........ ##........ ###....... ##......## ....##.... ........##
##......## ##.....##. ##........ ##......## ##........ ##........ ##........ ##......## ....##.... ........##
##......## ########.. ##........ ##......## ########.. ########.. ##...##### ########## ....##.... ........##
########## #########. ##........ ##......## ########.. ########.. ##...##### ########## ....##.... ........##
########## ##......## ##........ ##......## ##........ ##........ ##......## ##......## ....##.... ##......##
##......## ##......## ###....... ##.....### ##........ ##........ ###.....## ##......## ....##.... ###....###
##......## #########. .######### #########. ########## ##........ .######### ##......## ..######.. .########.
##......## ########.. ..#######. ########.. ########## ##........ ..#######. ##......## ..######.. ..######..

##.....### ##........ ###....### ###.....## ..######.. #########. ..######.. #########. .######### ##########
##....###. ##........ ####..#### ####....## .########. ########## .########. ########## ########## ##########
##...###.. ##........ ########## #####...## ###....### ##......## ###....### ##......## ##........ ....##....
##..###... ##........ ##.####.## ##.##...## ##......## ##......## ##......## ##......## ##........ ....##....
######.... ##........ ##..##..## ##..##..## ##......## ########## ##......## ########## #########. ....##....
######.... ##........ ##......## ##...##.## ##......## #########. ##..##..## #########. .######### ....##....
##..###... ##........ ##......## ##...##### ##......## ##........ ##...##.## ##...###.. ........## ....##....
##...###.. ##........ ##......## ##....#### ###....### ##........ ###...#### ##....###. ........## ....##....
##....###. ########## ##......## ##.....### .########. ##........ .######### ##.....### ########## ....##....
##.....### ########## ##......## ##......## ..######.. ##........ ..######.# ##......## #########. ....##....

##......## ##......## ##......## ##......## ##......## ##########
##......## ##......## ##......## ###....### ###....### ##########
##......## ##......## ##......## .###..###. .###..###. ......###.
##......## ##......## ##......## ..######.. ..######.. .....###..
##......## ##......## ##..##..## ...####... ...####... ....###...
##......## ###....### ##..##..## ...####... ....##.... ...###....
##......## .###..###. ##.####.## ..######.. ....##.... ..###.....
###....### ..######.. ########## .###..###. ....##.... .###......
.########. ...####... ####..#### ###....### ....##.... ##########
..######.. ....##.... ###....### ##......## ....##.... ##########
"""

DIGITS = """
....##.... .########. #########. ##....##.. ########## .######### ########## .########. .########. ..######..
...###.... ########## ########## ##....##.. ########## ########## ########## ########## ########## .########.
..####.... ##......## ........## ##....##.. ##........ ##........ ........## ##......## ##......## ###...####
....##.... ........## ........## ##....##.. ##........ ##........ .......### ##......## ##......## ##...##.##
....##.... .########. ..#######. ########## #########. #########. ......###. .########. ########## ##..##..##
....##.... #########. ..#######. ########## ########## ########## .....###.. ########## .######### ##..##..##
....##.... ##........ ........## ......##.. ........## ##......## ....###... ##......## ........## ##.##...##
....##.... ##........ ........## ......##.. ........## ##......## ....##.... ##......## ........## ####...###
..######.. ########## ########## ......##.. ########## ########## ....##.... ########## ########## .########.
..######.. ########## #########. ......##.. #########. .########. ....##.... .########. #########. ..######..
"""

# . , : ; ! ? ' " - + = / ( ) *
PUNCTUATION = """
.......... .......... .......... .......... ....##.... .########. ....##.... ..##..##.. .......... .......... .......... ........## .....###.. ..###..... ..........
.......... .......... .......... .......... ....##.... ########## ....##.... ..##..##.. .......... .......... .......... .......### ....###... ...###.... ..##..##..
.......... .......... ....##.... ....##.... ....##.... ##......## ...##..... ..##..##.. .......... ....##.... ..######.. ......###. ...###.... ....###... ...####...
.......... .......... ....##.... ....##.... ....##.... .......### .......... .......... .......... ....##.... ..######.. .....###.. ...##..... .....##... .########.
.......... .......... .......... .......... ....##.... .....####. .......... .......... ..######.. ..######.. .......... ....###... ...##..... .....##... .########.
.......... .......... .......... .......... ....##.... ....###... .......... .......... ..######.. ..######.. .......... ...###.... ...##..... .....##... ...####...
.......... .......... ....##.... ....##.... ....##.... ....##.... .......... .......... .......... ....##.... ..######.. ..###..... ...##..... .....##... ..##..##..
.......... ....##.... ....##.... ....##.... .......... .......... .......... .......... .......... ....##.... ..######.. .###...... ...###.... ....###... ..........
....##.... ....##.... .......... ....##.... ....##.... ....##.... .......... .......... .......... .......... .......... ###....... ....###... ...###.... ..........
....##.... ...##..... .......... ...##..... ....##.... ....##.... .......... .......... .......... .......... .......... ##........ .....###.. ..###..... ..........
"""


def parse_glyph_rows(text):
    """The glyph blocks of a sheet section, each a list of 10 strings of 10 characters."""
    blocks = [block for block in text.strip('\n').split('\n\n')]
    glyphs = []
    for block in blocks:
        rows = [line.split() for line in block.strip('\n').split('\n')]
        assert len(rows) == 10, block
        for i in range(len(rows[0])):
            g = [r[i] for r in rows]
            assert all(len(line) == 10 and set(line) <= {'#', '.'} for line in g), g
            glyphs.append(g)
    return glyphs


def draw_font():
    canvas = Canvas()
    letters = parse_glyph_rows(LETTERS)
    assert len(letters) == 26
    for top, glyphs in ((0, letters), (11, parse_glyph_rows(DIGITS)),
                        (22, parse_glyph_rows(PUNCTUATION))):
        for i, g in enumerate(glyphs):
            for r, line in enumerate(g):
                for k, ch in enumerate(line):
                    if ch == '#':
                        canvas.put(i * 12 + k, top + r, FONT_INK)
    return canvas


# ----------------------------------------------------------------------------------------------
# Logos
# ----------------------------------------------------------------------------------------------


def chrome_level(t):
    """Brightness (a GOLD or RED ramp position) of a polished face at height t (0 top, 1 bottom):
    bright sky above a dark horizon, warm ground light below it."""
    keys = [(0.0, 9.2), (0.46, 6.0), (0.5, 3.6), (0.56, 4.4), (1.0, 7.4)]
    for (t0, v0), (t1, v1) in zip(keys, keys[1:]):
        if t <= t1:
            return v0 + (v1 - v0) * (t - t0) / (t1 - t0)
    return keys[-1][1]


def draw_metal_letters(canvas, mask, top, height, ramp, extrusion_ramp, light, depth):
    """Extruded letters: a bevelled, polished face over sides that fall back towards
    the light's far side."""
    ex = -1 if light[0] > 0 else 1
    for k in range(depth, 0, -1):
        canvas.paint(mask.shifted(ex * k, k), extrusion_ramp[depth - k])
    lit = bevel_light(mask, 2.5, light)
    scale = (len(ramp) - 1) / 9.0
    canvas.paint(mask, lambda x, y: ramp_colour(
        ramp, (chrome_level((y - top) / (height - 1)) + 9 * lit[(x, y)]) * scale))


def sphere_light(nx, ny, light):
    nz = math.sqrt(max(0.0, 1 - nx * nx - ny * ny))
    l = normalised((light[0], light[1], 1.2))
    diffuse = max(0.0, nx * l[0] + ny * l[1] + nz * l[2])
    # Highlight: the reflected light towards the viewer.
    rz = 2 * diffuse * nz - l[2]
    return diffuse, max(0.0, rz) ** 12


def ring_shape(cx, cy, r_in, r_out):
    return Csg([(True, Ellipse(cx, cy, r_out)), (False, Ellipse(cx, cy, r_in))],
               (cx - r_out - 1, cy - r_out - 1, cx + r_out + 1, cy + r_out + 1))


def draw_torus(canvas, cx, cy, r_in, r_out, light):
    """A polished gold ring, shaded as a tube lit from `light`."""
    mid, half = (r_in + r_out) / 2, (r_out - r_in) / 2

    def colour(x, y):
        dx, dy = x + 0.5 - cx, y + 0.5 - cy
        r = math.hypot(dx, dy)
        s = max(-1.0, min(1.0, (r - mid) / half))
        diffuse, highlight = sphere_light(s * dx / r * 0.95, s * dy / r * 0.95, light)
        return ramp_colour(GOLD, 0.6 + 7.6 * diffuse + 3 * highlight)

    canvas.paint(ring_shape(cx, cy, r_in, r_out).mask(), colour)


def feather_shape(root, tip, bend, half_width):
    """A feather from its root to its tip along a curve bowed by `bend`, tapering to a point."""
    (x0, y0), (x1, y1) = root, tip
    mx, my = (x0 + x1) / 2, (y0 + y1) / 2
    length = math.hypot(x1 - x0, y1 - y0)
    px, py = -(y1 - y0) / length, (x1 - x0) / length
    if py > 0:
        px, py = -px, -py                     # bow upwards
    cx, cy = mx + px * bend, my + py * bend
    upper, lower = [], []
    steps = 24
    for i in range(steps + 1):
        t = i / steps
        bx = (1 - t) ** 2 * x0 + 2 * (1 - t) * t * cx + t * t * x1
        by = (1 - t) ** 2 * y0 + 2 * (1 - t) * t * cy + t * t * y1
        tx = 2 * (1 - t) * (cx - x0) + 2 * t * (x1 - cx)
        ty = 2 * (1 - t) * (cy - y0) + 2 * t * (y1 - cy)
        n = math.hypot(tx, ty)
        nx, ny = -ty / n, tx / n
        if ny > 0:
            nx, ny = -nx, -ny
        hw = half_width * max(0.0, 1 - t ** 2.4) ** 0.55
        upper.append((bx + nx * hw, by + ny * hw))
        lower.append((bx - nx * hw, by - ny * hw))
    return Poly(upper + lower[::-1])


# Feathers of one wing, top to bottom: root height below the ring's centre, length outwards,
# rise of the tip, half width at the root.
FEATHERS = [(-21, 80, 30, 6.5), (-12, 73, 20, 6.5), (-3, 64, 11, 6.5), (6, 53, 4, 6.0),
            (15, 41, -1, 5.5)]


def draw_feathered_wings(canvas, cx, cy, root_r, light):
    for side in (-1, 1):
        # Lowest feather first, so that each one above overlaps the root of the one below.
        for i, (dy, length, rise, hw) in reversed(list(enumerate(FEATHERS))):
            root = (cx + side * root_r, cy + dy)
            tip = (cx + side * (root_r + length), cy + dy - rise)
            shape = feather_shape(root, tip, 4 + i * 0.5, hw)
            mask = shape.mask()
            canvas.paint(mask.grown(1), 0)
            lit = bevel_light(mask, 2.0, light)
            ramp = GOLD if i < 3 else RED
            scale = (len(ramp) - 1) / 9.0

            def colour(x, y, ramp=ramp, scale=scale, lit=lit, root=root, length=length):
                t = min(1.0, abs(x + 0.5 - root[0]) / length)
                return ramp_colour(ramp, (3.5 + 4.5 * t + 8 * lit[(x, y)]) * scale)

            canvas.paint(mask, colour)


def draw_plain_wings(canvas, cx, cy, root_r):
    """Three flat, straight feathers a side."""
    for side in (-1, 1):
        for i, (dy, length, colour) in enumerate([(-16, 76, 30), (-5, 62, 17), (6, 48, 30)]):
            x0 = cx + side * root_r
            x1 = cx + side * (root_r + length)
            rise = 14 - i * 5
            shape = Poly([(x0, cy + dy), (x1, cy + dy - rise), (x1 - side * 10, cy + dy - rise + 8),
                          (x0, cy + dy + 8)])
            mask = shape.mask()
            canvas.paint(mask.grown(1), 0)
            canvas.paint(mask, colour)


def draw_moon(canvas, cx, cy, light, plain):
    """A crescent moon in the ring, lit as a sphere, with a star in its hollow."""
    r = 26
    body = Csg([(True, Ellipse(cx - 5, cy, r)), (False, Ellipse(cx + 7, cy - 5, r - 3))],
               (cx - r - 6, cy - r - 1, cx + r, cy + r + 1))
    mask = body.mask()
    if plain:
        canvas.paint(mask.grown(1).minus(mask), 18)
        canvas.paint(mask, 31)
        return

    def colour(x, y):
        diffuse, highlight = sphere_light((x + 0.5 - (cx - 5)) / r, (y + 0.5 - cy) / r, light)
        return ramp_colour(GOLD, 1.5 + 7.2 * diffuse + 2 * highlight)

    canvas.paint(mask, colour)
    star = []
    sx, sy = cx + 9, cy - 2
    for k in range(8):
        a = k * math.pi / 4 - math.pi / 2
        rad = 11 if k % 2 == 0 else 2.6
        star.append((sx + rad * math.cos(a), sy + rad * math.sin(a)))
    star_mask = Poly(star).mask()
    canvas.paint(star_mask, lambda x, y: 22 if abs(x - sx) + abs(y - sy) < 4 else 23)


def draw_side_bars(canvas, cx, y, inner, outer, light, plain):
    """Three bars a side, shorter towards the bottom, from `inner` to `outer` off the centre."""
    for side in (-1, 1):
        x0, x1 = cx + side * inner, cx + side * outer
        lo, hi = min(x0, x1), max(x0, x1)
        for dy, hgt, shrink in [(-7, 4, 0), (0, 4, 10), (7, 4, 20)]:
            if side < 0:
                shape = Poly([(lo + shrink, y + dy), (hi, y + dy), (hi, y + dy + hgt),
                              (lo + shrink + hgt, y + dy + hgt)])
            else:
                shape = Poly([(lo, y + dy), (hi - shrink, y + dy), (hi - shrink - hgt, y + dy + hgt),
                              (lo, y + dy + hgt)])
            mask = shape.mask()
            if plain:
                canvas.paint(mask, 29)
            else:
                lit = bevel_light(mask, 1.5, light)
                canvas.paint(mask, lambda px, py: ramp_colour(GOLD, 6 + 7 * lit[(px, py)]))


def draw_logo(plain):
    """The logo as it is seen on the front face; for the back face (plain=True) it is drawn
    lit from the other side and then mirrored by the caller."""
    canvas = Canvas()
    light = (1, -1) if plain else (-1, -1)
    # The front spans columns 0..234; the back, mirrored by x -> 241 - x, lands inside 5..241.
    cx = 118 if plain else 117
    cy, ring_in, ring_out = 98, 35, 45

    if plain:
        draw_plain_wings(canvas, cx, cy, ring_out - 6)
        ring = ring_shape(cx, cy, ring_in, ring_out).mask()
        canvas.paint(ring, 30)
        canvas.paint(ring.rim(), 18)
    else:
        draw_feathered_wings(canvas, cx, cy, ring_out - 6, light)
        draw_torus(canvas, cx, cy, ring_in, ring_out, light)
    hollow = Ellipse(cx, cy, ring_in - 0.5).mask()
    canvas.paint(hollow, 0)
    draw_moon(canvas, cx, cy, light, plain)

    # The words are centred with their extrusion, which hangs off the side away from the light.
    depth = 3

    def left_of(width):
        return cx - (width + depth) // 2 + (depth if plain else 0)

    # MOONPOST in gold over red sides
    w, h, stem, bar, gap = 23, 34, 7, 6, 4
    top = 1
    width = text_width("MOONPOST", w, h, stem, bar, gap, 0)
    title = text_mask("MOONPOST", left_of(width), top, w, h, stem, bar, gap, 0)
    draw_metal_letters(canvas, title, top, h, GOLD, [RED[2], RED[3], RED[4]], light, depth)

    # BBS in red over gold sides, with bars either side
    w, h, stem, bar, gap = 24, 29, 7, 6, 5
    top = 153
    width = text_width("BBS", w, h, stem, bar, gap, 0)
    word = text_mask("BBS", left_of(width), top, w, h, stem, bar, gap, 0)
    draw_side_bars(canvas, cx, top + h // 2 - 2, width // 2 + 12, 112, light, plain)
    draw_metal_letters(canvas, word, top, h, RED, [GOLD[4], GOLD[3], GOLD[2]], light, depth)
    return canvas


# ----------------------------------------------------------------------------------------------
# Output (the build's converter checks the rules each picture keeps)
# ----------------------------------------------------------------------------------------------


def pictures():
    return {'background.png': draw_background(), 'font.png': draw_font(),
            'logo.png': draw_logo(plain=False), 'logo_mirrored.png': draw_logo(plain=True).mirrored(241)}


def main():
    check_only = '--check' in sys.argv[1:]
    palette_bytes = bytes(v for rgb in PALETTE for v in rgb)
    stale = []
    for name, canvas in pictures().items():
        path = os.path.join(HERE, name)
        existing = None
        if os.path.exists(path):
            with open(path, 'rb') as f:
                existing = decode_png(f.read())
        wanted = (bytes((v << 2) | (v >> 4) for v in palette_bytes), bytes(canvas.pixels))
        if existing == wanted:
            continue
        stale.append(name)
        if not check_only:
            with open(path, 'wb') as f:
                f.write(encode_png(PALETTE, canvas.pixels))
            print('wrote', path)
    if check_only and stale:
        print('out of date:', ', '.join(stale))
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main())
