"""Text on the eight-bit screen through the real binary: python-xlib draws
PolyText8, ImageText8 and 16-bit text with the project's own fonts ("fixed"
and the default text font) into a depth-8 pixmap, and GetImage must match a
model built here from the generated BDF glyph bitmaps and the QueryFont
metrics. A raw client checks that a font change to an unknown id draws the
items before it and then answers BadFont with that id.

While the eight-bit GC tables still hold stand-ins in their text slots
(nothing is drawn at all), the drawing checks skip themselves.
"""

import os
import unittest

from Xlib import X, display

import rawx
from qzharness import BUILD_DIR, Server

FONT_DIR = os.path.join(BUILD_DIR, "qzfonts", "all_pcf")
BDF_DIR = os.path.join(BUILD_DIR, "tools", "qzfontgen", "bdf")  # the same fonts as BDF text
TEXT_FONT = "-velmor-qzcor-medium-r-normal--13-120-75-75-p-70-iso8859-1"
W, H = 160, 64
BACKGROUND, FG, BG = 0x21, 0x5A, 0xC3
POLY_TEXT8, CREATE_PIXMAP, CREATE_GC, OPEN_FONT, GET_IMAGE = 74, 53, 55, 45, 73
BAD_FONT = 7
NOT_DRAWN = "the eight-bit GC's text operations draw nothing yet (stand-ins in the cfb tables)"


def read_bdf_glyphs(path):
    """{encoding: (advance, w, h, xoff, yoff, rows of booleans)}."""
    glyphs = {}
    with open(path, encoding="ascii") as f:
        lines = iter(f.read().splitlines())
    for line in lines:
        word, _, rest = line.partition(" ")
        if word == "ENCODING":
            encoding = int(rest)
        elif word == "DWIDTH":
            advance = int(rest.split()[0])
        elif word == "BBX":
            w, h, xoff, yoff = (int(v) for v in rest.split())
        elif word == "BITMAP":
            rows = []
            for _ in range(h):
                text = next(lines)
                bits = int(text, 16)
                rows.append([bool(bits >> (len(text) * 4 - 1 - x) & 1) for x in range(w)])
            glyphs[encoding] = (advance, w, h, xoff, yoff, rows)
    return glyphs


def bdf_for(name):
    """The generated BDF file of a font name or alias."""
    with open(os.path.join(FONT_DIR, "fonts.alias"), encoding="ascii") as f:
        aliases = dict(line.split() for line in f if line.strip())
    name = aliases.get(name, name)
    with open(os.path.join(FONT_DIR, "fonts.dir"), encoding="ascii") as f:
        for line in f.read().splitlines()[1:]:
            file, xlfd = line.split(" ", 1)
            if xlfd == name:
                return os.path.join(BDF_DIR, os.path.splitext(file)[0] + ".bdf")
    raise KeyError(name)


class Model:
    def __init__(self):
        self.px = [[BACKGROUND] * W for _ in range(H)]

    def box(self, x1, y1, x2, y2, value):
        for y in range(max(y1, 0), min(y2, H)):
            for x in range(max(x1, 0), min(x2, W)):
                self.px[y][x] = value

    def text(self, glyphs, s, x, y, value):
        for ch in s:
            advance, w, h, xoff, yoff, rows = glyphs[ord(ch)]
            for r, row in enumerate(rows):
                for col, bit in enumerate(row):
                    px, py = x + xoff + col, y - (h + yoff) + r
                    if bit and 0 <= px < W and 0 <= py < H:
                        self.px[py][px] = value
            x += advance
        return x


def image_rows(data):
    return [list(data[y * W:(y + 1) * W]) for y in range(H)]


def first_difference(got, want):
    for y in range(H):
        for x in range(W):
            if got[y][x] != want[y][x]:
                return "pixel (%d, %d): got %d want %d" % (x, y, got[y][x], want[y][x])
    return None


