"""Depth-1 drawing as python-xlib clients see it: zero-width solid and
dashed lines, segments, rectangles, polygons, points, filled arcs,
CopyArea and PutImage on a depth-1 pixmap, read back with GetImage
(XYPixmap) and judged against a per-bit model kept by the test; a stipple
and a clip mask drawn at depth 1 and used on a depth-8 pixmap; and
QueryBestSize on the real screen. The lines are chosen so that no pixel
depends on how a line breaks a tie (odd major lengths with coprime
steps); the filled arc's model follows the protocol's rule for centres
that lie exactly on its edge."""

import unittest

from qzharness import ServerWithKeeper

W, H = 64, 40


class Bits:
    """w x h bits, one int each."""

    def __init__(self, w, h):
        self.w, self.h = w, h
        self.px = [[0] * w for _ in range(h)]

    def set(self, x, y, v=1):
        if 0 <= x < self.w and 0 <= y < self.h:
            self.px[y][x] = v

    def first_difference(self, other):
        for y in range(self.h):
            for x in range(self.w):
                if self.px[y][x] != other.px[y][x]:
                    return "pixel (%d, %d): got %d want %d" % (x, y, self.px[y][x], other.px[y][x])
        return "equal"


def line_points(x0, y0, x1, y1):
    """The pixels of a zero-width line without ties: along the major axis,
    the minor coordinate rounded (never exactly half by the choice of
    lengths)."""
    dx, dy = x1 - x0, y1 - y0
    n = max(abs(dx), abs(dy))
    pts = []
    for i in range(n + 1):
        if abs(dx) >= abs(dy):
            x = x0 + (i if dx >= 0 else -i)
            y = y0 + round(dy * i / n) if n else y0
        else:
            y = y0 + (i if dy >= 0 else -i)
            x = x0 + round(dx * i / n) if n else x0
        pts.append((x, y))
    return pts


