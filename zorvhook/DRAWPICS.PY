#!/usr/bin/env python3
"""Draws the pictures of ZORVHOOK and ZORVANK as text images (.TXI).

The text images are what the resource scripts use and what is kept in git;
this script is how they were drawn. Run it from anywhere:

    python3 zorvhook/DRAWPICS.PY

and review the changed .TXI files like any other change.
"""
import math
import os

HERE = os.path.dirname(os.path.abspath(__file__))
ZORVANK = os.path.join(HERE, "..", "zorvank")

# The sixteen colours of the pictures, by the character that stands for them.
PALETTE16 = [
    ("k", "000000"), ("w", "ffffff"), ("r", "ff0000"), ("R", "800000"),
    ("g", "00ff00"), ("G", "008000"), ("b", "0000ff"), ("B", "000080"),
    ("y", "ffff00"), ("c", "00ffff"), ("t", "008080"), ("l", "c0c0c0"),
    ("d", "808080"), ("m", "ff00ff"), ("o", "808000"), ("s", "e0d8c0"),
]


class Canvas:
    """Characters in rows, top row first, as the text image keeps them."""

    def __init__(self, cx, cy, fill):
        self.cx, self.cy = cx, cy
        self.rows = [[fill] * cx for _ in range(cy)]

    def set(self, x, y, c):
        if 0 <= x < self.cx and 0 <= y < self.cy:
            self.rows[y][x] = c

    def rect(self, x0, y0, x1, y1, c):
        """Fills x0..x1, y0..y1, both ends included."""
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                self.set(x, y, c)

    def frame(self, x0, y0, x1, y1, c, width=1):
        for i in range(width):
            self.rect(x0 + i, y0 + i, x1 - i, y0 + i, c)
            self.rect(x0 + i, y1 - i, x1 - i, y1 - i, c)
            self.rect(x0 + i, y0 + i, x0 + i, y1 - i, c)
            self.rect(x1 - i, y0 + i, x1 - i, y1 - i, c)

    def disc(self, cx, cy, r, c):
        for y in range(int(cy - r) - 1, int(cy + r) + 2):
            for x in range(int(cx - r) - 1, int(cx + r) + 2):
                if (x + 0.5 - cx) ** 2 + (y + 0.5 - cy) ** 2 <= r * r:
                    self.set(x, y, c)

    def line(self, x0, y0, x1, y1, width, c):
        """A stroke of the given width between two points (pixel centres)."""
        r = width / 2.0
        for y in range(int(min(y0, y1) - r) - 1, int(max(y0, y1) + r) + 2):
            for x in range(int(min(x0, x1) - r) - 1, int(max(x0, x1) + r) + 2):
                if segment_distance(x + 0.5, y + 0.5, x0, y0, x1, y1) <= r:
                    self.set(x, y, c)

    def polyline(self, points, width, c):
        for (x0, y0), (x1, y1) in zip(points, points[1:]):
            self.line(x0, y0, x1, y1, width, c)


def segment_distance(px, py, x0, y0, x1, y1):
    dx, dy = x1 - x0, y1 - y0
    length = dx * dx + dy * dy
    t = 0.0 if length == 0 else max(0.0, min(1.0, ((px - x0) * dx + (py - y0) * dy) / length))
    return math.hypot(px - (x0 + t * dx), py - (y0 + t * dy))


def arc(cx, cy, rx, ry, a0, a1, steps=16):
    """Points of an elliptic arc, angles in degrees, 0 = right, 90 = up."""
    return [(cx + rx * math.cos(math.radians(a0 + (a1 - a0) * i / steps)),
             cy - ry * math.sin(math.radians(a0 + (a1 - a0) * i / steps))) for i in range(steps + 1)]


# A stroke font: each glyph is a list of polylines in a box 1 wide and 1 high
# (y down); lower-case letters use the lower 0.62 of the box.
X = 0.38  # top of the lower-case letters