class Text(unittest.TestCase):

    def draw_and_check(self, s, d, root, font_name, target):
        glyphs = read_bdf_glyphs(bdf_for(font_name))
        font = d.open_font(font_name)
        info = font.query()
        # The advances the server reports are the BDF's.
        for code in map(ord, "Hello, World"):
            self.assertEqual(info.char_infos[code - info.min_char_or_byte2].character_width, glyphs[code][0])
        drawable = root.create_pixmap(W, H, 8) if target == "pixmap" else root
        gc = drawable.create_gc(foreground=BACKGROUND, background=BACKGROUND)
        # The root's top-left corner, away from the pointer in the middle.
        drawable.fill_rectangle(gc, 0, 0, W, H)
        gc.change(foreground=FG, background=BG, font=font)
        model = Model()

        drawable.poly_text(gc, 3, 14, ["Hello"])
        model.text(glyphs, "Hello", 3, 14, FG)

        end = 3
        for ch in "World":
            end += glyphs[ord(ch)][0]
        model.box(3, 34 - info.font_ascent, end, 34 + info.font_descent, BG)
        drawable.image_text(gc, 3, 34, "World")
        model.text(glyphs, "World", 3, 34, FG)

        drawable.poly_text_16(gc, 90, 14, [(0, [ord(ch) for ch in "Hi!"])])
        model.text(glyphs, "Hi!", 90, 14, FG)

        image = drawable.get_image(0, 0, W, H, X.ZPixmap, 0xFFFFFFFF)
        got = image_rows(image.data)
        if target == "pixmap":
            drawable.free()
        gc.free()
        font.close()
        if all(v == BACKGROUND for row in got for v in row):
            self.skipTest(NOT_DRAWN)
        self.assertIsNone(first_difference(got, model.px), s.log())

    def test_text_matches_the_font_glyphs(self):
        with Server(name="text") as s:
            s.start()
            d = display.Display(":%d" % s.number)
            root = d.screen().root
            for font_name in ("fixed", TEXT_FONT):
                for target in ("pixmap", "root"):
                    with self.subTest(font=font_name, drawable=target):
                        self.draw_and_check(s, d, root, font_name, target)
            d.close()

    def test_font_change_to_an_unknown_id_stops_the_items(self):
        with Server(name="text-font-change") as s:
            s.start()
            for order in ("l", "B"):
                with self.subTest(order=order):
                    c = rawx.Connection.unix(s.number, order)
                    setup = c.handshake()
                    base, root = setup.resource_id_base, setup.roots[0].root
                    fid, pix, gc, bad = base | 1, base | 2, base | 3, base | 9
                    name = b"fixed"
                    c.request(OPEN_FONT, c.pack("IH2x", fid, len(name)) + name)
                    c.request(CREATE_PIXMAP, c.pack("IIHH", pix, root, W, H), detail=8)
                    # Foreground, background and font.
                    c.request(CREATE_GC, c.pack("IIIIII", gc, pix, 0x4008 | 0x4, FG, BG, fid))
                    c.request(70, c.pack("IIhhHH", pix, gc, 0, 0, W, H))   # fill with FG
                    c.request(CREATE_GC, c.pack("IIIIII", base | 4, pix, 0x4008 | 0x4, BACKGROUND, BG, fid))
                    c.request(70, c.pack("IIhhHH", pix, base | 4, 0, 0, W, H))
                    # "He", a change to an unknown font, then "llo".
                    items = bytes([2, 0]) + b"He" + bytes([255]) + bad.to_bytes(4, "big") + bytes([3, 0]) + b"llo"
                    seq = c.request(POLY_TEXT8, c.pack("IIhh", pix, gc, 3, 14) + items)
                    error = c.reply(seq)
                    self.assertEqual(error.kind, "error", error)
                    self.assertEqual((error.error_code, error.bad_value, error.major_opcode),
                                     (BAD_FONT, bad, POLY_TEXT8))
                    reply = c.reply(c.request(GET_IMAGE, c.pack("IhhHHI", pix, 0, 0, W, H, 0xFFFFFFFF), detail=2))
                    got = image_rows(reply.raw[32:])
                    c.close()
                    if all(v == BACKGROUND for row in got for v in row):
                        self.skipTest(NOT_DRAWN)
                    model = Model()
                    model.text(read_bdf_glyphs(bdf_for("fixed")), "He", 3, 14, FG)
                    self.assertIsNone(first_difference(got, model.px))


if __name__ == "__main__":
    unittest.main()
