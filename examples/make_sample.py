#!/usr/bin/env python3
"""Builds sample.ffl: five small animated GIFs drawn here, a list.xml that
gives them Chinese display names, and a note whose stored name is Chinese
in code page 936. Standard library only; the output is the same on every run.

    python3 examples/make_sample.py [OUTPUT]   (default: sample.ffl beside this script)
"""
import base64
import math
import os
import struct
import sys

SIZE = 32

# Index 0 is transparent.
PALETTE = [
    (255, 255, 255), (40, 40, 40), (255, 210, 60), (240, 140, 30),
    (220, 40, 50), (255, 150, 170), (50, 110, 220), (150, 200, 250),
    (130, 130, 140), (200, 200, 210), (90, 90, 100), (60, 170, 80),
    (255, 255, 255), (250, 240, 200), (120, 60, 30), (0, 0, 0),
]
T, INK, YELLOW, ORANGE, RED, PINK, BLUE, SKY, GRAY, LIGHT, DARK, GREEN, WHITE = range(13)


class Canvas:
    def __init__(self):
        self.px = [T] * (SIZE * SIZE)

    def set(self, x, y, c):
        if 0 <= x < SIZE and 0 <= y < SIZE:
            self.px[y * SIZE + x] = c

    def disc(self, cx, cy, r, c):
        for y in range(SIZE):
            for x in range(SIZE):
                if (x + 0.5 - cx) ** 2 + (y + 0.5 - cy) ** 2 <= r * r:
                    self.set(x, y, c)

    def ring(self, cx, cy, r, width, c):
        for y in range(SIZE):
            for x in range(SIZE):
                d = math.hypot(x + 0.5 - cx, y + 0.5 - cy)
                if r - width <= d <= r:
                    self.set(x, y, c)

    def arc(self, cx, cy, r, start, end, c):
        steps = 64
        for i in range(steps + 1):
            a = start + (end - start) * i / steps
            self.set(int(cx + r * math.cos(a)), int(cy + r * math.sin(a)), c)

    def rect(self, x0, y0, x1, y1, c):
        for y in range(y0, y1):
            for x in range(x0, x1):
                self.set(x, y, c)


def face(c, dy=0):
    c.disc(16, 16 + dy, 14, YELLOW)
    c.ring(16, 16 + dy, 14.5, 1.2, INK)


def smile_frames():
    frames = []
    for dy, grin in ((0, 0.9), (-1, 1.1), (-2, 1.3), (-1, 1.1)):
        c = Canvas()
        face(c, dy)
        c.disc(11, 12 + dy, 2, INK)
        c.disc(21, 12 + dy, 2, INK)
        c.arc(16, 16 + dy, 8, math.pi * (0.5 - grin / 2), math.pi * (0.5 + grin / 2), INK)
        c.disc(8, 19 + dy, 2, PINK)
        c.disc(24, 19 + dy, 2, PINK)
        frames.append((c, 15))
    return frames


def wink_frames():
    frames = []
    for closed, delay in ((False, 80), (True, 20), (False, 40), (True, 20)):
        c = Canvas()
        face(c)
        c.disc(11, 12, 2, INK)
        if closed:
            c.rect(19, 12, 24, 13, INK)
        else:
            c.disc(21, 12, 2, INK)
        c.arc(16, 17, 7, math.pi * 0.2, math.pi * 0.8, INK)
        frames.append((c, delay))
    return frames


def heart(c, scale, color):
    for y in range(SIZE):
        for x in range(SIZE):
            u = (x + 0.5 - 16) / (11 * scale)
            v = (16 - (y + 0.5)) / (11 * scale) + 0.25
            if (u * u + v * v - 1) ** 3 - u * u * v ** 3 <= 0:
                c.set(x, y, color)


def heartbeat_frames():
    frames = []
    for scale, delay in ((0.8, 30), (1.0, 10), (0.9, 10), (1.05, 10), (0.8, 60)):
        c = Canvas()
        heart(c, scale, RED)
        c.disc(11, 11, 1.5, PINK)
        frames.append((c, delay))
    return frames


def rain_frames():
    frames = []
    for step in range(4):
        c = Canvas()
        for cx, cy, r in ((10, 10, 6), (17, 8, 7), (23, 11, 5)):
            c.disc(cx, cy, r, LIGHT)
        c.rect(6, 11, 27, 15, LIGHT)
        for i, x in enumerate((8, 13, 18, 23, 28)):
            y = 17 + (step * 4 + i * 5) % 14
            c.rect(x - 1, y, x, y + 3, BLUE)
        frames.append((c, 12))
    return frames


