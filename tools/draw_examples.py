#!/usr/bin/env python3
"""Draws the pictures of the example shows: indexed 320x200 PNGs whose
colour-cycling ranges are stored in crNg chunks, so that a show folder needs
no [[cycle]] table to make them move.

    tools/draw_examples.py OUTDIR     writes OUTDIR/NAME.png for each picture

Everything is computed from formulas: no random numbers, no sample images.
Palette components are 6-bit DAC levels (0..63), widened to 8 bits as
(v << 2) | (v >> 4) so that they read back exactly.
"""
import math
import pathlib
import struct
import sys
import zlib

W, H = 320, 200


def chunk(kind: bytes, data: bytes) -> bytes:
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def speed_to_rate(speed: int) -> int:
    # A stored rate of 16,384 is 60 steps a second; the show steps once every
    # `speed` frames of 70 a second.
    return round(70 * 16384 / (60 * speed))


def write_png(path, palette, pixels, ranges):
    """ranges: (low, high, speed, reverse) tuples, one crNg chunk each."""
    plte = bytearray()
    for r, g, b in palette:
        for v in (r, g, b):
            plte.append((v << 2) | (v >> 4))
    raw = bytearray()
    for y in range(H):
        raw.append(0)
        raw += bytes(pixels[y * W:(y + 1) * W])
    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", W, H, 8, 3, 0, 0, 0))
    png += chunk(b"PLTE", bytes(plte))
    for low, high, speed, reverse in ranges:
        flags = 1 | (2 if reverse else 0)
        png += chunk(b"crNg", struct.pack(">HHBB", speed_to_rate(speed), flags, low, high))
    png += chunk(b"IDAT", zlib.compress(bytes(raw), 9))
    png += chunk(b"IEND", b"")
    pathlib.Path(path).write_bytes(png)


def clamp(v, lo=0, hi=63):
    return max(lo, min(hi, int(round(v))))


def mix(a, b, t):
    return tuple(clamp(a[i] + (b[i] - a[i]) * t) for i in range(3))


def mix_hash(n):
    n = (n * 0x9E3779B1) & 0xFFFFFFFF
    n ^= n >> 15
    n = (n * 0x85EBCA6B) & 0xFFFFFFFF
    return n ^ (n >> 13)


def new_palette():
    return [(0, 0, 0)] * 256


def text_ramp(pal, first, stops):
    """33 entries from `first` that no pixel uses, for the scroll text's
    vertical gradient: the colours of `stops` spaced evenly round the first
    32 entries and blended smoothly between, so that the ramp is one closed
    loop and a cycle slot over those 32 entries rolls it without a seam.
    Entry 32 repeats entry 0: the gradient patterns that run 0..size use it."""
    n = len(stops)
    for i in range(33):
        pos = (i % 32) * n / 32
        k = int(pos)
        t = 0.5 - 0.5 * math.cos(math.pi * (pos - k))
        pal[first + i] = mix(stops[k], stops[(k + 1) % n], t)


# --- Neon tunnel ---------------------------------------------------------
# Rings of a 32-colour range at three depths (bright near, dim far), all
# cycling at the same rate so that the tunnel flies towards the viewer as one.
def neon_tunnel():
    pal = new_palette()
    ring = []
    for i in range(32):
        t = i / 32
        magenta = max(0.0, math.cos(2 * math.pi * (t - 0.0))) ** 6
        cyan = max(0.0, math.cos(2 * math.pi * (t - 0.5))) ** 6
        ring.append((63 * magenta + 10 * cyan, 8 * magenta + 50 * cyan, 50 * magenta + 63 * cyan))
    zones = [(16, 1.0), (48, 0.62), (80, 0.3)]
    for base, level in zones:
        for i, (r, g, b) in enumerate(ring):
            pal[base + i] = (clamp(r * level + 2), clamp(g * level + 1), clamp(b * level + 5))
    # The frame: a steel border and rivets.
    pal[1] = (6, 6, 12)
    pal[2] = (14, 14, 24)
    pal[3] = (28, 28, 40)
    pal[4] = (50, 50, 60)
    # hot colours against the cold rings: white, yellow, orange, yellow, twice
    # over 32 entries, so that a 16-row glyph shows the whole bar
    text_ramp(pal, 112, [(63, 63, 63), (63, 56, 8), (63, 24, 0), (63, 56, 8)] * 2)
    pix = bytearray(W * H)
    cx, cy = 160, 100
    for y in range(H):
        for x in range(W):
            dx = (x - cx) * 1.0
            dy = (y - cy) * 1.2  # 5:6 pixels: a circle on screen
            r = math.hypot(dx, dy)
            if r < 9:
                continue
            depth = 600.0 / r
            angle = math.atan2(dy, dx) / (2 * math.pi)
            phase = int((depth * 4 + angle * 32 * 2) % 32)
            zone = 16 if r > 70 else 48 if r > 32 else 80
            pix[y * W + x] = zone + phase
    for y in range(H):
        for x in range(W):
            edge = min(x, W - 1 - x, y, H - 1 - y)
            if edge < 4:
                pix[y * W + x] = 1 + (3 if edge == 1 else 2 if edge in (0, 2) else 0)
            if edge == 4:
                pix[y * W + x] = 1
    for x in range(12, W - 8, 24):
        for y in (1, H - 2):
            pix[y * W + x] = 4
    ranges = [(16, 47, 2, False), (48, 79, 2, False), (80, 111, 2, False)]
    return pal, pix, ranges