class MfbDraw(ServerWithKeeper):

    server_name = "mfb_draw"
    keeper_attribute = "d"

    @classmethod
    def open_keeper(cls):
        from Xlib import X, display, error
        cls.X, cls.error = X, error
        try:
            cls.d = display.Display(":%d" % cls.server.number)
            cls.screen = cls.d.screen()
            cls.root = cls.screen.root
            probe = cls.root.create_pixmap(8, 8, 1)
            gc = probe.create_gc(foreground=1)
            probe.fill_rectangle(gc, 0, 0, 8, 8)
            probe.get_image(0, 0, 8, 8, X.XYPixmap, 1)
            gc.free()
            probe.free()
        except Exception as e:   # the drawing requests are not served
            raise unittest.SkipTest("needs [gc-draw] serving depth-1 pixmaps: %r" % (e,))
        return cls.d

    # -- helpers ---------------------------------------------------------------

    def bitmap(self):
        p = self.root.create_pixmap(W, H, 1)
        clear = p.create_gc(foreground=0)
        p.fill_rectangle(clear, 0, 0, W, H)
        clear.free()
        return p

    def read(self, drawable, w=W, h=H):
        data = drawable.get_image(0, 0, w, h, self.X.XYPixmap, 1).data
        info = self.d.display.info
        pad = info.bitmap_format_scanline_pad
        row = (w + pad - 1) // pad * pad // 8
        self.assertEqual(len(data), row * h)
        lsb = info.bitmap_format_bit_order == self.X.LSBFirst
        out = Bits(w, h)
        for y in range(h):
            for x in range(w):
                byte = data[y * row + x // 8]
                bit = (byte >> (x % 8)) & 1 if lsb else (byte >> (7 - x % 8)) & 1
                out.px[y][x] = bit
        return out

    def assertBits(self, got, want):
        self.assertEqual(got.px, want.px, got.first_difference(want))

    # -- tests -----------------------------------------------------------------

    def test_solid_lines_segments_rectangles_and_points(self):
        p = self.bitmap()
        gc = p.create_gc(foreground=1, line_width=0)
        want = Bits(W, H)
        poly = [(2, 3), (33, 10), (36, 37), (50, 4)]     # steps (31, 7), (3, 27), (14, -33)
        p.poly_line(gc, self.X.CoordModeOrigin, poly)
        for a, b in zip(poly, poly[1:]):
            for x, y in line_points(*a, *b):
                want.set(x, y)
        segs = [(40, 20, 63, 25), (60, 0, 55, 39)]          # (23, 5), (-5, 39)
        p.poly_segment(gc, segs)
        for s in segs:
            for x, y in line_points(*s):
                want.set(x, y)
        p.poly_rectangle(gc, [(5, 20, 10, 6)])
        for x in range(5, 16):
            want.set(x, 20)
            want.set(x, 26)
        for y in range(20, 27):
            want.set(5, y)
            want.set(15, y)
        pts = [(0, 0), (63, 39), (20, 30)]
        p.poly_point(gc, self.X.CoordModeOrigin, pts)
        for x, y in pts:
            want.set(x, y)
        self.assertBits(self.read(p), want)
        # GXxor with foreground 1 takes everything back off.
        gc.change(function=self.X.GXxor)
        p.poly_point(gc, self.X.CoordModeOrigin, pts)
        for x, y in pts:
            want.set(x, y, 0)
        self.assertBits(self.read(p), want)
        gc.free()
        p.free()

    def test_dashed_lines_and_segments(self):
        p = self.bitmap()
        gc = p.create_gc(foreground=1, line_width=0, line_style=self.X.LineOnOffDash, dashes=4)
        gc.set_dashes(0, [4, 2])
        want = Bits(W, H)
        p.line(gc, 1, 2, 60, 15)                         # (59, 13)
        for i, (x, y) in enumerate(line_points(1, 2, 60, 15)):
            if i % 6 < 4:
                want.set(x, y)
        segs = [(3, 20, 40, 31), (50, 38, 41, 19)]      # (37, 11), (-9, -19)
        p.poly_segment(gc, segs)
        for s in segs:      # the pattern starts again on each segment
            for i, (x, y) in enumerate(line_points(*s)):
                if i % 6 < 4:
                    want.set(x, y)
        self.assertBits(self.read(p), want)
        gc.free()
        p.free()

    def test_fills_and_polygon(self):
        p = self.bitmap()
        gc = p.create_gc(foreground=1)
        want = Bits(W, H)
        p.fill_rectangle(gc, 40, 2, 9, 5)
        for y in range(2, 7):
            for x in range(40, 49):
                want.set(x, y)
        # The triangle fills row k from ceil(k / 2) to 9 - floor(k / 2).
        p.fill_poly(gc, self.X.Convex, self.X.CoordModeOrigin, [(0, 0), (10, 0), (5, 10)])
        for k in range(10):
            for x in range((k + 1) // 2, 9 - k // 2 + 1):
                want.set(x, k)
        self.assertBits(self.read(p), want)
        gc.free()
        p.free()

    def test_filled_arc(self):
        p = self.bitmap()
        gc = p.create_gc(foreground=1)
        want = Bits(W, H)
        # Pixel centres sit on integer coordinates, so the circle of the
        # 10 x 10 box at (20, 20) is centred on pixel (25, 25) with radius 5.
        # A pixel is lit when its centre lies inside; a centre on the curve
        # counts when the inside is to its right, and at the top point (the
        # curve is horizontal there) when the inside is below. The circle
        # thus has one pixel in its top row, six in its bottom row (y = 29)
        # and none at y = 30 or x = 30.
        p.fill_arc(gc, 20, 20, 10, 10, 0, 360 * 64)
        for y in range(18, 33):
            for x in range(18, 33):
                d = (x - 25) ** 2 + (y - 25) ** 2
                if d < 25 or (d == 25 and (x < 25 or (x == 25 and y < 25))):
                    want.set(x, y)
        self.assertBits(self.read(p), want)
        gc.free()
        p.free()

    def test_put_image_and_copy_area(self):
        p = self.bitmap()
        gc = p.create_gc(foreground=1, background=0, graphics_exposures=False)
        want = Bits(W, H)
        # A 16 x 4 bitmap in the server's own bit order.
        info = self.d.display.info
        lsb = info.bitmap_format_bit_order == self.X.LSBFirst
        rows = [0x0F0F, 0x3333, 0x5555, 0xFF00]
        data = b""
        for r in rows:
            bits = [(r >> i) & 1 for i in range(16)]
            row = bytearray(4)
            for i, b in enumerate(bits):
                if b:
                    row[i // 8] |= (1 << (i % 8)) if lsb else (0x80 >> (i % 8))
            data += bytes(row)
        p.put_image(gc, 3, 5, 16, 4, self.X.XYBitmap, 1, 0, data)
        for y, r in enumerate(rows):
            for i in range(16):
                want.set(3 + i, 5 + y, (r >> i) & 1)
        p.copy_area(gc, p, 3, 5, 16, 4, 30, 20)
        for y, r in enumerate(rows):
            for i in range(16):
                want.set(30 + i, 20 + y, (r >> i) & 1)
        self.assertBits(self.read(p), want)
        gc.free()
        p.free()

    def test_stipple_and_clip_mask_on_a_deep_pixmap(self):
        X = self.X
        stipple = self.root.create_pixmap(8, 8, 1)
        sgc = stipple.create_gc(foreground=0)
        stipple.fill_rectangle(sgc, 0, 0, 8, 8)
        sgc.change(foreground=1)
        stipple.fill_rectangle(sgc, 0, 0, 4, 8)          # left half of each 8 columns
        mask = self.bitmap()
        mask.fill_rectangle(sgc, 0, 0, 20, 10)           # the clip: 20 x 10 at the origin
        deep = self.root.create_pixmap(32, 16, 8)
        dgc = deep.create_gc(foreground=0)
        deep.fill_rectangle(dgc, 0, 0, 32, 16)
        dgc.change(foreground=0x5A, fill_style=X.FillStippled, stipple=stipple, clip_mask=mask)
        deep.fill_rectangle(dgc, 0, 0, 32, 16)
        data = deep.get_image(0, 0, 32, 16, X.ZPixmap, 0xFF).data
        for y in range(16):
            for x in range(32):
                expect = 0x5A if (x < 20 and y < 10 and x % 8 < 4) else 0
                self.assertEqual(data[y * 32 + x], expect, "pixel (%d, %d)" % (x, y))
        for r in (dgc, sgc):
            r.free()
        for r in (deep, mask, stipple):
            r.free()

    def test_query_best_size(self):
        X = self.X
        cases = [(X.TileShape, 17, 5, 32, 5), (X.StippleShape, 16, 3, 16, 3), (X.TileShape, 1, 1, 1, 1),
                 (X.CursorShape, 5000, 5000, self.screen.width_in_pixels, self.screen.height_in_pixels),
                 (X.TileShape, 40000, 2, 40000, 2)]
        for cls, w, h, bw, bh in cases:
            with self.subTest(cls=cls, w=w, h=h):
                r = self.root.query_best_size(cls, w, h)
                self.assertEqual((r.width, r.height), (bw, bh))


if __name__ == "__main__":
    unittest.main()
