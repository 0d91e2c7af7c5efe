#!/usr/bin/env python3
"""Writes textures/kelvaro_logo.png, the logo scene's mask: "KELVARO" in 5 x 7 block
letters, black on white, one block per black pixel. Run once; the PNG is kept in the tree.

    python3 tools/make_logo_mask.py [output.png]
"""
import struct
import sys
import zlib

GLYPHS = {
    "K": ["X...X", "X..X.", "X.X..", "XX...", "X.X..", "X..X.", "X...X"],
    "E": ["XXXXX", "X....", "X....", "XXXX.", "X....", "X....", "XXXXX"],
    "L": ["X....", "X....", "X....", "X....", "X....", "X....", "XXXXX"],
    "V": ["X...X", "X...X", "X...X", "X...X", "X...X", ".X.X.", "..X.."],
    "A": [".XXX.", "X...X", "X...X", "XXXXX", "X...X", "X...X", "X...X"],
    "R": ["XXXX.", "X...X", "X...X", "XXXX.", "X.X..", "X..X.", "X...X"],
    "O": [".XXX.", "X...X", "X...X", "X...X", "X...X", "X...X", ".XXX."],
}
WORD = "KELVARO"
MARGIN = 1
GAP = 1


def rows():
    """The picture's rows from the top, each a list of booleans (True = black)."""
    glyph_rows = len(next(iter(GLYPHS.values())))
    width = 2 * MARGIN + len(WORD) * 5 + (len(WORD) - 1) * GAP
    out = [[False] * width for _ in range(glyph_rows + 2 * MARGIN)]
    x = MARGIN
    for letter in WORD:
        for y, line in enumerate(GLYPHS[letter]):
            for dx, c in enumerate(line):
                out[MARGIN + y][x + dx] = c == "X"
        x += 5 + GAP
    return out


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def png(picture):
    height, width = len(picture), len(picture[0])
    raw = b"".join(
        b"\x00" + b"".join(b"\x00\x00\x00" if black else b"\xff\xff\xff" for black in row)
        for row in picture)
    return (b"\x89PNG\r\n\x1a\n"
            + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


if __name__ == "__main__":
    target = sys.argv[1] if len(sys.argv) > 1 else "textures/kelvaro_logo.png"
    with open(target, "wb") as f:
        f.write(png(rows()))