def glyph(ch):
    if ch == "Z":
        return [[(0.05, 0.0), (0.95, 0.0), (0.05, 1.0), (0.95, 1.0)]]
    if ch == "o":
        return [arc(0.5, (X + 1) / 2, 0.42, (1 - X) / 2, 0, 360, 24)]
    if ch == "r":
        return [[(0.15, X), (0.15, 1.0)], arc(0.6, X + 0.28, 0.45, 0.28, 180, 60, 8)]
    if ch == "v":
        return [[(0.05, X), (0.5, 1.0), (0.95, X)]]
    if ch == "a":
        return [arc(0.45, (X + 1) / 2 + 0.06, 0.38, (1 - X) / 2 - 0.06, 0, 360, 24), [(0.85, X), (0.85, 1.0)]]
    if ch == "n":
        return [[(0.12, X), (0.12, 1.0)], [(0.12, X + 0.3)] + arc(0.5, X + 0.3, 0.38, 0.3, 180, 0, 10)
                + [(0.88, 1.0)]]
    if ch == "k":
        return [[(0.12, 0.0), (0.12, 1.0)], [(0.85, X), (0.12, 0.78)], [(0.4, 0.62), (0.9, 1.0)]]
    if ch == "/":
        return [[(0.85, 0.0), (0.15, 1.0)]]
    if ch == "2":
        return [arc(0.5, 0.28, 0.4, 0.26, 160, -30, 10) + [(0.08, 1.0), (0.95, 1.0)]]
    if ch == "F":
        return [[(0.9, 0.0), (0.12, 0.0), (0.12, 1.0)], [(0.12, 0.48), (0.7, 0.48)]]
    if ch == "5":
        return [[(0.85, 0.0), (0.2, 0.0), (0.15, 0.45)] + arc(0.48, 0.68, 0.4, 0.32, 130, -150, 12)]
    raise KeyError(ch)


def draw_text(canvas, text, x, y, cw, ch, gap, width, colour, slant=0.0):
    """Draws text with its box's top-left at (x, y), glyph boxes cw by ch."""
    for i, c in enumerate(text):
        gx = x + i * (cw + gap)
        for stroke in glyph(c):
            canvas.polyline([(gx + px * cw + slant * (1 - py) * ch, y + py * ch) for px, py in stroke], width, colour)


def write(path, images, colours, transparent=None, hotspot=None):
    """Writes a text image: images are (canvas, bits) pairs of one picture."""
    lines = ["# Drawn by DRAWPICS.PY."]
    for canvas, bits in images:
        lines.append("image %d %d %d" % (canvas.cx, canvas.cy, bits))
        if transparent:
            lines.append("colour %s transparent" % transparent)
        for c, rgb in colours:
            lines.append("colour %s %s" % (c, rgb))
        if hotspot:
            lines.append("hotspot %d %d" % hotspot)
        lines.append("rows")
        lines.extend("".join(row) for row in canvas.rows)
        lines.append("end")
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")


# ---- The pictures --------------------------------------------------------------


