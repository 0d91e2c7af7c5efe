#!/usr/bin/env python3
"""Writes the configuration dialog's pictures into src/config/resources/:

  logo.png      392 x 95, transparent ground: the title in blocky pixel letters and a torch
  gradient.png  1 x 64 grey ramp that shades the grass and dirt strip of the background
  close.png     23 x 35, transparent ground: the preview window's close cross

Run once; the PNG files are kept in the tree and compiled in as Qt resources.

    python3 tools/make_config_pictures.py [output folder]
"""
import os
import struct
import sys
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_logo_mask  # noqa: E402  (its letters and PNG chunks)

# The logo mask's 5 x 7 letters and the ones this title needs besides.
GLYPHS = dict(make_logo_mask.GLYPHS, **{
    "C": [".XXXX", "X....", "X....", "X....", "X....", "X....", ".XXXX"],
    "I": ["XXXXX", "..X..", "..X..", "..X..", "..X..", "..X..", "XXXXX"],
    "N": ["X...X", "XX..X", "X.X.X", "X..XX", "X...X", "X...X", "X...X"],
    "Q": [".XXX.", "X...X", "X...X", "X...X", "X.X.X", "X..X.", ".XX.X"],
    "S": [".XXXX", "X....", "X....", ".XXX.", "....X", "....X", "XXXX."],
    "U": ["X...X", "X...X", "X...X", "X...X", "X...X", "X...X", ".XXX."],
})

CLEAR = (0, 0, 0, 0)


def canvas(width, height, fill=CLEAR):
    return [[fill] * width for _ in range(height)]


def put(picture, x, y, colour):
    if 0 <= y < len(picture) and 0 <= x < len(picture[0]):
        picture[y][x] = colour


def word_mask(word):
    """Cells of the word in 5 x 7 letters with one empty column between letters."""
    cells = set()
    for i, letter in enumerate(word):
        for y, line in enumerate(GLYPHS[letter]):
            for dx, c in enumerate(line):
                if c == "X":
                    cells.add((i * 6 + dx, y))
    return cells, len(word) * 6 - 1


