#!/usr/bin/env python3
"""Draws the application icon (Dovurur.ico), the dialog banner (banner.bmp)
and the page's app icons (icon-192.png, icon-512.png).

Standard library only. Run it from anywhere; it writes beside itself:
    python3 res/draw_pictures.py
"""
import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))

# --- shapes in unit coordinates (0..1 both ways, y down) -------------------

def lerp(a, b, t):
    return tuple(x + (y - x) * t for x, y in zip(a, b))


def in_round_rect(u, v, x0, y0, x1, y1, r):
    if u < x0 or u > x1 or v < y0 or v > y1:
        return False
    cx = min(max(u, x0 + r), x1 - r)
    cy = min(max(v, y0 + r), y1 - r)
    return (u - cx) ** 2 + (v - cy) ** 2 <= r * r


def icon_sample(u, v):
    """RGBA (0..255 floats) of the icon motif at one point: a package page
    with three file bars and an orange unpack arrow on a blue tile."""
    colour = None
    if in_round_rect(u, v, 0.04, 0.04, 0.96, 0.96, 0.18):
        colour = lerp((64, 150, 240), (22, 70, 160), v) + (255,)
    # the page, its top right corner folded
    if 0.22 <= u <= 0.70 and 0.14 <= v <= 0.84:
        fold = (u - 0.56) + (0.28 - v)
        if fold <= 0.14:
            colour = (250, 250, 250, 255)
            if fold >= 0.0 and u >= 0.56 and v <= 0.28:
                colour = (190, 200, 215, 255)
    for i, bar in enumerate(((231, 76, 60), (46, 204, 113), (241, 196, 15))):
        top = 0.36 + i * 0.13
        if 0.30 <= u <= 0.62 and top <= v <= top + 0.07:
            colour = bar + (255,)
    # the arrow badge
    d = math.hypot(u - 0.72, v - 0.72)
    if d <= 0.20:
        colour = (243, 156, 18, 255) if d <= 0.18 else (255, 255, 255, 255)
        if (0.69 <= u <= 0.75 and 0.60 <= v <= 0.74) or (
            v >= 0.72 and v <= 0.84 and abs(u - 0.72) <= (0.84 - v) * 0.9
        ):
            colour = (255, 255, 255, 255)
    return colour or (0, 0, 0, 0)


def render(size, sample, samples=4):
    """Supersampled RGBA rows, top row first."""
    rows = []
    n = samples * samples
    for y in range(size):
        row = []
        for x in range(size):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(samples):
                for sx in range(samples):
                    r, g, b, a = sample((x + (sx + 0.5) / samples) / size,
                                        (y + (sy + 0.5) / samples) / size)
                    acc[0] += r * a
                    acc[1] += g * a
                    acc[2] += b * a
                    acc[3] += a
            alpha = acc[3] / n
            if acc[3] > 0:
                px = (acc[0] / acc[3], acc[1] / acc[3], acc[2] / acc[3], alpha)
            else:
                px = (0.0, 0.0, 0.0, 0.0)
            row.append(tuple(int(round(c)) for c in px))
        rows.append(row)
    return rows

# --- icon file -------------------------------------------------------------

VGA16 = [(0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0), (0, 0, 128), (128, 0, 128),
         (0, 128, 128), (192, 192, 192), (128, 128, 128), (255, 0, 0), (0, 255, 0),
         (255, 255, 0), (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255)]


def palette256():
    levels = (0, 51, 102, 153, 204, 255)
    pal = [(r, g, b) for r in levels for g in levels for b in levels]
    pal += [(int(i * 255 / 39),) * 3 for i in range(40)]
    return pal


def nearest(palette, rgb, cache):
    if rgb not in cache:
        cache[rgb] = min(range(len(palette)),
                         key=lambda i: sum((p - c) ** 2 for p, c in zip(palette[i], rgb)))
    return cache[rgb]


def pack_row(indices, bpp):
    bits = 0
    nbits = 0
    out = bytearray()
    for i in indices:
        bits = (bits << bpp) | i
        nbits += bpp
        while nbits >= 8:
            nbits -= 8
            out.append((bits >> nbits) & 0xFF)
    if nbits:
        out.append((bits << (8 - nbits)) & 0xFF)
    while len(out) % 4:
        out.append(0)
    return bytes(out)


def and_mask(rows):
    data = b""
    for row in reversed(rows):
        data += pack_row([0 if px[3] >= 128 else 1 for px in row], 1)
    return data


def dib_icon(rows, bpp):
    size = len(rows)
    if bpp == 32:
        palette = []
        xor = b""
        for row in reversed(rows):
            xor += b"".join(struct.pack("<4B", b, g, r, a) for r, g, b, a in row)
    else:
        if bpp == 1:
            palette = [(0, 0, 0), (255, 255, 255)]
        elif bpp == 4:
            palette = VGA16
        else:
            palette = palette256()
        cache = {}
        xor = b""
        for row in reversed(rows):
            idx = []
            for r, g, b, a in row:
                if a < 128:
                    idx.append(0)
                elif bpp == 1:
                    idx.append(1 if 0.3 * r + 0.59 * g + 0.11 * b > 140 else 0)
                else:
                    idx.append(nearest(palette, (r, g, b), cache))
            xor += pack_row(idx, bpp)
    mask = and_mask(rows)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, bpp, 0, len(xor) + len(mask),
                         0, 0, len(palette), 0)
    pal = b"".join(struct.pack("<4B", b, g, r, 0) for r, g, b in palette)
    return header + pal + xor + mask, len(palette)


