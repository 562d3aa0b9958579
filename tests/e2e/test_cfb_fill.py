"""Rectangle fills of the eight-bit framebuffer as a client sees them:
PolyFillRectangle with FillSolid under every function and plane mask,
FillTiled with tiles of many widths and origins, FillStippled and
FillOpaqueStippled, clip lists of several boxes, rectangles near the
coordinate limit; and window painting: pixel and pixmap backgrounds,
parent-relative children, border pixmaps, ClearArea, window moves and the
root's background right after start. Every GetImage is judged against a
per-pixel model kept by the test.

The client is xcffib, which sends only what the test asks. Checks on
windows skip themselves until the server serves windows."""

import random
import struct
import unittest

from pixmodel import Picture, rop
from qzharness import Server, ServerWithKeeper

GX_COPY, GX_XOR, GX_OR = 3, 6, 7
Z_PIXMAP = 2

# GC value-mask bits.
GC_FUNCTION, GC_PLANE_MASK, GC_FOREGROUND, GC_BACKGROUND = 0x1, 0x2, 0x4, 0x8
GC_FILL_STYLE, GC_TILE, GC_STIPPLE = 0x100, 0x400, 0x800
GC_TS_X, GC_TS_Y = 0x1000, 0x2000
FILL_SOLID, FILL_TILED, FILL_STIPPLED, FILL_OPAQUE_STIPPLED = 0, 1, 2, 3

# Window attribute bits.
CW_BACK_PIXMAP, CW_BACK_PIXEL, CW_BORDER_PIXMAP, CW_BORDER_PIXEL = 0x1, 0x2, 0x4, 0x8
CW_EVENT_MASK = 0x800
PARENT_RELATIVE = 1
EXPOSURE_MASK = 0x8000


def pattern_index(v, origin, size):
    return (v - origin) % size