def keycap(c, x0, y0, x1, y1, top="s", side="l", edge="k"):
    """A key cap seen from above and a little in front: its top and its front edge."""
    c.rect(x0, y0, x1, y1, side)
    depth = max(1, (y1 - y0) // 5)
    inset = max(1, (x1 - x0) // 8)
    c.rect(x0 + inset, y0 + 1, x1 - inset, y1 - depth - 1, top)
    c.frame(x0, y0, x1, y1, edge)


def icon301():
    """The product's icon: a key cap with a Z, and a red spark at its corner."""
    c = Canvas(32, 32, ".")
    keycap(c, 3, 6, 28, 29, top="s", side="d")
    draw_text(c, "Z", 9, 9, 13, 13, 0, 2.6, "B")
    for a in (0, 50, 100):  # the spark: the key is hot
        r = math.radians(a)
        c.line(27, 5, 27 + 5 * math.cos(r), 5 - 5 * math.sin(r), 1.6, "r")
    c.disc(27, 5, 2.2, "y")
    return c


def bmp301():
    """The main window's picture: a keyboard whose one hot key glows, and that
    key large above it."""
    c = Canvas(163, 153, "t")
    # The keyboard.
    c.rect(6, 92, 156, 148, "d")
    c.rect(8, 94, 154, 144, "l")
    c.frame(6, 92, 156, 148, "k")
    for row in range(5):
        y = 97 + row * 9
        keys = 14 if row < 4 else 0
        for i in range(keys):
            x = 11 + i * 10 + (row % 2) * 3
            if x + 8 > 152:
                continue
            colour = "r" if (row, i) == (0, 5) else "s"
            keycap(c, x, y, x + 8, y + 7, top=colour, side="d")
    keycap(c, 40, 133, 122, 140, top="s", side="d")  # the space bar
    c.frame(61, 96, 71, 105, "y")  # the hot key's glow on the keyboard
    # A line from the hot key up to its large picture.
    c.polyline([(66, 95), (66, 82), (81, 76)], 1.5, "y")
    # The hot key, large, with rays around it.
    for a in range(0, 360, 30):
        r = math.radians(a)
        c.line(81 + 33 * math.cos(r), 42 - 30 * math.sin(r), 81 + 44 * math.cos(r), 42 - 39 * math.sin(r), 2.2, "y")
    keycap(c, 54, 14, 108, 70, top="s", side="d")
    c.frame(53, 13, 109, 71, "r")
    draw_text(c, "F", 62, 22, 15, 30, 4, 4.5, "R")
    draw_text(c, "5", 82, 22, 16, 30, 0, 4.5, "R")
    return c


def bmp401():
    """The product logo, Zorvank/2, in one colour."""
    c = Canvas(290, 112, ".")
    draw_text(c, "Zorvank/2", 12, 14, 25, 70, 5, 8.5, "#", slant=0.12)
    c.rect(12, 96, 276, 99, "#")  # a rule under the name
    return c


def bmp299():
    """The keyboard's three indicator lamps: grey panels, each with a green lamp
    framed in yellow, on teal."""
    c = Canvas(90, 26, "t")
    for i in range(3):
        x0 = 3 + i * 29
        c.rect(x0, 3, x0 + 25, 22, "l")
        c.frame(x0, 3, x0 + 25, 22, "d")
        c.rect(x0 + 8, 9, x0 + 17, 16, "y")
        c.rect(x0 + 9, 10, x0 + 16, 15, "g")
    return c


def pointer_sizes(draw):
    """A button picture in its two sizes: in the lower-left 20 x 21 pixels of a
    32 x 32 image, and in the lower-left 25 x 26 of a 40 x 40 one."""
    images = []
    for size, box in ((32, 20.0), (40, 25.0)):
        c = Canvas(size, size, ".")
        top = size - box * 21 / 20  # the picture's top row; rows run downwards

        def at(x, y):
            return x * box / 20, top + y * box / 20

        draw(c, at, box / 20)
        images.append((c, 4))
    return images


def ptr1(c, at, k):
    c.polyline([at(2, 11), at(7, 17), at(18, 3)], 3.6 * k, "G")
    c.polyline([at(2, 11), at(7, 17), at(18, 3)], 2.0 * k, "g")


def ptr2(c, at, k):
    c.disc(*at(10, 10.5), 9.5 * k, "r")
    c.line(*at(4, 16), *at(16, 5), 3.0 * k, "w")


def ptr404(c, at, k):
    c.disc(*at(10, 10.5), 9.5 * k, "b")
    c.disc(*at(10, 5), 1.8 * k, "y")
    c.line(*at(10, 9), *at(10, 16), 3.0 * k, "y")


def ptr406(c, at, k):
    x0, y0 = at(5, 1)
    x1, y1 = at(15, 10)
    c.rect(int(x0), int(y0), int(x1), int(y1), "w")  # the sheet
    c.frame(int(x0), int(y0), int(x1), int(y1), "k")
    x0, y0 = at(1, 9)
    x1, y1 = at(19, 18)
    c.rect(int(x0), int(y0), int(x1), int(y1), "l")  # the printer
    c.frame(int(x0), int(y0), int(x1), int(y1), "k")
    xs, ys = at(4, 13)
    xe, _ = at(16, 13)
    c.line(xs, ys, xe, ys, 1.2 * k, "d")  # the paper slot
    c.disc(*at(16.5, 11), 0.9 * k, "g")


def ptr409(c, at, k):
    x0, y0 = at(1, 0)
    x1, y1 = at(19, 12)
    c.rect(int(x0), int(y0), int(x1), int(y1), "w")
    c.rect(int(x0), int(y0), int(x1), int(y0 + 3 * k), "t")  # the title bar
    c.frame(int(x0), int(y0), int(x1), int(y1), "r")
    c.line(*at(10, 5), *at(10, 18), 2.0 * k, "k")  # the arrow, down out of the window
    c.polyline([at(6, 14), at(10, 19), at(14, 14)], 2.0 * k, "k")


def main():
    write(os.path.join(HERE, "ICON301.TXI"), [(icon301(), 4)], PALETTE16, transparent=".")
    write(os.path.join(HERE, "BMP301.TXI"), [(bmp301(), 4)], PALETTE16)
    write(os.path.join(HERE, "BMP401.TXI"), [(bmp401(), 1)], [(".", "ffffff"), ("#", "000000")])
    write(os.path.join(ZORVANK, "BMP299.TXI"), [(bmp299(), 4)], PALETTE16)
    for name, draw in (("PTR1", ptr1), ("PTR2", ptr2), ("PTR404", ptr404), ("PTR406", ptr406), ("PTR409", ptr409)):
        write(os.path.join(HERE, name + ".TXI"), pointer_sizes(draw), PALETTE16, transparent=".")


if __name__ == "__main__":
    main()
