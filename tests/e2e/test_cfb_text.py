"""Eight-bit text through the real binary with fonts this test writes: BDF
files with a fonts.dir in a temporary directory, added with SetFontPath.
Terminal fonts of cells 4, 5, 8, 9 and 32 pixels, a proportional font with
negative left bearings and a font wider than 32 pixels are drawn with
ImageText8 and PolyText8 at every word offset into a depth-8 pixmap, and
GetImage must match a model made from the BDF bitmaps written here.
"""

import os
import random
import tempfile
import unittest

from Xlib import X, display, error

from qzharness import Server

W, H = 400, 48
BACKGROUND, FG, BG = 0x21, 0x5A, 0xC3


def make_font(name, glyphs, ascent, descent):
    """BDF text of glyphs {code: (advance, w, h, xoff, yoff, rows)}."""
    lines = ["STARTFONT 2.1", "FONT %s" % name, "SIZE 10 75 75",
             "FONTBOUNDINGBOX 40 %d 0 %d" % (ascent + descent, -descent),
             "STARTPROPERTIES 2", "FONT_ASCENT %d" % ascent, "FONT_DESCENT %d" % descent,
             "ENDPROPERTIES", "CHARS %d" % len(glyphs)]
    for code, (advance, w, h, xoff, yoff, rows) in sorted(glyphs.items()):
        lines += ["STARTCHAR c%d" % code, "ENCODING %d" % code, "SWIDTH 500 0",
                  "DWIDTH %d 0" % advance, "BBX %d %d %d %d" % (w, h, xoff, yoff), "BITMAP"]
        nbytes = (w + 7) // 8
        for row in rows:
            v = 0
            for i, bit in enumerate(row):
                if bit:
                    v |= 1 << (nbytes * 8 - 1 - i)
            lines.append("%0*X" % (nbytes * 2, v))
        lines.append("ENDCHAR")
    lines.append("ENDFONT")
    return "\n".join(lines) + "\n"


def random_glyphs(rng, codes, advance, w, h, xoff, yoff):
    return {c: (advance, w, h, xoff, yoff, [[rng.random() < 0.4 for _ in range(w)] for _ in range(h)])
            for c in codes}


class Model:
    def __init__(self):
        self.px = [[BACKGROUND] * W for _ in range(H)]

    def box(self, x1, y1, x2, y2, value):
        for y in range(max(y1, 0), min(y2, H)):
            for x in range(max(x1, 0), min(x2, W)):
                self.px[y][x] = value

    def text(self, glyphs, s, x, y, op):
        for ch in s:
            advance, w, h, xoff, yoff, rows = glyphs[ch]
            for r, row in enumerate(rows):
                for col, bit in enumerate(row):
                    px, py = x + xoff + col, y - (h + yoff) + r
                    if bit and 0 <= px < W and 0 <= py < H:
                        self.px[py][px] = op(self.px[py][px])
            x += advance


