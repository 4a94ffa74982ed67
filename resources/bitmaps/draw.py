#!/usr/bin/env python3
"""Draws the program's own button bitmaps (REPORT, EXCEL, END2) as 24-bit BMP files
on a magenta background, the colour the button bar draws as transparent.

Run it from anywhere: python3 resources/bitmaps/draw.py; it rewrites the .bmp files
beside itself, which the kit compiles into the program."""

import math
import os
import struct

MAGENTA = (255, 0, 255)
BLACK = (0, 0, 0)
WHITE = (255, 255, 255)


class Canvas:
    def __init__(self, w, h):
        self.w, self.h = w, h
        self.px = [[MAGENTA] * w for _ in range(h)]

    def set(self, x, y, c):
        if 0 <= x < self.w and 0 <= y < self.h:
            self.px[y][x] = c

    def rect(self, x0, y0, x1, y1, c):
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                self.set(x, y, c)

    def frame(self, x0, y0, x1, y1, c):
        for x in range(x0, x1 + 1):
            self.set(x, y0, c)
            self.set(x, y1, c)
        for y in range(y0, y1 + 1):
            self.set(x0, y, c)
            self.set(x1, y, c)

    def save(self, path):
        stride = (self.w * 3 + 3) // 4 * 4
        data = bytearray()
        for y in range(self.h - 1, -1, -1):  # BMP rows run from the bottom
            row = bytearray()
            for r, g, b in self.px[y]:
                row += bytes((b, g, r))
            row += b"\0" * (stride - len(row))
            data += row
        header = struct.pack("<2sIHHI", b"BM", 54 + len(data), 0, 0, 54)
        info = struct.pack("<IiiHHIIiiII", 40, self.w, self.h, 1, 24, 0, len(data), 2835, 2835, 0, 0)
        with open(path, "wb") as f:
            f.write(header + info + data)


def report():
    """A printer with a sheet of paper coming out of it."""
    c = Canvas(32, 32)
    c.rect(9, 2, 22, 12, WHITE)        # the sheet fed in at the back
    c.frame(9, 2, 22, 12, BLACK)
    for y in (5, 7, 9):
        c.rect(11, y, 20, y, (0, 0, 128))
    c.rect(3, 12, 28, 24, (192, 192, 192))  # the body
    c.frame(3, 12, 28, 24, BLACK)
    c.rect(4, 13, 27, 14, WHITE)
    c.rect(23, 16, 25, 17, (0, 160, 0))     # its lamp
    c.rect(7, 20, 24, 21, (64, 64, 64))     # the paper slot
    c.rect(8, 22, 23, 29, WHITE)            # the printed sheet
    c.frame(8, 22, 23, 29, BLACK)
    for y in (24, 26):
        c.rect(10, y, 21, y, BLACK)
    return c


def excel():
    """The green spreadsheet symbol: a green sheet with a white X beside a grid."""
    c = Canvas(30, 30)
    green, dark = (33, 115, 70), (16, 80, 45)
    c.rect(12, 3, 27, 26, WHITE)            # the grid behind
    c.frame(12, 3, 27, 26, dark)
    for y in range(3, 27, 5):
        c.rect(12, y, 27, y, green)
    for x in (17, 22):
        c.rect(x, 3, x, 26, green)
    c.rect(2, 6, 17, 23, green)             # the green cover with its X
    c.frame(2, 6, 17, 23, dark)
    for i in range(10):
        for t in (0, 1):
            c.set(5 + i + t, 10 + i, WHITE)
            c.set(14 - i + t, 10 + i, WHITE)
    return c


def end2():
    """A black arrow pointing left inside a circle."""
    c = Canvas(32, 32)
    cx, cy = 15.5, 15.5
    for y in range(32):
        for x in range(32):
            d = math.hypot(x - cx, y - cy)
            if 12.5 <= d <= 15.0:
                c.set(x, y, BLACK)
    c.rect(12, 14, 24, 17, BLACK)           # the shaft
    for i in range(7):                      # the head
        c.rect(6 + i, 15 - i, 6 + i, 16 + i, BLACK)
    return c


if __name__ == "__main__":
    here = os.path.dirname(os.path.abspath(__file__))
    for name, draw in (("REPORT", report), ("EXCEL", excel), ("END2", end2)):
        draw().save(os.path.join(here, name + ".bmp"))
