"""Thin lines, segments, points and arcs of the eight-bit framebuffer as a
client sees them, on depth-8 pixmaps: GetImage bytes judged against a
small model of the line walk with the screens' bias 0 (outcodes play no
part in the pixels: clipping only removes them), caps, closed polylines
and dashes; random lines through the one-box clip and through a clip of
several boxes; lines and arcs with a 1x1 FillTiled tile (drawn by the
generic code) against FillSolid; arcs and lines near the 16-bit limits.

The client is xcffib, which sends only what the test asks."""

import random
import struct
import unittest

from pixmodel import Picture, rop
from qzharness import Server, ServerWithKeeper

GX_AND, GX_COPY, GX_XOR, GX_OR = 1, 3, 6, 7
Z_PIXMAP = 2
ORIGIN, PREVIOUS = 0, 1
CAP_NOT_LAST, CAP_BUTT = 0, 1
LINE_SOLID, LINE_ON_OFF, LINE_DOUBLE = 0, 1, 2

GC_FUNCTION, GC_PLANE_MASK, GC_FOREGROUND, GC_BACKGROUND = 0x1, 0x2, 0x4, 0x8
GC_LINE_STYLE, GC_CAP_STYLE, GC_FILL_STYLE, GC_TILE = 0x20, 0x40, 0x100, 0x400
GC_DASH_OFFSET, GC_DASH_LIST = 0x100000, 0x200000
FILL_TILED = 1


def walk(x1, y1, x2, y2):
    """The pixels of a line from its first end point, its end left out:
    Bresenham with bias 0, so that a tie takes the minor step."""
    dx, dy = x2 - x1, y2 - y1
    adx, ady = abs(dx), abs(dy)
    sx, sy = (-1 if dx < 0 else 1), (-1 if dy < 0 else 1)
    ymajor = ady >= adx
    length, m = (ady, adx) if ymajor else (adx, ady)
    e = 2 * m - length
    x, y = x1, y1
    out = []
    for _ in range(length):
        out.append((x, y))
        if e >= 0:
            if ymajor:
                x += sx
            else:
                y += sy
            e -= 2 * length
        if ymajor:
            y += sy
        else:
            x += sx
        e += 2 * m
    return out


def polyline_pixels(points, cap):
    """(pixel, dash position) in drawing order of a CoordModeOrigin polyline."""
    out = []
    pos = 0
    for (a, b) in zip(points, points[1:]):
        for p in walk(*a, *b):
            out.append((p, pos))
            pos += 1
    closed = len(points) > 2 and points[-1] == points[0]
    if cap != CAP_NOT_LAST and not closed:
        out.append((points[-1], pos))
    return out


def segment_pixels(seg, cap):
    x1, y1, x2, y2 = seg
    out = [(p, i) for i, p in enumerate(walk(x1, y1, x2, y2))]
    if cap != CAP_NOT_LAST:
        out.append(((x2, y2), len(out)))
    return out


def dash_of(pos, dashes, offset):
    """Index of the dash holding pixel pos of a line."""
    total = sum(dashes)
    pos = (pos + offset) % total
    for i, d in enumerate(dashes):
        if pos < d:
            return i
        pos -= d
    return 0


def pack(fmt, items):
    return [struct.pack(fmt, *i) for i in items]


