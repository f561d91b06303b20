#!/usr/bin/env python3
"""Writes the desktop icons: keyvane.svg (scalable), keyvane-48.png and keyvane-256.png.

The picture is the program's own icon (res/ui/pictures.cpp): a white card with a stripe and a
chip on a dark red tile, drawn on a 32-unit grid. Run it again after changing the picture:
    python3 packaging/icons/make_icons.py
"""
import os
import struct
import zlib

# (x, y, width, height, colour) on the 32-unit grid, painted in this order.
RECTS = [
    (1, 1, 30, 30, (128, 0, 0)),
    (1, 30, 30, 1, (0, 0, 0)),
    (30, 1, 1, 30, (0, 0, 0)),
    (5, 8, 22, 16, (255, 255, 255)),  # the card
    (5, 11, 22, 3, (0, 0, 128)),
    (8, 16, 6, 5, (255, 255, 0)),
    (10, 17, 2, 3, (128, 128, 0)),
    (17, 18, 7, 1, (128, 128, 128)),
    (17, 20, 5, 1, (128, 128, 128)),
]


def svg():
    rows = ['<svg xmlns="http://www.w3.org/2000/svg" width="32" height="32" viewBox="0 0 32 32"'
            ' shape-rendering="crispEdges">']
    for x, y, w, h, (r, g, b) in RECTS:
        rows.append(f'  <rect x="{x}" y="{y}" width="{w}" height="{h}"'
                    f' fill="#{r:02x}{g:02x}{b:02x}"/>')
    rows.append("</svg>")
    return "\n".join(rows) + "\n"


def png(size):
    """Each pixel takes the colour of the grid cell its centre falls in; outside the tile
    it is transparent."""
    pixels = [[None] * size for _ in range(size)]
    for py in range(size):
        for px in range(size):
            gx, gy = (px + 0.5) * 32 / size, (py + 0.5) * 32 / size
            for x, y, w, h, colour in RECTS:
                if x <= gx < x + w and y <= gy < y + h:
                    pixels[py][px] = colour
    raw = b""
    for row in pixels:
        raw += b"\0" + b"".join(bytes(c) + b"\xff" if c else b"\0\0\0\0" for c in row)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    with open(os.path.join(here, "keyvane.svg"), "w") as f:
        f.write(svg())
    for size in (48, 256):
        with open(os.path.join(here, f"keyvane-{size}.png"), "wb") as f:
            f.write(png(size))


if __name__ == "__main__":
    main()