def bitmap_bytes(bits, w, h):
    """A depth-1 image of bits[y][x]: rows of 32-bit units, least
    significant bit and byte first."""
    row = (w + 31) // 32 * 4
    out = bytearray(row * h)
    for y in range(h):
        for x in range(w):
            if bits[y][x]:
                out[y * row + x // 8] |= 1 << (x % 8)
    return bytes(out)


def rects_bytes(rects):
    return [struct.pack("=hhHH", *r) for r in rects]


class Client:
    """The few requests these checks send, through xcffib."""

    def __init__(self, number):
        import xcffib
        import xcffib.xproto as xp
        self.xcffib, self.xp = xcffib, xp
        self.conn = xcffib.connect(display=":%d" % number)
        self.core = self.conn.core
        self.root = self.conn.get_setup().roots[0].root

    def close(self):
        self.conn.disconnect()

    def pixmap(self, w, h, depth=8):
        pid = self.conn.generate_id()
        self.core.CreatePixmap(depth, pid, self.root, w, h, is_checked=True).check()
        return pid

    def gc(self, drawable, mask=0, values=()):
        gid = self.conn.generate_id()
        self.core.CreateGC(gid, drawable, mask, list(values), is_checked=True).check()
        return gid

    def change_gc(self, gc, mask, values):
        self.core.ChangeGC(gc, mask, list(values), is_checked=True).check()

    def put(self, drawable, x, y, picture):
        gc = self.gc(drawable)
        data = picture.zpixmap()
        self.core.PutImage(Z_PIXMAP, drawable, gc, picture.w, picture.h, x, y, 0, 8, len(data), data,
                           is_checked=True).check()
        self.core.FreeGC(gc)

    def put_bitmap(self, drawable, bits, w, h):
        gc = self.gc(drawable, GC_FOREGROUND | GC_BACKGROUND, [1, 0])
        data = bitmap_bytes(bits, w, h)
        self.core.PutImage(0, drawable, gc, w, h, 0, 0, 0, 1, len(data), data, is_checked=True).check()
        self.core.FreeGC(gc)

    def fill(self, drawable, gc, rects, checked=True):
        cookie = self.core.PolyFillRectangle(drawable, gc, len(rects), rects_bytes(rects), is_checked=checked)
        if checked:
            cookie.check()

    def image(self, drawable, x, y, w, h):
        reply = self.core.GetImage(Z_PIXMAP, drawable, x, y, w, h, 0xFFFFFFFF).reply()
        data = reply.data
        data = data.raw if hasattr(data, "raw") else bytes(data.buf()) if hasattr(data, "buf") else bytes(data)
        return Picture.from_zpixmap(w, h, data)

    def clip(self, gc, rects, x=0, y=0):
        self.core.SetClipRectangles(0, gc, x, y, len(rects), rects_bytes(rects), is_checked=True).check()

    def windows_served(self):
        """None when windows can be created and mapped, else why not."""
        if self.root == 0:
            return "no root window yet"
        xp = self.xp
        try:
            wid = self.conn.generate_id()
            self.core.CreateWindow(8, wid, self.root, 0, 0, 4, 4, 0, 1, 0, 0, [], is_checked=True).check()
            self.core.MapWindow(wid, is_checked=True).check()
            self.core.DestroyWindow(wid, is_checked=True).check()
        except xp.RequestError as e:
            return "windows not served yet (%s)" % type(e).__name__
        return None

    def window(self, parent, x, y, w, h, border=0, mask=0, values=()):
        wid = self.conn.generate_id()
        self.core.CreateWindow(8, wid, parent, x, y, w, h, border, 1, 0, mask, list(values),
                               is_checked=True).check()
        return wid


def solid_model(before, rects, clip_boxes, alu, pixel, pm, dx=0, dy=0):
    m = before.copy()
    for (x, y, w, h) in rects:
        for yy in range(y + dy, y + dy + h):
            for xx in range(x + dx, x + dx + w):
                if not (0 <= xx < m.w and 0 <= yy < m.h):
                    continue
                if clip_boxes is not None and not any(b[0] <= xx < b[2] and b[1] <= yy < b[3] for b in clip_boxes):
                    continue
                m.set(xx, yy, rop(alu, pixel, m.get(xx, yy), pm))
    return m


def alignment_rects():
    """Rectangles at x mod 4 = 0..3 with widths 1 to 9 and 33."""
    rects = []
    y = 0
    for w in list(range(1, 10)) + [33]:
        for a in range(4):
            rects.append((a + 4 * (w % 3), y, w, 1 + (w & 1)))
            y = (y + 1) % 14
    return rects


class CfbFillPixmaps(ServerWithKeeper):
    """Fills on pixmaps: need only pixmaps, GCs, images and fills."""

    server_name = "cfb_fill_pixmaps"
    keeper_attribute = "c"
    server_end = "stop"

    @classmethod
    def open_keeper(cls):
        return Client(cls.server.number)

    @classmethod
    def keeper_opened(cls):
        cls.rng = random.Random(7109)

    def fresh(self, w, h):
        pix = self.c.pixmap(w, h)
        before = Picture.random(w, h, self.rng)
        self.c.put(pix, 0, 0, before)
        return pix, before

    def test_solid_fill_every_function_and_plane_mask(self):
        pix, _ = self.fresh(64, 16)
        for alu in range(16):
            for pm in (0xFF, 0x0F):
                with self.subTest(alu=alu, pm=pm):
                    before = Picture.random(64, 16, self.rng)
                    self.c.put(pix, 0, 0, before)
                    gc = self.c.gc(pix, GC_FUNCTION | GC_PLANE_MASK | GC_FOREGROUND, [alu, pm, 0x6C])
                    rects = alignment_rects()
                    self.c.fill(pix, gc, rects)
                    got = self.c.image(pix, 0, 0, 64, 16)
                    want = solid_model(before, rects, None, alu, 0x6C, pm)
                    self.assertEqual(got.px, want.px, got.first_difference(want))
                    self.c.core.FreeGC(gc)

    def test_one_pixel_box_and_xor_twice(self):
        pix, before = self.fresh(16, 4)
        gc = self.c.gc(pix, GC_FUNCTION | GC_FOREGROUND, [GX_XOR, 0x5A])
        self.c.fill(pix, gc, [(5, 0, 1, 4)])
        got = self.c.image(pix, 0, 0, 16, 4)
        for y in range(4):
            for x in range(16):
                want = before.get(x, y) ^ 0x5A if x == 5 else before.get(x, y)
                self.assertEqual(got.get(x, y), want, (x, y))
        self.c.fill(pix, gc, [(5, 0, 1, 4)])
        self.assertEqual(self.c.image(pix, 0, 0, 16, 4).px, before.px)

    def test_rectangle_past_32767_is_clipped_not_wrapped(self):
        pix = self.c.pixmap(32767, 1)
        gc = self.c.gc(pix, GC_FOREGROUND, [0x42])
        self.c.fill(pix, gc, [(32000, 0, 2000, 1)])
        got = self.c.image(pix, 31990, 0, 777, 1)
        self.assertEqual(bytes(got.px[:10]), bytes(10))
        self.assertEqual(bytes(got.px[10:]), b"\x42" * 767)

    def test_many_boxes_equal_each_rectangle_alone(self):
        clip = [(0, 0, 20, 10), (30, 0, 34, 10), (2, 12, 28, 12), (40, 12, 20, 12)]   # x, y, w, h
        boxes = [(x, y, x + w, y + h) for (x, y, w, h) in clip]
        for count in (256, 300):
            with self.subTest(count=count):
                pix, before = self.fresh(64, 24)
                rects = [(self.rng.randrange(-3, 67), self.rng.randrange(-1, 25), self.rng.randrange(1, 21),
                          self.rng.randrange(1, 7)) for _ in range(count)]
                gc = self.c.gc(pix, GC_FUNCTION | GC_FOREGROUND, [GX_XOR, 0x35])
                self.c.clip(gc, clip)
                self.c.fill(pix, gc, rects)
                together = self.c.image(pix, 0, 0, 64, 24)
                self.c.put(pix, 0, 0, before)
                for r in rects:
                    self.c.fill(pix, gc, [r], checked=False)
                alone = self.c.image(pix, 0, 0, 64, 24)
                self.assertEqual(together.px, alone.px, together.first_difference(alone))
                want = solid_model(before, rects, boxes, GX_XOR, 0x35, 0xFF)
                self.assertEqual(together.px, want.px, together.first_difference(want))

    def test_two_box_clip_equals_one_box_clip_outside_the_extra_pixel(self):
        rects = [(1, 1, 30, 9), (10, 2, 60, 3), (0, 0, 64, 24), (40, 15, 3, 3)]
        pix, before = self.fresh(64, 24)
        results = []
        for clip in ([(3, 2, 47, 18)], [(3, 2, 47, 18), (62, 23, 1, 1)]):
            self.c.put(pix, 0, 0, before)
            gc = self.c.gc(pix, GC_FUNCTION | GC_FOREGROUND, [GX_OR, 0x81])
            self.c.clip(gc, clip)
            self.c.fill(pix, gc, rects)
            results.append(self.c.image(pix, 0, 0, 64, 24))
        self.assertNotEqual(results[0].get(62, 23), results[1].get(62, 23))
        results[1].set(62, 23, results[0].get(62, 23))
        self.assertEqual(results[0].px, results[1].px, results[0].first_difference(results[1]))

    def test_tiled_rectangles_match_the_tile_model(self):
        widths = list(range(1, 10)) + [12, 16, 17]
        rects = [(0, 0, 1, 3), (3, 1, 2, 5), (1, 4, 3, 1), (5, 6, 40, 4), (2, 10, 61, 5), (33, 0, 9, 16)]
        for i, tw in enumerate(widths):
            th = 1 + i % 5
            for (alu, pm) in ((GX_COPY, 0xFF), (GX_XOR, 0x0F)):
                for (ox, oy) in ((0, 0), (-7, 3), (10, -2)):
                    with self.subTest(width=tw, height=th, alu=alu, origin=(ox, oy)):
                        tile = Picture.random(tw, th, self.rng)
                        tpix = self.c.pixmap(tw, th)
                        self.c.put(tpix, 0, 0, tile)
                        pix, before = self.fresh(64, 16)
                        gc = self.c.gc(pix, GC_FUNCTION | GC_PLANE_MASK | GC_FILL_STYLE | GC_TILE | GC_TS_X |
                                       GC_TS_Y, [alu, pm, FILL_TILED, tpix, ox & 0xFFFF, oy & 0xFFFF])
                        self.c.fill(pix, gc, rects)
                        got = self.c.image(pix, 0, 0, 64, 16)
                        want = before.copy()
                        for (x, y, w, h) in rects:
                            for yy in range(y, min(y + h, 16)):
                                for xx in range(x, min(x + w, 64)):
                                    s = tile.get(pattern_index(xx, ox, tw), pattern_index(yy, oy, th))
                                    want.set(xx, yy, rop(alu, s, want.get(xx, yy), pm))
                        self.assertEqual(got.px, want.px, got.first_difference(want))
                        self.c.core.FreeGC(gc)
                        self.c.core.FreePixmap(tpix)
                        self.c.core.FreePixmap(pix)

    def test_uniform_tiles_equal_solid_fill(self):
        rects = [(0, 0, 1, 1), (1, 1, 2, 6), (3, 2, 33, 4), (6, 7, 50, 5)]
        for (tw, th) in ((1, 1), (3, 3), (8, 2)):
            with self.subTest(tile=(tw, th)):
                tpix = self.c.pixmap(tw, th)
                self.c.put(tpix, 0, 0, Picture(tw, th, fill=0xA5))
                results = []
                for solid in (False, True):
                    pix, before = self.fresh(64, 16) if not solid else (self.c.pixmap(64, 16), before)
                    self.c.put(pix, 0, 0, before)
                    if solid:
                        gc = self.c.gc(pix, GC_FOREGROUND, [0xA5])
                    else:
                        gc = self.c.gc(pix, GC_FILL_STYLE | GC_TILE | GC_TS_X, [FILL_TILED, tpix, 2])
                    self.c.fill(pix, gc, rects)
                    results.append(self.c.image(pix, 0, 0, 64, 16))
                self.assertEqual(results[0].px, results[1].px, results[0].first_difference(results[1]))

    def bitmaps_load(self):
        """Whether a bitmap put into a depth-1 pixmap reads back."""
        bits = [[1, 0, 0], [0, 1, 1]]
        spix = self.c.pixmap(3, 2, depth=1)
        self.c.put_bitmap(spix, bits, 3, 2)
        reply = self.c.core.GetImage(1, spix, 0, 0, 3, 2, 1).reply()
        data = reply.data
        data = data.raw if hasattr(data, "raw") else bytes(data.buf()) if hasattr(data, "buf") else bytes(data)
        self.c.core.FreePixmap(spix)
        return data[0] & 7 == 0b001 and data[4] & 7 == 0b110

    def test_stippled_rectangles_match_the_model(self):
        if not self.bitmaps_load():
            self.skipTest("depth-1 PutImage is not served yet: no stipple can be loaded")
        rects = [(0, 0, 64, 16), (3, 4, 1, 7), (9, 1, 37, 3)]
        for (sw, sh) in ((16, 16), (3, 5), (24, 4)):
            for style in (FILL_STIPPLED, FILL_OPAQUE_STIPPLED):
                with self.subTest(stipple=(sw, sh), style=style):
                    bits = [[self.rng.getrandbits(1) for _ in range(sw)] for _ in range(sh)]
                    spix = self.c.pixmap(sw, sh, depth=1)
                    self.c.put_bitmap(spix, bits, sw, sh)
                    pix, before = self.fresh(64, 16)
                    ox, oy = -3, 2
                    gc = self.c.gc(pix, GC_FUNCTION | GC_FOREGROUND | GC_BACKGROUND | GC_FILL_STYLE | GC_STIPPLE |
                                   GC_TS_X | GC_TS_Y, [GX_XOR, 0x5E, 0xA1, style, spix, ox & 0xFFFF, oy])
                    self.c.fill(pix, gc, rects)
                    got = self.c.image(pix, 0, 0, 64, 16)
                    want = before.copy()
                    for (x, y, w, h) in rects:
                        for yy in range(y, y + h):
                            for xx in range(x, x + w):
                                bit = bits[pattern_index(yy, oy, sh)][pattern_index(xx, ox, sw)]
                                if bit:
                                    want.set(xx, yy, rop(GX_XOR, 0x5E, want.get(xx, yy)))
                                elif style == FILL_OPAQUE_STIPPLED:
                                    want.set(xx, yy, rop(GX_XOR, 0xA1, want.get(xx, yy)))
                    self.assertEqual(got.px, want.px, got.first_difference(want))


class CfbRootBackground(unittest.TestCase):
    """The root's background right after start: the 4 x 4 tile of black (1)
    and white (0) pixels, from the screen's corner, over the whole screen."""

    ROOT_TILE = [[1, 1, 1, 0], [1, 0, 1, 1], [1, 1, 0, 1], [0, 1, 1, 1]]

    def test_root_background_right_after_start(self):
        server = Server(name="cfb_fill_root").start()
        try:
            c = Client(server.number)
            try:
                if not c.root:
                    self.skipTest("no root window yet")
                corner = c.image(c.root, 0, 0, 4, 4)
                self.assertEqual(bytes(corner.px), bytes([1, 1, 1, 0, 1, 0, 1, 1, 1, 1, 0, 1, 0, 1, 1, 1]))
                for (x0, y0, w, h) in ((0, 0, 64, 16), (1000, 500, 9, 7), (1270, 1016, 10, 8)):
                    got = c.image(c.root, x0, y0, w, h)
                    for y in range(h):
                        for x in range(w):
                            self.assertEqual(got.get(x, y), self.ROOT_TILE[(y0 + y) % 4][(x0 + x) % 4],
                                             (x0 + x, y0 + y))
            finally:
                c.close()
        finally:
            server.stop()


class CfbFillWindows(ServerWithKeeper):
    """Fills and painting on windows. Layout: a parent P at (100, 100) of
    the root, 256 x 64, background None; windows inside it per test."""

    server_name = "cfb_fill_windows"
    keeper_attribute = "c"
    server_end = "stop"

    @classmethod
    def open_keeper(cls):
        return Client(cls.server.number)

    @classmethod
    def keeper_opened(cls):
        why = cls.c.windows_served()
        if why:
            raise unittest.SkipTest(why)
        cls.rng = random.Random(7105)
        cls.P = cls.c.window(cls.c.root, 100, 100, 256, 64, 0, CW_BACK_PIXMAP, [0])
        cls.c.core.MapWindow(cls.P, is_checked=True).check()

    def move(self, window, x):
        """Moves the window to x in its parent; skips the test while
        ConfigureWindow is not served."""
        try:
            self.c.core.ConfigureWindow(window, 0x1, [x], is_checked=True).check()
        except self.c.xp.RequestError:      # BadRequest
            self.skipTest("ConfigureWindow is not served yet")

    def mapped(self, parent, x, y, w, h, border=0, mask=0, values=()):
        wid = self.c.window(parent, x, y, w, h, border, mask, values)
        self.c.core.MapWindow(wid, is_checked=True).check()
        self.addCleanup(lambda: self.c.core.DestroyWindow(wid, is_checked=True).check())
        return wid

    def test_solid_fill_on_a_window(self):
        w = self.mapped(self.P, 1, 1, 64, 16, 0, CW_BACK_PIXMAP, [0])
        for alu in range(16):
            for pm in (0xFF, 0x0F):
                with self.subTest(alu=alu, pm=pm):
                    before = Picture.random(64, 16, self.rng)
                    self.c.put(w, 0, 0, before)
                    gc = self.c.gc(w, GC_FUNCTION | GC_PLANE_MASK | GC_FOREGROUND, [alu, pm, 0x6C])
                    rects = alignment_rects()
                    self.c.fill(w, gc, rects)
                    got = self.c.image(w, 0, 0, 64, 16)
                    want = solid_model(before, rects, None, alu, 0x6C, pm)
                    self.assertEqual(got.px, want.px, got.first_difference(want))
                    self.c.core.FreeGC(gc)

    def test_wide_rectangle_is_clipped_to_the_window(self):
        # At x 1000 the translated x of (32000, 0, 65535, 10) would wrap to
        # -32536 in 16 bits and cover the window.
        for (parent, x) in ((self.P, 0), (self.c.root, 1000)):
            with self.subTest(x=x):
                w = self.mapped(parent, x, 20, 64, 16, 0, CW_BACK_PIXEL, [0x11])
                gc = self.c.gc(w, GC_FOREGROUND, [0x42])
                self.c.fill(w, gc, [(32000, 0, 2000, 16), (32000, 0, 65535, 10)])
                self.assertEqual(bytes(self.c.image(w, 0, 0, 64, 16).px), bytes([0x11]) * (64 * 16))

    def test_background_pixel_and_pixmaps_start_at_the_window(self):
        for tw in (1, 2, 4, 8, 3):
            with self.subTest(width=tw):
                tile = Picture.random(tw, 3, self.rng)
                tpix = self.c.pixmap(tw, 3)
                self.c.put(tpix, 0, 0, tile)
                w = self.mapped(self.P, 5, 7, 40, 12, 0, CW_BACK_PIXMAP, [tpix])
                got = self.c.image(w, 0, 0, 40, 12)
                for y in range(12):
                    for x in range(40):
                        self.assertEqual(got.get(x, y), tile.get(x % tw, y % 3), (x, y))
                # Moved by one pixel, the pattern moves with it.
                self.move(w, 6)
                self.c.core.ClearArea(0, w, 0, 0, 0, 0, is_checked=True).check()
                got = self.c.image(w, 0, 0, 40, 12)
                for y in range(12):
                    for x in range(40):
                        self.assertEqual(got.get(x, y), tile.get(x % tw, y % 3), ("moved", x, y))
                self.c.core.FreePixmap(tpix)
        w = self.mapped(self.P, 60, 7, 40, 12, 0, CW_BACK_PIXEL, [0x3D])
        self.assertEqual(bytes(self.c.image(w, 0, 0, 40, 12).px), bytes([0x3D]) * 480)

    def test_parent_relative_child_shows_the_parent_pattern(self):
        tile = Picture.random(5, 3, self.rng)
        tpix = self.c.pixmap(5, 3)
        self.c.put(tpix, 0, 0, tile)
        parent = self.mapped(self.P, 110, 2, 120, 50, 0, CW_BACK_PIXMAP, [tpix])
        child = self.mapped(parent, 7, 9, 40, 20, 0, CW_BACK_PIXMAP, [PARENT_RELATIVE])
        got = self.c.image(child, 0, 0, 40, 20)
        for y in range(20):
            for x in range(40):
                self.assertEqual(got.get(x, y), tile.get((x + 7) % 5, (y + 9) % 3), (x, y))

    def test_border_pixmap(self):
        tile = Picture.random(4, 2, self.rng)
        tpix = self.c.pixmap(4, 2)
        self.c.put(tpix, 0, 0, tile)
        w = self.mapped(self.P, 20, 40, 30, 10, 3, CW_BACK_PIXEL | CW_BORDER_PIXMAP, [0x22, tpix])
        # The border, read through the parent: the window's outer corner is
        # at (20, 40) in P, its inside corner (23, 43) holds tile (0, 0).
        got = self.c.image(self.P, 20, 40, 36, 16)
        for y in range(16):
            for x in range(36):
                inside = 3 <= x < 33 and 3 <= y < 13
                want = 0x22 if inside else tile.get((x - 3) % 4, (y - 3) % 2)
                self.assertEqual(got.get(x, y), want, (x, y))

    def test_clear_area_paints_the_background(self):
        w = self.mapped(self.P, 130, 30, 50, 20, 0, CW_BACK_PIXEL, [0x19])
        gc = self.c.gc(w, GC_FOREGROUND, [0x77])
        self.c.fill(w, gc, [(0, 0, 50, 20)])
        self.c.core.ClearArea(0, w, 3, 4, 10, 5, is_checked=True).check()
        got = self.c.image(w, 0, 0, 50, 20)
        for y in range(20):
            for x in range(50):
                want = 0x19 if 3 <= x < 13 and 4 <= y < 9 else 0x77
                self.assertEqual(got.get(x, y), want, (x, y))

    def test_moved_window_keeps_its_contents(self):
        # W in a parent of its own, a sibling over it and one under it.
        box = self.mapped(self.P, 0, 0, 256, 64, 0, CW_BACK_PIXEL, [0x05])
        under = self.mapped(box, 60, 0, 40, 30, 0, CW_BACK_PIXEL, [0x06])
        w = self.mapped(box, 20, 5, 64, 16, 0, CW_BACK_PIXEL | CW_EVENT_MASK, [0x07, EXPOSURE_MASK])
        over = self.mapped(box, 70, 0, 10, 64, 0, CW_BACK_PIXEL, [0x08])
        content = Picture.random(64, 16, self.rng)
        self.c.put(w, 0, 0, content)
        self.c.core.GetInputFocus().reply()
        self.exposures(w)                  # those of the map
        self.move(w, 30)
        got = self.c.image(box, 0, 0, 120, 30)
        for y in range(30):
            for x in range(120):
                if 70 <= x < 80:
                    want = 0x08            # the sibling on top
                elif 30 <= x < 94 and 5 <= y < 21:
                    cx = x - 30
                    # What the sibling hid before the move was never copied:
                    # exposed and painted with W's background.
                    hidden_before = 70 <= cx + 20 < 80
                    want = 0x07 if hidden_before else content.get(cx, y - 5)
                elif 60 <= x < 100:
                    want = 0x06            # the sibling below, uncovered
                else:
                    want = 0x05
                self.assertEqual(got.get(x, y), want, (x, y))
        # Only the part the sibling hid before the move is exposed.
        exposed = self.exposures(w)
        if not exposed:
            self.skipTest("pixels checked; Expose events are not delivered yet")
        covered = set()
        for (x, y, width, height) in exposed:
            covered |= {(xx, yy) for xx in range(x, x + width) for yy in range(y, y + height)}
        self.assertEqual(covered, {(xx, yy) for xx in range(50, 60) for yy in range(16)})
        del under

    def exposures(self, window):
        """The Expose rectangles of window that arrived up to a round trip."""
        self.c.core.GetInputFocus().reply()
        rects = []
        while True:
            event = self.c.conn.poll_for_event()
            if event is None:
                return rects
            if isinstance(event, self.c.xp.ExposeEvent) and event.window == window:
                rects.append((event.x, event.y, event.width, event.height))


if __name__ == "__main__":
    unittest.main()