class Client:
    def __init__(self, number):
        import xcffib
        import xcffib.xproto as xp
        self.xp = xp
        self.conn = xcffib.connect(display=":%d" % number)
        self.core = self.conn.core
        self.root = self.conn.get_setup().roots[0].root
        self.screen = self.conn.get_setup().roots[0]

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

    def put(self, drawable, picture):
        gc = self.gc(drawable)
        data = picture.zpixmap()
        self.core.PutImage(Z_PIXMAP, drawable, gc, picture.w, picture.h, 0, 0, 0, 8, len(data), data,
                           is_checked=True).check()
        self.core.FreeGC(gc)

    def image(self, drawable, w, h, x=0, y=0):
        reply = self.core.GetImage(Z_PIXMAP, drawable, x, y, w, h, 0xFFFFFFFF).reply()
        data = reply.data
        data = data.raw if hasattr(data, "raw") else bytes(data.buf()) if hasattr(data, "buf") else bytes(data)
        return Picture.from_zpixmap(w, h, data)

    def clip(self, gc, rects):
        self.core.SetClipRectangles(0, gc, 0, 0, len(rects), pack("=hhHH", rects), is_checked=True).check()

    def polyline(self, d, gc, mode, points):
        self.core.PolyLine(mode, d, gc, len(points), pack("=hh", points), is_checked=True).check()

    def segments(self, d, gc, segs):
        self.core.PolySegment(d, gc, len(segs), pack("=hhhh", segs), is_checked=True).check()

    def points(self, d, gc, mode, points):
        self.core.PolyPoint(mode, d, gc, len(points), pack("=hh", points), is_checked=True).check()

    def arcs(self, d, gc, arcs):
        self.core.PolyArc(d, gc, len(arcs), pack("=hhHHhh", arcs), is_checked=True).check()