def spin_frames():
    frames = []
    count = 8
    for step in range(count):
        c = Canvas()
        for i in range(count):
            a = 2 * math.pi * i / count - math.pi / 2
            age = (step - i) % count
            color = (DARK, GRAY, LIGHT)[min(age, 2)] if age < 3 else LIGHT
            c.disc(16 + 11 * math.cos(a), 16 + 11 * math.sin(a), 3 if age == 0 else 2.5, color)
        frames.append((c, 10))
    return frames


def lzw(indices, min_size):
    """GIF's variable-length LZW, codes packed from the low bit up."""
    clear, end = 1 << min_size, (1 << min_size) + 1
    out = bytearray()
    bits = nbits = 0

    def emit(code, size):
        nonlocal bits, nbits
        bits |= code << nbits
        nbits += size
        while nbits >= 8:
            out.append(bits & 0xFF)
            bits >>= 8
            nbits -= 8

    def reset():
        return {bytes([i]): i for i in range(clear)}, end + 1, min_size + 1

    table, next_code, size = reset()
    emit(clear, size)
    prefix = b""
    for k in indices:
        grown = prefix + bytes([k])
        if grown in table:
            prefix = grown
            continue
        emit(table[prefix], size)
        if next_code < 4096:
            table[grown] = next_code
            next_code += 1
            # The decoder adds each entry one code later, so it widens
            # its codes one code later too.
            if next_code > (1 << size) and size < 12:
                size += 1
        else:
            emit(clear, size)
            table, next_code, size = reset()
        prefix = bytes([k])
    if prefix:
        emit(table[prefix], size)
    emit(end, size)
    if nbits:
        out.append(bits & 0xFF)
    return bytes(out)


def sub_blocks(data):
    out = bytearray()
    for i in range(0, len(data), 255):
        chunk = data[i:i + 255]
        out.append(len(chunk))
        out += chunk
    out.append(0)
    return bytes(out)


def gif(frames):
    out = bytearray(b"GIF89a")
    # Global colour table of 16 entries, 8 bits per primary.
    out += struct.pack("<HHBBB", SIZE, SIZE, 0xF3, 0, 0)
    for rgb in PALETTE:
        out += bytes(rgb)
    out += b"\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00"  # loop for ever
    for canvas, delay in frames:
        # Restore to background before the next frame; index 0 transparent.
        out += struct.pack("<BBBBHBB", 0x21, 0xF9, 4, (2 << 2) | 1, delay, T, 0)
        out += struct.pack("<BHHHHB", 0x2C, 0, 0, SIZE, SIZE, 0)
        out += bytes([4]) + sub_blocks(lzw(canvas.px, 4))
    out += b"\x3B"
    return bytes(out)


# Stored name, display name, frames.
PICTURES = [
    ("img01.gif", "微笑", smile_frames),
    ("img02.gif", "眨眼", wink_frames),
    ("img03.gif", "心跳", heartbeat_frames),
    ("img04.gif", "下雨", rain_frames),
    ("img05.gif", "转圈", spin_frames),
]

NOTE = "Dovurur 示例包：五个小动画，由 examples/make_sample.py 画出。\r\n".encode("utf-8")


def name_list():
    lines = ['<?xml version="1.0" encoding="utf-8"?>', "<faces>"]
    for stored, display, _ in PICTURES:
        lines.append(f'  <face Name="{display}" FileName="{stored}" />')
    lines.append("</faces>")
    return ("\r\n".join(lines) + "\r\n").encode("utf-8")


def record(stored_name, data):
    return (b'<file filename="' + stored_name + b'">' + base64.b64encode(data) + b"</file>\r\n")


def package():
    out = bytearray(b'<?xml version="1.0" encoding="gb2312"?>\r\n<package>\r\n')
    out += record(b"list.xml", name_list())
    for stored, _, draw in PICTURES:
        out += record(stored.encode("ascii"), gif(draw()))
    # Stored names are in the reader's ANSI code page; this one is 936.
    out += record("说明.txt".encode("gbk"), NOTE)
    out += b"</package>\r\n"
    return bytes(out)


def main():
    target = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "sample.ffl")
    with open(target, "wb") as f:
        f.write(package())


if __name__ == "__main__":
    main()