# --- Sunset grid ---------------------------------------------------------
# A striped sun over a perspective floor whose cross lines run towards the
# viewer (a 16-colour range), twinkling stars (4 colours) and a glowing
# horizon that pulses (8 colours).
def sunset_grid():
    pal = new_palette()
    horizon = 128
    for i in range(32):  # sky, top to horizon: 16..47
        t = i / 31
        pal[16 + i] = mix((2, 0, 10), (40, 6, 30), t) if t < 0.7 else mix((40, 6, 30), (63, 30, 10),
                                                                           (t - 0.7) / 0.3)
    for i in range(24):  # sun, top to bottom: 48..71
        pal[48 + i] = mix((63, 60, 20), (63, 10, 40), i / 23)
    pal[8] = (5, 1, 10)  # mountains
    pal[9] = (20, 4, 28)  # mountain rims
    pal[10] = (2, 0, 6)  # floor
    pal[11] = (50, 10, 60)  # floor lines that stand still
    for i in range(16):  # moving floor lines: 80..95, one bright entry
        pal[80 + i] = (58, 16, 63) if i == 0 else (30, 6, 40) if i == 1 else pal[10]
    for i, level in enumerate((63, 40, 20, 40)):  # stars: 100..103
        pal[100 + i] = (level, level, clamp(level + 6))
    for i in range(8):  # horizon glow: 104..111
        v = 0.5 + 0.5 * math.cos(2 * math.pi * i / 8)
        pal[104 + i] = (clamp(40 + 23 * v), clamp(8 + 20 * v), clamp(40 + 10 * v))
    # cyan, white, pink and violet: one loop over the 32 rows of a double-height glyph
    text_ramp(pal, 112, [(10, 63, 63), (63, 63, 63), (63, 20, 63), (30, 10, 63)])
    pix = bytearray(W * H)
    sun_cx, sun_cy, sun_r = 160, 92, 46
    for y in range(horizon):
        for x in range(W):
            pix[y * W + x] = 16 + min(31, y * 32 // horizon)
    for y in range(H):  # stars: a fixed lattice, jittered by a hash
        for x in range(W):
            h = mix_hash(x * 977 + y) & 0xFFFF
            if y < 96 and h < 60:
                pix[y * W + x] = 100 + (h % 4)
    for y in range(sun_cy - sun_r, horizon):
        for x in range(sun_cx - sun_r, sun_cx + sun_r + 1):
            dy = (y - sun_cy) * 1.2
            if math.hypot(x - sun_cx, dy) <= sun_r:
                # stripes grow towards the horizon
                below = y - sun_cy
                if below > 0 and (below % 8) < 1 + below // 9:
                    continue
                pix[y * W + x] = 48 + min(23, (y - (sun_cy - sun_r)) * 24 // (2 * sun_r))
    for x in range(W):  # two mountain ridges
        ridge = horizon - 14 - 10 * math.sin(x / 23.0) - 6 * math.sin(x / 7.3 + 1.0)
        ridge = min(ridge, horizon - 2)
        for y in range(int(ridge), horizon):
            pix[y * W + x] = 9 if y == int(ridge) else 8
    for y in range(horizon - 3, horizon):
        for x in range(W):
            pix[y * W + x] = 104 + ((x // 6 + y) % 8)
    for y in range(horizon, H):
        dist = y - horizon + 1
        depth = 900.0 / dist
        for x in range(W):
            lateral = (x - 160) * depth / 300.0
            if dist < 8:
                pix[y * W + x] = 104 + ((x // 6 + y) % 8)
            elif abs(lateral - round(lateral / 4) * 4) < 0.012 * depth + 0.05:
                pix[y * W + x] = 11
            else:
                pix[y * W + x] = 80 + int(depth * 0.8) % 16
    ranges = [(80, 95, 1, True), (100, 103, 12, False), (104, 111, 4, False)]
    return pal, pix, ranges


# --- Lava falls ----------------------------------------------------------
# A cave in which three falls of lava pour into a pool; the falls run
# downwards (8 colours), the pool's surface rolls sideways (12), embers in
# the dark flicker (4). The falls' colours are for the show to protect, so
# that the scroll text passes behind them.
def lava_falls():
    pal = new_palette()
    for i in range(12):  # rock, dark to lit: 1..12
        pal[1 + i] = mix((3, 2, 2), (30, 16, 10), i / 11)
    for i in range(8):  # the falls: eight colours, as many as the show protects
        t = 0.5 + 0.5 * math.cos(2 * math.pi * i / 8)
        pal[128 + i] = mix((52, 14, 0), (63, 58, 24), t * t)
    for i in range(12):
        t = 0.5 + 0.5 * math.cos(2 * math.pi * i / 12)
        pal[144 + i] = mix((34, 2, 0), (63, 40, 6), t)
    for i, level in enumerate((63, 30, 12, 30)):
        pal[160 + i] = (level, clamp(level * 0.5), 0)
    # ice against the lava: white, pale blue, deep blue, pale blue
    text_ramp(pal, 192, [(63, 63, 63), (28, 52, 63), (8, 20, 58), (28, 52, 63)])
    pix = bytearray(W * H)
    falls = [(60, 14), (170, 20), (262, 12)]  # centre x, half width
    pool_top = 168
    for y in range(H):
        for x in range(W):
            # rock: layered strata lit from the pool below
            strata = math.sin(y / 6.0 + math.sin(x / 37.0) * 2.0) * 0.5 + 0.5
            light = max(0.0, (y - 40) / 160.0)
            near = min(abs(x - fx) - hw for fx, hw in falls)
            glow = max(0.0, 1.0 - near / 40.0) * 0.5
            level = 0.15 + 0.35 * strata * light + glow * light + 0.25 * light
            pix[y * W + x] = 1 + min(11, int(level * 11))
    for fx, hw in falls:
        ledge = 20 + (fx * 7) % 30
        for y in range(ledge, pool_top):
            sway = 2 * math.sin(y / 15.0 + fx)
            for x in range(int(fx - hw + sway), int(fx + hw + sway) + 1):
                if 0 <= x < W:
                    # each column of the fall has its own phase, so that the
                    # cycling reads as streaks pouring down, not as bands
                    column_phase = mix_hash(x * 31 + fx) % 8
                    streak = (y // 3 + column_phase) % 8
                    pix[y * W + x] = 128 + (7 - streak)
        for x in range(fx - hw - 14, fx + hw + 15):  # the ledge's lip
            if 0 <= x < W:
                lip = ledge - 8 + int(2 * math.sin(x / 5.0))
                for y in range(lip, ledge + 1):
                    pix[y * W + x] = 9 if y == ledge else 6 if y > lip + 2 else 3
    for y in range(pool_top, H):
        for x in range(W):
            pix[y * W + x] = 144 + int(x / 9 + 2 * math.sin(y * 0.8) + (y - pool_top) * 0.5) % 12
    for x in range(W):  # the ceiling and its stalactites
        hang = 6 + int(4 * math.sin(x / 11.0)) + (mix_hash(x // 9) % 14 if x % 9 < 5 else 0)
        for y in range(hang):
            pix[y * W + x] = 1 if y < hang - 1 else 3
    for y in range(H):  # embers in the upper dark
        for x in range(W):
            h = mix_hash(x * 1000 + y) & 0xFFFF
            if 12 < y < 150 and h < 30 and pix[y * W + x] < 128:
                pix[y * W + x] = 160 + h % 4
    ranges = [(128, 135, 2, False), (144, 155, 3, False), (160, 163, 9, False)]
    return pal, pix, ranges


PICTURES = {"neon-tunnel": neon_tunnel, "sunset-grid": sunset_grid, "lava-falls": lava_falls}


def main():
    if len(sys.argv) != 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    out = pathlib.Path(sys.argv[1])
    out.mkdir(parents=True, exist_ok=True)
    for name, draw in PICTURES.items():
        pal, pix, ranges = draw()
        write_png(out / f"{name}.png", pal, pix, ranges)
    return 0


if __name__ == "__main__":
    sys.exit(main())