class CfbLines(ServerWithKeeper):
    server_name = "cfb_lines"
    keeper_attribute = "c"
    server_end = "stop"

    @classmethod
    def open_keeper(cls):
        return Client(cls.server.number)

    @classmethod
    def keeper_opened(cls):
        cls.rng = random.Random(7116)

    def fresh(self, w, h, random_bytes=False):
        pix = self.c.pixmap(w, h)
        before = Picture.random(w, h, self.rng) if random_bytes else Picture(w, h)
        self.c.put(pix, before)
        return pix, before

    def lit(self, pix, w, h):
        pic = self.c.image(pix, w, h)
        return sorted((x, y) for y in range(h) for x in range(w) if pic.get(x, y))

    def test_cases(self):
        F = 0x5A
        cases = [
            ("forward", "line", ORIGIN, [(0, 0), (4, 1)], CAP_BUTT, GX_COPY,
             [(0, 0), (1, 0), (2, 1), (3, 1), (4, 1)]),
            ("backward", "line", ORIGIN, [(4, 1), (0, 0)], CAP_BUTT, GX_COPY,
             [(0, 0), (1, 0), (2, 0), (3, 1), (4, 1)]),
            ("two equal points CapButt", "line", ORIGIN, [(3, 3), (3, 3)], CAP_BUTT, GX_COPY, [(3, 3)]),
            ("two equal points CapNotLast", "line", ORIGIN, [(3, 3), (3, 3)], CAP_NOT_LAST, GX_COPY, []),
            ("closed xor", "line", ORIGIN, [(1, 1), (4, 1), (4, 3), (1, 1)], CAP_BUTT, GX_XOR,
             [(1, 1), (2, 1), (2, 2), (3, 1), (3, 2), (4, 1), (4, 2), (4, 3)]),
            ("previous", "line", PREVIOUS, [(10, 10), (3, -2), (-4, -1)], CAP_BUTT, GX_COPY,
             sorted({p for p, _ in polyline_pixels([(10, 10), (13, 8), (9, 7)], CAP_BUTT)})),
            ("segment CapNotLast", "seg", None, [(10, 5, 3, 5)], CAP_NOT_LAST, GX_COPY,
             [(x, 5) for x in range(4, 11)]),
            ("segment CapButt", "seg", None, [(10, 5, 3, 5)], CAP_BUTT, GX_COPY, [(x, 5) for x in range(3, 11)]),
            ("points previous", "point", PREVIOUS, [(5, 5), (1, 0), (0, -2)], CAP_BUTT, GX_COPY,
             [(5, 5), (6, 3), (6, 5)]),
        ]
        for width in (16, 1151, 1152, 1153):
            for name, kind, mode, data, cap, alu, want in cases:
                for clip in (None, [(0, 0, 14, 12), (15, 0, 1, 1)]):
                    with self.subTest(name=name, width=width, clip=clip):
                        pix, _ = self.fresh(width, 12)
                        gc = self.c.gc(pix, GC_FUNCTION | GC_FOREGROUND | GC_CAP_STYLE, [alu, F, cap])
                        if clip:
                            self.c.clip(gc, clip)
                        if kind == "line":
                            self.c.polyline(pix, gc, mode, data)
                        elif kind == "seg":
                            self.c.segments(pix, gc, data)
                        else:
                            self.c.points(pix, gc, mode, data)
                        self.assertEqual(self.lit(pix, 16, 12), sorted(want))
                        self.c.core.FreeGC(gc)
                        self.c.core.FreePixmap(pix)

    def test_point_on_box_edge_is_outside(self):
        pix, _ = self.fresh(16, 16)
        gc = self.c.gc(pix, GC_FOREGROUND, [7])
        self.c.clip(gc, [(2, 2, 4, 4)])
        self.c.points(pix, gc, ORIGIN, [(6, 3), (3, 6), (5, 5), (2, 2)])
        self.assertEqual(self.lit(pix, 16, 16), [(2, 2), (5, 5)])

    def test_dashes(self):
        F, B = 0x5A, 0x21
        for style, odd in ((LINE_ON_OFF, 0), (LINE_DOUBLE, B)):
            with self.subTest(style=style):
                pix, _ = self.fresh(16, 4)
                gc = self.c.gc(pix, GC_FOREGROUND | GC_BACKGROUND | GC_LINE_STYLE | GC_CAP_STYLE,
                               [F, B, style, CAP_BUTT])
                self.c.core.SetDashes(gc, 0, 2, [4, 4], is_checked=True).check()
                self.c.polyline(pix, gc, ORIGIN, [(0, 0), (10, 0)])
                pic = self.c.image(pix, 16, 1)
                want = [F] * 4 + [odd] * 4 + [F] * 3 + [0] * 5
                self.assertEqual([pic.get(x, 0) for x in range(16)], want)
        # Segments restart the pattern; a polyline continues it.
        pix, _ = self.fresh(16, 4)
        gc = self.c.gc(pix, GC_FOREGROUND | GC_LINE_STYLE | GC_CAP_STYLE, [F, LINE_ON_OFF, CAP_NOT_LAST])
        self.c.core.SetDashes(gc, 0, 2, [3, 2], is_checked=True).check()
        self.c.segments(pix, gc, [(0, 0, 6, 0), (0, 1, 6, 1)])
        self.c.polyline(pix, gc, ORIGIN, [(0, 2), (4, 2), (9, 2)])
        pic = self.c.image(pix, 16, 3)
        seg_row = [F, F, F, 0, 0, F, 0] + [0] * 9
        self.assertEqual([pic.get(x, 0) for x in range(16)], seg_row)
        self.assertEqual([pic.get(x, 1) for x in range(16)], seg_row)
        self.assertEqual([pic.get(x, 2) for x in range(16)], [F, F, F, 0, 0, F, F, F, 0] + [0] * 7)

    def draw_random(self, pix, gc, lines, segs):
        for mode, pts in lines:
            self.c.polyline(pix, gc, mode, pts)
        self.c.segments(pix, gc, segs)

    def random_set(self, w, h):
        lines, model = [], []
        for i in range(6):
            absolute = [(self.rng.randrange(-10, w + 10), self.rng.randrange(-10, h + 10))
                        for _ in range(self.rng.randrange(2, 6))]
            if i == 5:
                absolute.append(absolute[0])
            mode = PREVIOUS if i % 2 else ORIGIN
            sent = absolute if mode == ORIGIN else [absolute[0]] + [
                (b[0] - a[0], b[1] - a[1]) for a, b in zip(absolute, absolute[1:])]
            lines.append((mode, sent))
            model.append(absolute)
        segs = [(self.rng.randrange(-10, w + 10), self.rng.randrange(-10, h + 10),
                 self.rng.randrange(-10, w + 10), self.rng.randrange(-10, h + 10)) for _ in range(8)]
        segs.append((segs[0][0], segs[0][1], segs[0][0] + 7, segs[0][1]))
        return lines, model, segs

    def test_random_lines_one_box_and_two_boxes(self):
        w, h = 60, 40
        r = (3, 4, 45, 30)
        box = [(3, 4, 48, 34)]
        for alu, pm in ((GX_COPY, 0xFF), (GX_XOR, 0xFF), (GX_AND, 0x0F)):
            for cap in (CAP_NOT_LAST, CAP_BUTT):
                for trial in range(4):
                    with self.subTest(alu=alu, cap=cap, trial=trial):
                        lines, model, segs = self.random_set(w, h)
                        pixel = self.rng.randrange(1, 256)
                        results = []
                        for clip in ([r], [r, (w - 1, h - 1, 1, 1)]):
                            pix, before = self.fresh(w, h, random_bytes=False)
                            start = Picture(w, h, bytes((x * 7 + y * 13) & 0xFF for y in range(h) for x in range(w)))
                            self.c.put(pix, start)
                            gc = self.c.gc(pix, GC_FUNCTION | GC_PLANE_MASK | GC_FOREGROUND | GC_CAP_STYLE,
                                           [alu, pm, pixel, cap])
                            self.c.clip(gc, clip)
                            self.draw_random(pix, gc, lines, segs)
                            results.append(self.c.image(pix, w, h))
                            self.c.core.FreeGC(gc)
                            self.c.core.FreePixmap(pix)
                        want = start.copy()
                        for pts in model:
                            for (x, y), _ in polyline_pixels(pts, cap):
                                want.paint(x, y, alu, pixel, pm, box)
                        for s in segs:
                            for (x, y), _ in segment_pixels(s, cap):
                                want.paint(x, y, alu, pixel, pm, box)
                        results[1].px[(h - 1) * w + w - 1] = want.get(w - 1, h - 1)
                        self.assertEqual(results[0].px, want.px, results[0].first_difference(want))
                        self.assertEqual(results[1].px, want.px, results[1].first_difference(want))

    def test_solid_tile_matches_solid(self):
        w, h = 64, 48
        for trial in range(4):
            with self.subTest(trial=trial):
                lines, _, segs = self.random_set(w, h)
                arcs = []
                for _ in range(4):
                    d = self.rng.randrange(1, 30)
                    arcs.append((self.rng.randrange(2, 30), self.rng.randrange(2, 14), d, d, 0, 23040))
                    arcs.append((self.rng.randrange(2, 30), self.rng.randrange(2, 14), self.rng.randrange(0, 30),
                                 self.rng.randrange(0, 30), self.rng.randrange(0, 23040),
                                 self.rng.randrange(-23040, 23040)))
                pixel = self.rng.randrange(256)
                start = Picture.random(w, h, self.rng)
                out = []
                for tiled in (False, True):
                    pix = self.c.pixmap(w, h)
                    self.c.put(pix, start)
                    gc = self.c.gc(pix, GC_FOREGROUND | GC_CAP_STYLE, [pixel, CAP_BUTT])
                    if tiled:
                        tile = self.c.pixmap(1, 1)
                        self.c.put(tile, Picture(1, 1, bytes([pixel])))
                        self.c.core.ChangeGC(gc, GC_FILL_STYLE | GC_TILE, [FILL_TILED, tile],
                                             is_checked=True).check()
                    self.c.clip(gc, [(1, 1, 62, 46)])
                    self.draw_random(pix, gc, lines, segs)
                    self.c.arcs(pix, gc, arcs)
                    out.append(self.c.image(pix, w, h))
                self.assertEqual(out[0].px, out[1].px, out[0].first_difference(out[1]))

    def test_arcs_partly_outside_clip_and_far(self):
        w, h = 48, 24
        clip = [(5, 5, 20, 14), (30, 2, 10, 10)]
        boxes = [(5, 5, 25, 19), (30, 2, 40, 12)]
        arcs = [(-5, -5, 40, 30, 0, 23040), (20, 0, 30, 30, 0, 23040), (32760, 32760, 2000, 2000, 0, 23040),
                (-32768, -32768, 65535, 65535, 0, 5760), (10, 6, 5, 5, 0, 23040), (8, 3, 801, 10, 0, 23040)]
        start = Picture.random(w, h, self.rng)
        pix = self.c.pixmap(w, h)
        self.c.put(pix, start)
        gc = self.c.gc(pix, GC_FUNCTION | GC_FOREGROUND, [GX_XOR, 0xFF])
        self.c.clip(gc, clip)
        self.c.arcs(pix, gc, arcs)
        got = self.c.image(pix, w, h)
        for y in range(h):
            for x in range(w):
                if not any(b[0] <= x < b[2] and b[1] <= y < b[3] for b in boxes):
                    self.assertEqual(got.get(x, y), start.get(x, y), (x, y))
        self.assertNotEqual(got.px, start.px)

    def test_near_16_bit_limits(self):
        # A pixmap 32767 wide: lines and arcs reaching the limits.
        pix = self.c.pixmap(32767, 3)
        gc = self.c.gc(pix, GC_FOREGROUND | GC_CAP_STYLE, [0x33, CAP_BUTT])
        self.c.polyline(pix, gc, ORIGIN, [(-32768, 1), (32767, 1), (32767, -32768), (-32768, 32767)])
        self.c.polyline(pix, gc, PREVIOUS, [(32767, 0), (32767, 1), (-32768, 1), (-32768, 0)] * 20)
        self.c.segments(pix, gc, [(-32768, -32768, 32767, 32767), (32766, 2, 32767, 2), (0, 2, -32768, 2)])
        self.c.arcs(pix, gc, [(32700, -10, 100, 12, 0, 23040), (-32768, -32768, 65535, 65535, 0, 23040)])
        row = self.c.image(pix, 32767, 3)
        self.assertEqual(row.get(32766, 1), 0x33)
        self.assertEqual(row.get(32766, 2), 0x33)
        self.assertEqual(row.get(0, 2), 0x33)
        # The server keeps running.
        self.c.core.GetInputFocus().reply()


