"""Pixels through the eight-bit framebuffer as python-xlib clients see them:
PutImage and GetImage in every format and plane mask, CopyArea and
CopyPlane inside windows, between windows, pixmaps and bitmaps, with their
graphics exposures, and two-box clips. Every GetImage is judged against a
per-pixel model of the raster functions and plane masks kept by the test.

The checks need the drawing requests (CreateGC, ChangeGC, PutImage,
GetImage, CopyArea, CopyPlane) and windows; until the server serves them
the tests skip themselves."""

import random
import unittest

from pixmodel import Picture, rop
from qzharness import ServerWithKeeper

GX_COPY, GX_XOR = 3, 6
# The pad bytes of every image put: a marker the server must not read back.
PAD_MARKER = 0xEE


def bitmap_bytes(bits, w, h, left_pad=0):
    """A bitmap image of bits[y][x]: rows of 32-bit units, least significant
    bit and byte first."""
    row = (w + left_pad + 31) // 32 * 4
    out = bytearray(row * h)
    for y in range(h):
        for x in range(w):
            if bits[y][x]:
                k = left_pad + x
                out[y * row + k // 8] |= 1 << (k % 8)
    return bytes(out)


def bitmap_bit(data, w, x, y):
    row = (w + 31) // 32 * 4
    return (data[y * row + x // 8] >> (x % 8)) & 1


def unserved(number):
    """The requests these checks need that the server answers with
    BadRequest; each probe names objects that do not exist, so a server
    that serves the request answers with another error."""
    import xcffib
    import xcffib.xproto as xp
    conn = xcffib.connect(display=":%d" % number)
    try:
        if conn.get_setup().roots[0].root == 0:
            return ["a root window"]
        core = conn.core
        probes = [
            ("CreateWindow", lambda: core.CreateWindow(8, conn.generate_id(), 0, 0, 0, 1, 1, 0, 1, 0, 0, [],
                                                       is_checked=True).check()),
            ("MapWindow", lambda: core.MapWindow(0, is_checked=True).check()),
            ("CreateGC", lambda: core.CreateGC(conn.generate_id(), 0, 0, [], is_checked=True).check()),
            ("ChangeGC", lambda: core.ChangeGC(0, 0, [], is_checked=True).check()),
            ("SetClipRectangles", lambda: core.SetClipRectangles(0, 0, 0, 0, 0, [], is_checked=True).check()),
            ("PutImage", lambda: core.PutImage(2, 0, 0, 1, 1, 0, 0, 0, 8, 4, b"\0\0\0\0",
                                               is_checked=True).check()),
            ("GetImage", lambda: core.GetImage(2, 0, 0, 0, 1, 1, 0xFFFFFFFF).reply()),
            ("CopyArea", lambda: core.CopyArea(0, 0, 0, 0, 0, 0, 0, 1, 1, is_checked=True).check()),
            ("CopyPlane", lambda: core.CopyPlane(0, 0, 0, 0, 0, 0, 0, 1, 1, 1, is_checked=True).check()),
            ("GetKeyboardMapping", lambda: core.GetKeyboardMapping(8, 1).reply()),
        ]
        missing = []
        for name, probe in probes:
            try:
                probe()
            except xp.RequestError:
                missing.append(name)
            except xcffib.XcffibException:
                pass
        return missing
    finally:
        conn.disconnect()


class CfbCopy(ServerWithKeeper):
    """One server for the whole class. Layout (inside a parent window P at
    (64, 64) of the root, 512 x 256, patterned by PutImage):
    A 64 x 16 at (16, 16) in P with a sibling B over its right half;
    C 64 x 16 at (16, 100), uncovered; U 64 x 16, never mapped."""

    server_name = "cfb_copy"
    keeper_attribute = "d"

    @classmethod
    def server_started(cls):
        missing = unserved(cls.server.number)
        if missing:
            raise unittest.SkipTest("needs [gc-draw] and windows; not served yet: %s" % ", ".join(missing))

    @classmethod
    def keeper_opened(cls):
        from Xlib import X
        cls.X = X
        cls.screen = cls.d.screen()
        cls.root = cls.screen.root
        cls.rng = random.Random(20240611)
        X = cls.X
        cls.P = cls.root.create_window(64, 64, 512, 256, 0, 8, X.InputOutput, X.CopyFromParent,
                                       background_pixmap=X.NONE)
        cls.A = cls.P.create_window(16, 16, 64, 16, 0, 8, X.InputOutput, X.CopyFromParent,
                                    background_pixmap=X.NONE)
        cls.B = cls.P.create_window(48, 8, 64, 40, 0, 8, X.InputOutput, X.CopyFromParent,
                                    background_pixmap=X.NONE)
        cls.C = cls.P.create_window(16, 100, 64, 16, 0, 8, X.InputOutput, X.CopyFromParent,
                                    background_pixmap=X.NONE)
        cls.U = cls.P.create_window(300, 100, 64, 16, 0, 8, X.InputOutput, X.CopyFromParent,
                                    background_pixmap=X.NONE)
        for w in (cls.P, cls.A, cls.B, cls.C):
            w.map()
        cls.plain = cls.root.create_gc(graphics_exposures=False)
        cls.d.sync()
        cls.put(cls.P, 0, 0, Picture.random(512, 256, cls.rng))
        cls.d.sync()
        cls.drain()

    # -- helpers ---------------------------------------------------------------

    @classmethod
    def drain(cls):
        events = []
        while cls.d.pending_events():
            events.append(cls.d.next_event())
        return events

    @classmethod
    def put(cls, drawable, x, y, picture, gc=None):
        gc = gc or cls.plain
        row = (picture.w + 3) // 4 * 4
        data = picture.zpixmap(pad=PAD_MARKER)
        # Strips that fit one request.
        step = max(1, 200000 // row)
        for top in range(0, picture.h, step):
            rows = min(step, picture.h - top)
            drawable.put_image(gc, x, y + top, picture.w, rows, cls.X.ZPixmap, 8, 0,
                               data[top * row:(top + rows) * row])

    def get(self, drawable, x, y, w, h, plane_mask=0xFFFFFFFF):
        data = drawable.get_image(x, y, w, h, self.X.ZPixmap, plane_mask).data
        row = (w + 3) // 4 * 4
        self.assertEqual(len(data), row * h)
        for r in range(h):
            self.assertEqual(data[r * row + w:(r + 1) * row], bytes(row - w), "pad bytes of row %d" % r)
        return Picture(w, h, b"".join(data[r * row:r * row + w] for r in range(h)))

    def assertPicture(self, got, want, what=""):
        self.assertEqual(got.px, want.px, "%s: %s" % (what, got.first_difference(want)))

    def gc(self, drawable, **values):
        values.setdefault("graphics_exposures", False)
        return drawable.create_gc(**values)

    def bitmaps_draw(self):
        """Depth-1 GCs must draw for the plane copies that write or read
        bitmaps; the one-bit GC operations may not be built yet."""
        bitmap = self.root.create_pixmap(32, 2, 1)
        gc = bitmap.create_gc(foreground=1, background=0)
        bits = [[(x * 7 + y) % 3 == 0 for x in range(32)] for y in range(2)]
        bitmap.put_image(gc, 0, 0, 32, 2, self.X.XYBitmap, 1, 0, bitmap_bytes(bits, 32, 2))
        data = bitmap.get_image(0, 0, 32, 2, self.X.XYPixmap, 1).data
        ok = all(bitmap_bit(data, 32, x, y) == bits[y][x] for y in range(2) for x in range(32))
        gc.free()
        bitmap.free()
        return ok

    def random_bitmap(self, w, h):
        bits = [[self.rng.getrandbits(1) for _ in range(w)] for _ in range(h)]
        bitmap = self.root.create_pixmap(w, h, 1)
        gc = bitmap.create_gc(foreground=1, background=0)
        bitmap.put_image(gc, 0, 0, w, h, self.X.XYBitmap, 1, 0, bitmap_bytes(bits, w, h))
        gc.free()
        return bitmap, bits

    # -- PutImage and GetImage --------------------------------------------------

    def test_zpixmap_round_trips_at_every_alignment_with_zero_pads(self):
        # 60 keeps x + width inside the 64-wide window
        for w in list(range(1, 10)) + [33, 60]:
            for x in range(4):
                with self.subTest(x=x, width=w):
                    picture = Picture.random(w, 5, self.rng)
                    self.put(self.C, x, 3, picture)
                    self.assertPicture(self.get(self.C, x, 3, w, 5), picture)

    def test_the_whole_screen_round_trips(self):
        gc = self.gc(self.root, subwindow_mode=self.X.IncludeInferiors)
        picture = Picture.random(1280, 1024, self.rng)
        self.put(self.root, 0, 0, picture, gc)
        self.assertPicture(self.get(self.root, 0, 0, 1280, 1024), picture)
        gc.free()
        self.put(self.P, 0, 0, Picture.random(512, 256, self.rng))

    def test_plane_masks_of_getimage(self):
        picture = Picture.random(64, 16, self.rng)
        self.put(self.C, 0, 0, picture)
        self.assertPicture(self.get(self.C, 0, 0, 64, 16, 0xFF), self.get(self.C, 0, 0, 64, 16, 0xFFFFFFFF))
        low = Picture(64, 16, bytes(v & 0x0F for v in picture.px))
        self.assertPicture(self.get(self.C, 0, 0, 64, 16, 0x0F), low)
        data = self.C.get_image(0, 0, 64, 16, self.X.XYPixmap, 0x80).data
        self.assertEqual(len(data), 8 * 16)
        for y in range(16):
            for x in range(64):
                self.assertEqual(bitmap_bit(data, 64, x, y), picture.get(x, y) >> 7, (x, y))

    def test_a_window_under_a_sibling_reads_the_siblings_pixels(self):
        mine = Picture.random(64, 16, self.rng)
        sibling = Picture.random(64, 40, self.rng)
        self.put(self.B, 0, 0, sibling)
        self.put(self.A, 0, 0, mine)
        want = mine.copy()
        for y in range(16):
            for x in range(32, 64):
                want.set(x, y, sibling.get(x - 32, y + 8))
        self.assertPicture(self.get(self.A, 0, 0, 64, 16), want)

    def test_xypixmap_draws_only_the_planes_of_the_mask(self):
        before = Picture.random(64, 16, self.rng)
        self.put(self.C, 0, 0, before)
        w, h, pad = 45, 6, 3
        planes = [[[self.rng.getrandbits(1) for _ in range(w)] for _ in range(h)] for _ in range(8)]
        data = b"".join(bitmap_bytes(p, w, h, pad) for p in planes)    # plane 7 first
        gc = self.gc(self.C, plane_mask=0x81, foreground=0x5A, background=0xA5)
        self.C.put_image(gc, 2, 1, w, h, self.X.XYPixmap, 8, pad, data)
        want = before.copy()
        for y in range(h):
            for x in range(w):
                v = before.get(2 + x, 1 + y)
                want.set(2 + x, 1 + y, (v & 0x7E) | (planes[0][y][x] << 7) | planes[7][y][x])
        self.assertPicture(self.get(self.C, 0, 0, 64, 16), want, "planes 7 and 0")
        # The GC kept its plane mask, foreground and background.
        bits = [[self.rng.getrandbits(1) for _ in range(20)] for _ in range(4)]
        self.C.put_image(gc, 30, 8, 20, 4, self.X.XYBitmap, 1, 0, bitmap_bytes(bits, 20, 4))
        for y in range(4):
            for x in range(20):
                d = want.get(30 + x, 8 + y)
                want.set(30 + x, 8 + y, rop(GX_COPY, 0x5A if bits[y][x] else 0xA5, d, 0x81))
        self.assertPicture(self.get(self.C, 0, 0, 64, 16), want, "the GC afterwards")
        gc.free()

    def test_xybitmap_paints_foreground_and_background(self):
        for function in (GX_COPY, GX_XOR):
            with self.subTest(function=function):
                before = Picture.random(64, 16, self.rng)
                self.put(self.C, 0, 0, before)
                bits = [[self.rng.getrandbits(1) for _ in range(50)] for _ in range(7)]
                gc = self.gc(self.C, function=function, foreground=0x12, background=0x34)
                self.C.put_image(gc, 5, 4, 50, 7, self.X.XYBitmap, 1, 5, bitmap_bytes(bits, 50, 7, 5))
                want = before.copy()
                for y in range(7):
                    for x in range(50):
                        want.set(5 + x, 4 + y, rop(function, 0x12 if bits[y][x] else 0x34, before.get(5 + x, 4 + y)))
                self.assertPicture(self.get(self.C, 0, 0, 64, 16), want)
                gc.free()

    # -- CopyArea ----------------------------------------------------------------------

    def test_scrolls_in_every_direction_under_every_function(self):
        offsets = [(1, 0), (-1, 0), (5, 0), (-5, 0), (0, 1), (0, -1), (0, 5), (0, -5)]
        for pm in (0xFF, 0x0F):
            gc = self.gc(self.C, plane_mask=pm)
            for function in range(16):
                gc.change(function=function)
                for dx, dy in offsets:
                    for k in range(4):
                        before = Picture.random(64, 16, self.rng)
                        self.put(self.C, 0, 0, before)
                        sx, sy, w, h = 6 + k, 5, 40, 6
                        self.C.copy_area(gc, self.C, sx, sy, w, h, sx + dx, sy + dy)
                        want = before.copy()
                        for y in range(h):
                            for x in range(w):
                                tx, ty = sx + dx + x, sy + dy + y
                                want.set(tx, ty, rop(function, before.get(sx + x, sy + y), before.get(tx, ty), pm))
                        got = self.get(self.C, 0, 0, 64, 16)
                        self.assertEqual(got.px, want.px, "function %d mask %#x offset %d,%d x %d: %s" % (
                            function, pm, dx, dy, sx, got.first_difference(want)))
            gc.free()

    def test_window_to_pixmap_and_back(self):
        picture = Picture.random(64, 16, self.rng)
        self.put(self.C, 0, 0, picture)
        pixmap = self.root.create_pixmap(64, 16, 8)
        gc = self.gc(self.C)
        pixmap.copy_area(gc, self.C, 0, 0, 64, 16, 0, 0)
        self.assertPicture(self.get(pixmap, 0, 0, 64, 16), picture, "window to pixmap")
        self.put(self.C, 0, 0, Picture(64, 16))
        self.C.copy_area(gc, pixmap, 3, 2, 50, 11, 7, 1)
        want = Picture(64, 16)
        for y in range(11):
            for x in range(50):
                want.set(7 + x, 1 + y, picture.get(3 + x, 2 + y))
        self.assertPicture(self.get(self.C, 0, 0, 64, 16), want, "pixmap to window")
        gc.free()
        pixmap.free()

    def test_xor_onto_itself_clears(self):
        self.put(self.C, 0, 0, Picture.random(64, 16, self.rng))
        gc = self.gc(self.C, function=GX_XOR)
        self.C.copy_area(gc, self.C, 4, 3, 30, 9, 4, 3)
        got = self.get(self.C, 4, 3, 30, 9)
        self.assertEqual(got.px, bytes(30 * 9))
        gc.free()

    def test_copies_into_an_unmapped_window_draw_nothing(self):
        before = self.get(self.P, 300, 100, 64, 16)
        gc = self.gc(self.U)
        self.U.copy_area(gc, self.C, 0, 0, 64, 16, 0, 0)
        self.assertPicture(self.get(self.P, 300, 100, 64, 16), before)
        gc.free()

    def test_graphics_exposures_for_a_covered_source(self):
        pixmap = self.root.create_pixmap(64, 16, 8)
        self.put(pixmap, 0, 0, Picture(64, 16, b"\x77" * (64 * 16)))
        self.d.sync()
        self.drain()
        gc = self.gc(pixmap, graphics_exposures=True)
        pixmap.copy_area(gc, self.A, 0, 0, 64, 16, 0, 0)
        self.d.sync()
        exposures = [e for e in self.drain() if e.type in (self.X.GraphicsExpose, self.X.NoExpose)]
        self.assertTrue(exposures and all(e.type == self.X.GraphicsExpose for e in exposures), exposures)
        covered = set()
        for e in exposures:
            covered |= {(x, y) for x in range(e.x, e.x + e.width) for y in range(e.y, e.y + e.height)}
        self.assertEqual(covered, {(x, y) for x in range(32, 64) for y in range(16)})
        self.assertEqual(exposures[-1].count, 0)
        got = self.get(pixmap, 0, 0, 64, 16)
        self.assertTrue(all(got.get(x, y) == 0x77 for x in range(32, 64) for y in range(16)),
                        "the covered half is left alone")
        # A wholly visible source: NoExpose.
        pixmap.copy_area(gc, self.C, 0, 0, 64, 16, 0, 0)
        self.d.sync()
        exposures = [e for e in self.drain() if e.type in (self.X.GraphicsExpose, self.X.NoExpose)]
        self.assertEqual([e.type for e in exposures], [self.X.NoExpose])
        # Exposures off: nothing at all.
        gc.change(graphics_exposures=False)
        pixmap.copy_area(gc, self.A, 0, 0, 64, 16, 0, 0)
        self.d.sync()
        self.assertEqual([e for e in self.drain() if e.type in (self.X.GraphicsExpose, self.X.NoExpose)], [])
        gc.free()
        pixmap.free()

    # -- CopyPlane -----------------------------------------------------------------------

    def test_bitmaps_paint_foreground_and_background(self):
        if not self.bitmaps_draw():
            self.skipTest("depth-1 GCs do not draw yet")
        bitmap, bits = self.random_bitmap(96, 8)
        for function in (GX_COPY, GX_XOR):
            for sx in (0, 1, 30, 33):
                with self.subTest(function=function, source_x=sx):
                    before = Picture.random(64, 16, self.rng)
                    self.put(self.C, 0, 0, before)
                    gc = self.gc(self.C, function=function, foreground=0x12, background=0x34)
                    self.C.copy_plane(gc, bitmap, sx, 1, 60, 7, 2, 3, 1)
                    want = before.copy()
                    for y in range(7):
                        for x in range(60):
                            value = 0x12 if bits[1 + y][sx + x] else 0x34
                            want.set(2 + x, 3 + y, rop(function, value, before.get(2 + x, 3 + y)))
                    self.assertPicture(self.get(self.C, 0, 0, 64, 16), want)
                    gc.free()
        bitmap.free()

    def test_a_plane_of_a_covered_window_into_a_pixmap(self):
        sibling = Picture.random(64, 40, self.rng)
        mine = Picture.random(64, 16, self.rng)
        self.put(self.B, 0, 0, sibling)
        self.put(self.A, 0, 0, mine)
        pixmap = self.root.create_pixmap(64, 16, 8)
        self.put(pixmap, 0, 0, Picture(64, 16, b"\x77" * (64 * 16)))
        self.d.sync()
        self.drain()
        gc = self.gc(pixmap, foreground=0x12, background=0x34, graphics_exposures=True)
        pixmap.copy_plane(gc, self.A, 0, 0, 64, 16, 0, 0, 0x10)
        self.d.sync()
        exposures = [e for e in self.drain() if e.type == self.X.GraphicsExpose]
        covered = set()
        for e in exposures:
            covered |= {(x, y) for x in range(e.x, e.x + e.width) for y in range(e.y, e.y + e.height)}
        self.assertEqual(covered, {(x, y) for x in range(32, 64) for y in range(16)})
        want = Picture(64, 16, b"\x77" * (64 * 16))
        for y in range(16):
            for x in range(32):
                want.set(x, y, 0x12 if mine.get(x, y) & 0x10 else 0x34)
        self.assertPicture(self.get(pixmap, 0, 0, 64, 16), want)
        gc.free()
        pixmap.free()

    def test_eight_bit_planes_onto_bitmaps(self):
        if not self.bitmaps_draw():
            self.skipTest("depth-1 GCs do not draw yet")
        picture = Picture.random(64, 16, self.rng)
        self.put(self.C, 0, 0, picture)
        cases = [("fg 1 bg 0", GX_COPY, 1, 0, 1), ("fg 0 bg 1: inverted", GX_COPY, 0, 1, 1),
                 ("fg 1 bg 1 under copy: all set", GX_COPY, 1, 1, 1), ("xor", GX_XOR, 1, 0, 1),
                 ("plane mask bit 0 clear: nothing", GX_COPY, 1, 0, 0xFE)]
        for name, function, fg, bg, pm in cases:
            with self.subTest(name):
                bitmap, before = self.random_bitmap(64, 16)
                gc = bitmap.create_gc(function=function, foreground=fg, background=bg, plane_mask=pm,
                                      graphics_exposures=False)
                bitmap.copy_plane(gc, self.C, 0, 0, 64, 16, 0, 0, 0x04)
                data = bitmap.get_image(0, 0, 64, 16, self.X.XYPixmap, 1).data
                for y in range(16):
                    for x in range(64):
                        d = before[y][x]
                        if pm & 1:
                            s = fg if picture.get(x, y) & 0x04 else bg
                            d = rop(function, s, d, 1) & 1
                        self.assertEqual(bitmap_bit(data, 64, x, y), d, (x, y))
                gc.free()
                bitmap.free()

    # -- Two-box clips ---------------------------------------------------------------------

    def two_box_clip_agrees(self, draw, what):
        """draw(gc) with a clip of one rectangle, then of the rectangle and
        a 1 x 1 box in C's far corner, on the same content: identical but
        for that pixel."""
        before = Picture.random(64, 16, self.rng)
        results = []
        for boxes in ([(2, 2, 50, 10)], [(2, 2, 50, 10), (63, 15, 1, 1)]):
            self.put(self.C, 0, 0, before)
            gc = self.gc(self.C, function=GX_XOR, foreground=0x12, background=0x34)
            gc.set_clip_rectangles(0, 0, [dict(x=x, y=y, width=w, height=h) for x, y, w, h in boxes],
                                   self.X.Unsorted)
            draw(gc)
            results.append(self.get(self.C, 0, 0, 64, 16))
            gc.free()
        one, two = results
        two.set(63, 15, one.get(63, 15))
        self.assertPicture(two, one, what)

    def test_two_box_clips(self):
        source = self.root.create_pixmap(64, 16, 8)
        self.put(source, 0, 0, Picture.random(64, 16, self.rng))
        self.two_box_clip_agrees(lambda gc: self.C.copy_area(gc, source, 0, 0, 64, 16, 0, 0), "CopyArea")
        self.two_box_clip_agrees(lambda gc: self.C.copy_area(gc, self.C, 1, 1, 63, 15, 0, 0), "scroll")
        image = Picture.random(64, 16, self.rng).zpixmap(pad=PAD_MARKER)
        self.two_box_clip_agrees(lambda gc: self.C.put_image(gc, 0, 0, 64, 16, self.X.ZPixmap, 8, 0, image), "PutImage")
        self.two_box_clip_agrees(lambda gc: self.C.copy_plane(gc, source, 0, 0, 64, 16, 0, 0, 0x20), "CopyPlane")
        if self.bitmaps_draw():
            bitmap, _ = self.random_bitmap(64, 16)
            self.two_box_clip_agrees(lambda gc: self.C.copy_plane(gc, bitmap, 0, 0, 64, 16, 0, 0, 1),
                                     "CopyPlane of a bitmap")
            bitmap.free()
        source.free()


if __name__ == "__main__":
    unittest.main()
