#!/usr/bin/env python3
"""Writes keyvane.ico (16, 32, 48 and 256 pixels, 32-bit colour with alpha; the 256-pixel
image PNG-compressed, as Windows keeps large icons) and about.bmp (48 x 48, 16 colours), and
the installer wizard's two pictures from the icon (16 colours): wizard.bmp (164 x 314, the
welcome and finish pages) and wizard-header.bmp (150 x 57, the other pages' header).

The pictures are the ones the Qt side paints (res/ui/pictures.cpp), kept as files because the
resource compiler takes pictures only from files. Run it again after changing a picture:
    python3 res/win32/make_pictures.py
"""
import os
import struct
import zlib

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


def icon(size):
    """The card on its red tile, drawn on a 32-unit grid scaled to `size` pixels."""
    p = canvas(size, CLEAR)

    def box(x, y, w, h, colour):
        x0, y0 = x * size // 32, y * size // 32
        x1, y1 = max(x0 + 1, (x + w) * size // 32), max(y0 + 1, (y + h) * size // 32)
        rect(p, x0, y0, x1 - x0, y1 - y0, colour)

    box(1, 1, 30, 30, DARK_RED)
    box(1, 30, 30, 1, BLACK)
    box(30, 1, 1, 30, BLACK)
    box(5, 8, 22, 16, WHITE)  # the card
    box(5, 11, 22, 3, NAVY)
    box(8, 16, 6, 5, YELLOW)
    box(10, 17, 2, 3, OLIVE)
    box(17, 18, 7, 1, GRAY)
    box(17, 20, 5, 1, GRAY)
    return p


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


def placed(width, height, picture, x, y):
    """`picture` on a white field of width x height, its top left corner at x, y."""
    p = [[WHITE] * width for _ in range(height)]
    for row, line in enumerate(picture):
        for col, c in enumerate(line):
            if c is not CLEAR:
                p[y + row][x + col] = c
    return p


def wizard():
    return placed(164, 314, icon(96), 34, 60)


def wizard_header():
    return placed(150, 57, icon(48), 150 - 48 - 4, 4)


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
    header = info_header(len(pix[0]), len(pix), len(data)) + palette()
    offset = 14 + len(header)
    return struct.pack("<2sIHHI", b"BM", offset + len(data), 0, 0, offset) + header + data


def pixels32(pix):
    """Bottom-up rows of BGRA pixels; clear pixels fully transparent."""
    out = b""
    for row in reversed(pix):
        for c in row:
            if c is CLEAR:
                out += b"\0\0\0\0"
            else:
                r, g, b = PALETTE[c]
                out += struct.pack("<BBBB", b, g, r, 255)
    return out


def png(pix):
    size = len(pix)
    raw = b""
    for row in pix:
        raw += b"\0"  # no filter
        for c in row:
            raw += b"\0\0\0\0" if c is CLEAR else bytes(PALETTE[c]) + b"\xff"

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def ico(images):
    blobs = []
    for pix in images:
        size = len(pix)
        if size >= 256:
            blobs.append(png(pix))
            continue
        data = pixels32(pix) + mask1(pix)
        header = struct.pack("<IiiHHIIiiII", 40, size, 2 * size, 1, 32, 0, len(data), 0, 0, 0, 0)
        blobs.append(header + data)
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for pix, blob in zip(images, blobs):
        size = len(pix) % 256  # 0 stands for 256
        out += struct.pack("<BBBBHHII", size, size, 0, 0, 1, 32, len(blob), offset)
        offset += len(blob)
    return out + b"".join(blobs)


here = os.path.dirname(os.path.abspath(__file__))
with open(os.path.join(here, "keyvane.ico"), "wb") as f:
    f.write(ico([icon(16), icon(32), icon(48), icon(256)]))
with open(os.path.join(here, "about.bmp"), "wb") as f:
    f.write(bmp(about48()))
with open(os.path.join(here, "wizard.bmp"), "wb") as f:
    f.write(bmp(wizard()))
with open(os.path.join(here, "wizard-header.bmp"), "wb") as f:
    f.write(bmp(wizard_header()))