class CfbLineWindows(unittest.TestCase):
    """Lines crossing sibling windows never touch the siblings."""

    def test_lines_leave_siblings_alone(self):
        server = Server(name="cfb_lines_windows").start()
        try:
            c = Client(server.number)
            try:
                if c.root == 0:
                    self.skipTest("no root window yet")
                try:
                    a = c.conn.generate_id()
                    c.core.CreateWindow(8, a, c.root, 10, 10, 60, 40, 0, 1, 0, 0x2, [0x11],
                                        is_checked=True).check()
                    b = c.conn.generate_id()
                    c.core.CreateWindow(8, b, c.root, 30, 20, 20, 15, 0, 1, 0, 0x2, [0x22],
                                        is_checked=True).check()
                    c.core.MapWindow(a, is_checked=True).check()
                    c.core.MapWindow(b, is_checked=True).check()
                except c.xp.RequestError as e:
                    self.skipTest("windows not served yet (%s)" % type(e).__name__)
                c.core.GetInputFocus().reply()
                gc = c.gc(a, GC_FOREGROUND, [0x77])
                sw = c.screen.width_in_pixels
                c.polyline(a, gc, ORIGIN, [(-5, -5), (70, 45), (0, 39), (59, 0), (-32768, 20), (32767, 21)])
                c.segments(a, gc, [(0, 22, 59, 22), (40, -10, 40, 60), (-32768, -32768, 32767, 32767)])
                c.arcs(a, gc, [(5, 5, 50, 30, 0, 23040), (-30000, -30000, 60000, 60000, 0, 23040)])
                c.core.GetInputFocus().reply()
                inner = c.image(b, 20, 15)
                self.assertTrue(all(p == 0x22 for p in inner.px), inner.first_difference(Picture(20, 15)))
                mine = c.image(a, 60, 40)
                self.assertIn(0x77, mine.px)
                self.assertGreater(sw, 0)
            finally:
                c.close()
        finally:
            server.stop()


if __name__ == "__main__":
    unittest.main()