class CfbText(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        rng = random.Random(7114)
        cls.dir = tempfile.TemporaryDirectory()
        cls.fonts = {}
        codes = list(range(ord("a"), ord("a") + 8))
        specs = [("cell%d" % c, random_glyphs(rng, codes, c, c, 12, 0, -3), 9, 3) for c in (4, 5, 8, 9, 32)]
        prop = {}
        for c in codes:
            xoff = rng.randrange(-3, 2)
            w = rng.randrange(1, 14)
            prop[c] = (rng.randrange(2, 12), w, rng.randrange(1, 11), xoff, rng.randrange(-3, 1), None)
            prop[c] = prop[c][:5] + ([[rng.random() < 0.4 for _ in range(w)] for _ in range(prop[c][2])],)
        specs.append(("prop", prop, 9, 3))
        specs.append(("wide", random_glyphs(rng, codes, 41, 40, 10, 0, -2), 8, 2))
        entries = []
        for name, glyphs, ascent, descent in specs:
            xlfd = "-qztest-%s-medium-r-normal--10-100-75-75-c-80-iso8859-1" % name
            with open(os.path.join(cls.dir.name, name + ".bdf"), "w", encoding="ascii") as f:
                f.write(make_font(xlfd, glyphs, ascent, descent))
            entries.append("%s.bdf %s" % (name, xlfd))
            cls.fonts[name] = (xlfd, {chr(c): g for c, g in glyphs.items()}, ascent, descent)
        with open(os.path.join(cls.dir.name, "fonts.dir"), "w", encoding="ascii") as f:
            f.write("%d\n%s\n" % (len(entries), "\n".join(entries)))

    @classmethod
    def tearDownClass(cls):
        cls.dir.cleanup()

    def connect(self, s):
        d = display.Display(":%d" % s.number)
        try:
            d.set_font_path(d.get_font_path() + [self.dir.name])
            d.sync()
        except error.XError as e:
            d.close()
            self.skipTest("the font library does not take BDF files: %s" % e)
        return d

    def image(self, pixmap):
        data = pixmap.get_image(0, 0, W, H, X.ZPixmap, 0xFFFFFFFF).data
        return [list(data[y * W:(y + 1) * W]) for y in range(H)]

    def check(self, got, want, what):
        for y in range(H):
            for x in range(W):
                if got[y][x] != want[y][x]:
                    self.fail("%s: pixel (%d, %d): got %d want %d" % (what, x, y, got[y][x], want[y][x]))

    def test_text_matches_the_bdf_glyphs(self):
        with Server(name="cfb-text") as s:
            s.start()
            d = self.connect(s)
            root = d.screen().root
            pixmap = root.create_pixmap(W, H, 8)
            gc = pixmap.create_gc(foreground=BACKGROUND, background=BACKGROUND)
            for name in ("cell4", "cell5", "cell8", "cell9", "cell32", "prop", "wide"):
                xlfd, glyphs, ascent, descent = self.fonts[name]
                font = d.open_font(xlfd)
                for kind in ("image", "poly", "poly xor"):
                    for count in (1, 4, 5, 9):
                        with self.subTest(font=name, kind=kind, count=count):
                            s_text = "".join(chr(ord("a") + (i * 3) % 8) for i in range(count))
                            model = Model()
                            gc.change(function=X.GXcopy, foreground=BACKGROUND, background=BACKGROUND)
                            pixmap.fill_rectangle(gc, 0, 0, W, H)
                            for off in range(4):
                                x, y = 8 + off * (W // 4) + off, 14 + 10 * off
                                if kind == "image":
                                    gc.change(function=X.GXxor, foreground=FG, background=BG, font=font)
                                    pixmap.image_text(gc, x, y, s_text)
                                    width = sum(glyphs[ch][0] for ch in s_text)
                                    model.box(x, y - ascent, x + width, y + descent, BG)
                                    model.text(glyphs, s_text, x, y, lambda v: FG)
                                elif kind == "poly":
                                    gc.change(function=X.GXcopy, foreground=FG, font=font)
                                    pixmap.poly_text(gc, x, y, [s_text])
                                    model.text(glyphs, s_text, x, y, lambda v: FG)
                                else:
                                    gc.change(function=X.GXxor, foreground=FG, font=font)
                                    pixmap.poly_text(gc, x, y, [s_text])
                                    model.text(glyphs, s_text, x, y, lambda v: v ^ FG)
                            self.check(self.image(pixmap), model.px, s.log())
                font.close()
            d.close()

    def test_tiled_text_equals_solid_text(self):
        with Server(name="cfb-text-tile") as s:
            s.start()
            d = self.connect(s)
            root = d.screen().root
            tile = root.create_pixmap(1, 1, 8)
            tgc = tile.create_gc(foreground=FG)
            tile.fill_rectangle(tgc, 0, 0, 1, 1)
            pixmap = root.create_pixmap(W, H, 8)
            for name in ("prop", "wide", "cell9"):
                with self.subTest(font=name):
                    font = d.open_font(self.fonts[name][0])
                    images = []
                    for style in (X.FillSolid, X.FillTiled):
                        gc = pixmap.create_gc(foreground=BACKGROUND)
                        pixmap.fill_rectangle(gc, 0, 0, W, H)
                        gc.change(foreground=FG, font=font, fill_style=style, tile=tile)
                        for off in range(4):
                            pixmap.poly_text(gc, 5 + off * 97 + off, 16 + 8 * off, ["abcdefgh"])
                        images.append(self.image(pixmap))
                        gc.free()
                    self.check(images[1], images[0], "tiled against solid")
                    font.close()
            d.close()


if __name__ == "__main__":
    unittest.main()