def png(rows):
    size = len(rows)
    raw = b"".join(b"\0" + b"".join(struct.pack("4B", *px) for px in row) for row in rows)

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    return (b"\x89PNG\r\n\x1a\n" +
            chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


ICON_IMAGES = ([(s, 1) for s in (16, 32, 48)] + [(s, 4) for s in (16, 24, 32, 48)] +
               [(s, 8) for s in (16, 24, 32, 48)] +
               [(s, 32) for s in (16, 24, 32, 48, 64, 128, 256)])


def write_icon(path):
    rendered = {}
    images = []
    for size, bpp in ICON_IMAGES:
        if size not in rendered:
            rendered[size] = render(size, icon_sample, 4 if size <= 64 else 2)
        if size == 256:
            images.append((size, bpp, png(rendered[size]), 0))
        else:
            data, colours = dib_icon(rendered[size], bpp)
            images.append((size, bpp, data, colours if colours < 256 else 0))
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, bpp, data, colours in images:
        dim = 0 if size == 256 else size
        out += struct.pack("<BBBBHHII", dim, dim, colours, 0, 1, bpp, len(data), offset)
        offset += len(data)
    out += b"".join(img[2] for img in images)
    with open(path, "wb") as f:
        f.write(out)

def write_png_icon(path, size):
    with open(path, "wb") as f:
        f.write(png(render(size, icon_sample, 4 if size <= 256 else 2)))

# --- banner ----------------------------------------------------------------

FONT = {  # 5 by 7 glyphs, one string per row
    "D": ["1110.", "1..1.", "1...1", "1...1", "1...1", "1..1.", "1110."],
    "O": [".111.", "1...1", "1...1", "1...1", "1...1", "1...1", ".111."],
    "V": ["1...1", "1...1", "1...1", "1...1", ".1.1.", ".1.1.", "..1.."],
    "U": ["1...1", "1...1", "1...1", "1...1", "1...1", "1...1", ".111."],
    "R": ["1111.", "1...1", "1...1", "1111.", "1.1..", "1..1.", "1...1"],
    "F": ["11111", "1....", "1....", "1111.", "1....", "1....", "1...."],
    "L": ["1....", "1....", "1....", "1....", "1....", "1....", "11111"],
    "G": [".111.", "1...1", "1....", "1.111", "1...1", "1...1", ".1111"],
    "I": [".111.", "..1..", "..1..", "..1..", "..1..", "..1..", ".111."],
    ".": [".....", ".....", ".....", ".....", ".....", ".11..", ".11.."],
    "-": [".....", ".....", ".....", ".....", ".....", ".....", "....."],
    ">": ["1....", ".1...", "..1..", "...1.", "..1..", ".1...", "1...."],
    " ": [".....", ".....", ".....", ".....", ".....", ".....", "....."],
}


def text_cells(text, x0, y0, scale):
    """The set of pixels covered by block text."""
    cells = set()
    for n, ch in enumerate(text):
        glyph = FONT[ch]
        for gy, line in enumerate(glyph):
            for gx, bit in enumerate(line):
                if bit == "1":
                    for dy in range(scale):
                        for dx in range(scale):
                            cells.add((x0 + (n * 6 + gx) * scale + dx, y0 + gy * scale + dy))
    return cells


def write_banner(path, width=394, height=159):
    emblem_size = 112
    emblem = render(emblem_size, icon_sample, 3)
    ex, ey = 22, (height - emblem_size) // 2
    title = text_cells("DOVURUR", 152, 44, 5)
    shadow = {(x + 3, y + 3) for x, y in title}
    subtitle = text_cells(".FFL > GIF", 154, 96, 3)
    rows = []
    for y in range(height):
        row = b""
        for x in range(width):
            t = y / (height - 1)
            r, g, b = lerp((18, 52, 110), (40, 120, 200), t)
            # soft diagonal bands
            if ((x + y) // 24) % 2 == 0:
                r, g, b = r + 6, g + 8, b + 10
            if (x, y) in shadow:
                r, g, b = lerp((r, g, b), (0, 0, 0), 0.5)
            if (x, y) in title:
                r, g, b = lerp((255, 255, 255), (200, 225, 255), (y - 44) / 35)
            if (x, y) in subtitle:
                r, g, b = 243, 156, 18
            if ex <= x < ex + emblem_size and ey <= y < ey + emblem_size:
                er, eg, eb, ea = emblem[y - ey][x - ex]
                r, g, b = lerp((r, g, b), (er, eg, eb), ea / 255)
            row += struct.pack("3B", *(max(0, min(255, int(round(c)))) for c in (b, g, r)))
        row += b"\0" * ((4 - len(row) % 4) % 4)
        rows.append(row)
    pixels = b"".join(reversed(rows))
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(pixels), 3780, 3780, 0, 0)
    header = struct.pack("<2sIHHI", b"BM", 14 + len(info) + len(pixels), 0, 0, 14 + len(info))
    with open(path, "wb") as f:
        f.write(header + info + pixels)


if __name__ == "__main__":
    write_icon(os.path.join(HERE, "Dovurur.ico"))
    write_banner(os.path.join(HERE, "banner.bmp"))
    for size in (192, 512):
        write_png_icon(os.path.join(HERE, f"icon-{size}.png"), size)
