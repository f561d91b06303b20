#!/usr/bin/env python3
"""Writes keyvane.ico (16 and 32 pixels) and about.bmp (48 x 48), 16 colours each.

The pictures are the ones the Qt side paints (res/ui/pictures.cpp), kept as files because the
resource compiler takes pictures only from files. Run it again after changing a picture:
    python3 res/win32/make_pictures.py
"""
import os
import struct

# The standard 16-colour palette, in its usual order.
PALETTE = [(0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0), (0, 0, 128), (128, 0, 128),
           (0, 128, 128), (192, 192, 192), (128, 128, 128), (255, 0, 0), (0, 255, 0),
           (255, 255, 0), (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255)]
BLACK, DARK_RED, OLIVE, NAVY, SILVER, GRAY, RED, YELLOW, WHITE = 0, 1, 3, 4, 7, 8, 9, 11, 15
CLEAR = None


def canvas(size, fill):
    return [[fill] * size for _ in range(size)]


def rect(pix, x, y, w, h, colour):
    for row in range(y, y + h):
        for col in range(x, x + w):
            pix[row][col] = colour


def icon32():
    p = canvas(32, CLEAR)
    rect(p, 1, 1, 30, 30, DARK_RED)
    rect(p, 1, 30, 30, 1, BLACK)
    rect(p, 30, 1, 1, 30, BLACK)
    rect(p, 5, 8, 22, 16, WHITE)  # the card
    rect(p, 5, 11, 22, 3, NAVY)
    rect(p, 8, 16, 6, 5, YELLOW)
    rect(p, 10, 17, 2, 3, OLIVE)
    rect(p, 17, 18, 7, 1, GRAY)
    rect(p, 17, 20, 5, 1, GRAY)
    return p


def icon16():
    big = icon32()
    return [[big[2 * y + 1][2 * x + 1] for x in range(16)] for y in range(16)]


def about48():
    p = canvas(48, SILVER)
    rect(p, 2, 2, 44, 30, GRAY)  # the cabinet: two rows of three doors
    for row in range(2):
        for col in range(3):
            x, y = 4 + col * 14, 4 + row * 14
            rect(p, x, y, 12, 12, DARK_RED if (col, row) == (1, 0) else WHITE)
            rect(p, x + 9, y + 5, 2, 3, BLACK)
    rect(p, 8, 36, 32, 10, BLACK)  # the adapter with a card on it
    rect(p, 36, 38, 2, 2, RED)
    rect(p, 12, 33, 22, 10, WHITE)
    rect(p, 12, 35, 22, 2, NAVY)
    rect(p, 14, 38, 4, 3, YELLOW)
    return p


def padded(row_bytes):
    return row_bytes + b"\0" * (-len(row_bytes) % 4)


def pixels4(pix):
    """Bottom-up rows of 4-bit palette indexes."""
    out = b""
    for row in reversed(pix):
        idx = [0 if c is CLEAR else c for c in row]
        out += padded(bytes((idx[i] << 4) | idx[i + 1] for i in range(0, len(idx), 2)))
    return out


def mask1(pix):
    out = b""
    for row in reversed(pix):
        bits = [1 if c is CLEAR else 0 for c in row]
        out += padded(bytes(sum(bits[i + j] << (7 - j) for j in range(8))
                            for i in range(0, len(bits), 8)))
    return out


def palette():
    return b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in PALETTE)


def info_header(width, height, image_size):
    return struct.pack("<IiiHHIIiiII", 40, width, height, 1, 4, 0, image_size, 0, 0, 16, 16)


def bmp(pix):
    data = pixels4(pix)
    header = info_header(len(pix), len(pix), len(data)) + palette()
    offset = 14 + len(header)
    return struct.pack("<2sIHHI", b"BM", offset + len(data), 0, 0, offset) + header + data


def ico(images):
    blobs = []
    for pix in images:
        data = pixels4(pix) + mask1(pix)
        blobs.append(info_header(len(pix), 2 * len(pix), len(data)) + palette() + data)
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for pix, blob in zip(images, blobs):
        out += struct.pack("<BBBBHHII", len(pix), len(pix), 16, 0, 1, 4, len(blob), offset)
        offset += len(blob)
    return out + b"".join(blobs)


here = os.path.dirname(os.path.abspath(__file__))
with open(os.path.join(here, "keyvane.ico"), "wb") as f:
    f.write(ico([icon16(), icon32()]))
with open(os.path.join(here, "about.bmp"), "wb") as f:
    f.write(bmp(about48()))
