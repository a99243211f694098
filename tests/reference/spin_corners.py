#!/usr/bin/env python3
"""Projected logo corners during an extra spin, worked out from the rules alone.

Written straight from the rules of the quad's motion (the corner table, the turn in 8.8 fixed
point with arithmetic shifts, the planes each spin mode turns, the truncating perspective
division), sharing nothing with the intro's code. Prints the C++ table that
tests/intro/spin_test.cpp holds.
    python3 tests/reference/spin_corners.py
"""
import math

MODEL = [(-68, -55, 0), (68, -55, 0), (68, 55, 0), (-68, 55, 0)]


def rounded(v):
    return math.floor(v + 0.5) if v >= 0 else -math.floor(-v + 0.5)


SIN = [rounded(math.sin(i / 180 * math.pi) * 256) for i in range(1001)]
COS = [rounded(math.cos(i / 180 * math.pi) * 256) for i in range(1001)]


def s16(v):
    v &= 0xFFFF
    return v - 0x10000 if v >= 0x8000 else v


def turn(a, b, angle):
    i = angle % 360
    c, s = COS[i], SIN[i]
    ca, sb, cb, sa = s16((c * a) >> 8), s16((s * b) >> 8), s16((c * b) >> 8), s16((s * a) >> 8)
    return s16(ca - sb), s16(cb + sa)


def turn_corner(corner, plane, angle):
    names = "XYZ"
    p = dict(zip(names, corner))
    first, second = plane
    p[first], p[second] = turn(p[first], p[second], angle)
    return (p["X"], p["Y"], p["Z"])


# Which (first, second) planes each mode turns, corner by corner, in order.
MODES = {
    1: [[("X", "Y")]] * 4,
    2: [[("Z", "Y"), ("X", "Y")]] * 4,
    3: [[("Z", "Y")]] * 4,
    4: [[("Z", "X")], [("Z", "Y")], [("X", "Z")], [("Z", "Y")]],
}


def trunc_div(a, b):
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b > 0) else -q


def corners(rotation, mode, spin, scale_x, scale_y, distance):
    out = []
    for k, model in enumerate(MODEL):
        c = turn_corner(model, ("X", "Z"), rotation)
        # Mode 2 turns all four corners in Z-Y before any in X-Y; per corner that is the same.
        for plane in MODES[mode][k]:
            c = turn_corner(c, plane, spin)
        x, y, z = c
        d = s16(z + distance)
        sx = trunc_div(s16(x * scale_x), d) + 160
        sy = trunc_div(s16(y * scale_y), d) + 100
        out.append((sx, sy, z))
    return out


if __name__ == "__main__":
    for mode in (1, 2, 3, 4):
        for spin in (1, 30, 135, 250):
            cs = corners(40, mode, spin, 155, 140, 200)
            text = ", ".join("{%d, %d, %d}" % c for c in cs)
            print("      {%d, %d, {{%s}}}," % (mode, spin, text))