def draw_word(picture, word, left, top, scale, light, dark):
    """Blocky letters: each cell a square of `scale` pixels, lit on its top-left edge and
    shaded on its bottom-right one, with a black outline and a drop shadow."""
    cells, _ = word_mask(word)
    covered = set()
    for cx, cy in cells:
        for py in range(scale):
            for px in range(scale):
                covered.add((left + cx * scale + px, top + cy * scale + py))
    shadow = (0, 0, 0, 150)
    for x, y in covered:
        for d in range(1, max(2, scale // 2) + 1):
            if (x - d, y - d) not in covered:
                put(picture, x + d, y + d, shadow)
    for x, y in covered:
        for nx in (-1, 0, 1):
            for ny in (-1, 0, 1):
                if (x + nx, y + ny) not in covered:
                    put(picture, x + nx, y + ny, (20, 20, 20, 255))
    for cx, cy in cells:
        for py in range(scale):
            for px in range(scale):
                edge = px == 0 or py == 0
                rim = px == scale - 1 or py == scale - 1
                # A faint vertical fall-off over each letter row keeps the stone look.
                k = 1.0 - 0.25 * (cy * scale + py) / (7 * scale)
                base = light if edge else (dark if rim else tuple(
                    (a + b) // 2 for a, b in zip(light, dark)))
                colour = tuple(int(c * k) for c in base) + (255,)
                put(picture, left + cx * scale + px, top + cy * scale + py, colour)


def draw_torch(picture, left, top, scale=3):
    """A small torch of the game: a wooden stick with a glowing head, in pixels of
    `scale` x `scale`, with a black outline and a soft glow."""
    torch = [".yy.", "yWWy", "oWWo", ".rr."] + [".bd."] * 10
    colours = {"y": (255, 216, 0), "W": (255, 255, 220), "o": (255, 150, 20),
               "r": (210, 70, 10), "b": (137, 103, 58), "d": (92, 68, 38)}
    cells = {(x, y): colours[c] for y, line in enumerate(torch) for x, c in enumerate(line)
             if c in colours}
    centre_x, centre_y = left + 2 * scale, top + 2 * scale
    radius2 = (5 * scale) ** 2
    for y in range(max(0, centre_y - 5 * scale), centre_y + 5 * scale):
        for x in range(max(0, centre_x - 5 * scale), centre_x + 5 * scale):
            d2 = (x - centre_x) ** 2 + (y - centre_y) ** 2
            if d2 < radius2:
                put(picture, x, y, (255, 200, 60, int(110 * (1 - d2 / radius2))))
    for (cx, cy) in cells:
        for nx in (-1, 0, 1):
            for ny in (-1, 0, 1):
                if (cx + nx, cy + ny) not in cells:
                    for py in range(scale):
                        for px in range(scale):
                            put(picture, left + (cx + nx) * scale + px, top + (cy + ny) * scale + py,
                                (20, 20, 20, 255))
    for (cx, cy), colour in cells.items():
        for py in range(scale):
            for px in range(scale):
                put(picture, left + cx * scale + px, top + cy * scale + py, colour + (255,))


def logo():
    picture = canvas(392, 95)
    _, big_cells = word_mask("QUILLON")
    scale = 6
    left = 392 - 8 - big_cells * scale
    draw_word(picture, "QUILLON", left, 8, scale, (190, 190, 190), (110, 110, 110))
    _, small_cells = word_mask("SCREENSAVER")
    small = 3
    draw_word(picture, "SCREENSAVER", left + (big_cells * scale - small_cells * small) // 2,
              62, small, (255, 214, 92), (196, 128, 30))
    draw_torch(picture, left - 24, 24)
    return picture


def pchip(xs, ys, x):
    """Monotone cubic through the given points (Fritsch-Carlson)."""
    n = len(xs)
    h = [xs[i + 1] - xs[i] for i in range(n - 1)]
    d = [(ys[i + 1] - ys[i]) / h[i] for i in range(n - 1)]
    m = [d[0]] + [0.0] * (n - 2) + [d[-1]]
    for i in range(1, n - 1):
        if d[i - 1] * d[i] > 0:
            w1, w2 = 2 * h[i] + h[i - 1], h[i] + 2 * h[i - 1]
            m[i] = (w1 + w2) / (w1 / d[i - 1] + w2 / d[i])
    for i in range(n - 1):
        if xs[i] <= x <= xs[i + 1]:
            t = (x - xs[i]) / h[i]
            h00, h10 = 2 * t ** 3 - 3 * t ** 2 + 1, t ** 3 - 2 * t ** 2 + t
            h01, h11 = -2 * t ** 3 + 3 * t ** 2, t ** 3 - t ** 2
            return h00 * ys[i] + h10 * h[i] * m[i] + h01 * ys[i + 1] + h11 * h[i] * m[i + 1]
    raise ValueError(x)


def gradient():
    # White to row 13, then down to (97, 97, 97) in row 63; green and blue run one step
    # below red on the way, as the shading of the background wants.
    xs, ys = [13, 17, 32, 46, 63], [255.0, 232.0, 192.0, 146.0, 97.0]
    picture = canvas(1, 64)
    for y in range(64):
        if y <= 13:
            grey = (255, 255, 255)
        else:
            red = int(round(pchip(xs, ys, y)))
            other = red if y == 63 else red - 1
            grey = (red, other, other)
        picture[y][0] = grey + (255,)
    return picture


def close_cross():
    picture = canvas(23, 35)
    cx, cy = 11, 17
    white = set()
    for i in range(-6, 7):
        for t in (-1, 0, 1):
            white.add((cx + i + t, cy + i))
            white.add((cx + i + t, cy - i))
    for x, y in white:
        for nx in (-1, 0, 1):
            for ny in (-1, 0, 1):
                if (x + nx, y + ny) not in white:
                    put(picture, x + nx, y + ny, (0, 0, 0, 255))
    for x, y in white:
        put(picture, x, y, (255, 255, 255, 255))
    return picture


chunk = make_logo_mask.chunk


def png(picture, alpha=True):
    height, width = len(picture), len(picture[0])
    raw = b"".join(
        b"\x00" + b"".join(bytes(p if alpha else p[:3]) for p in row) for row in picture)
    colour_type = 6 if alpha else 2
    return (b"\x89PNG\r\n\x1a\n"
            + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, colour_type, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..", "src", "config", "resources")
    os.makedirs(folder, exist_ok=True)
    for name, picture, alpha in (("logo.png", logo(), True), ("gradient.png", gradient(), False),
                                 ("close.png", close_cross(), True)):
        with open(os.path.join(folder, name), "wb") as f:
            f.write(png(picture, alpha))


if __name__ == "__main__":
    main()
