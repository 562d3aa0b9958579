"""Arcs as a client sees them on a depth-8 pixmap: PolyArc at line widths
0, 1, 3 and 10, solid, on-off and double dashed, and PolyFillArc pies and
chords, read back with GetImage and judged against tolerant references
computed here from the ideal ellipse (pixel (X, Y) samples the point
(X, Y); the arc's box runs from x to x + width). Under GXxor each pixel of
one arc, or of a joined run of arcs, changes once.

The client is xcffib, which sends only what the test asks. The checks skip
themselves until pixmaps can be made (they need the root window of the
setup block)."""

import math
import struct
import unittest

from qzharness import ServerWithKeeper

GX_COPY, GX_XOR = 3, 6
Z_PIXMAP = 2
GC_FUNCTION, GC_FOREGROUND, GC_BACKGROUND = 0x1, 0x4, 0x8
GC_LINE_WIDTH, GC_LINE_STYLE, GC_CAP_STYLE = 0x10, 0x20, 0x40
GC_ARC_MODE, GC_DASH_LIST = 0x400000, 0x200000
LINE_SOLID, LINE_ON_OFF_DASH, LINE_DOUBLE_DASH = 0, 1, 2
CAP_BUTT = 1
ARC_CHORD, ARC_PIE_SLICE = 0, 1
SIDE = 72
FULL = 2 * math.pi


def arcs_bytes(arcs):
    return [struct.pack("=hhHHhh", *a) for a in arcs]


class Curve:
    """The part of an ellipse an arc covers, sampled densely."""

    def __init__(self, arc):
        x, y, w, h, a1, a2 = arc
        self.cx, self.cy, self.a, self.b = x + w / 2, y + h / 2, w / 2, h / 2
        extent = max(-23040, min(23040, a2)) / 64 * math.pi / 180
        start = a1 / 64 * math.pi / 180 + min(extent, 0)
        self.start, self.span = start % FULL, abs(extent)
        n = max(64, int(4 * (self.a + self.b) * max(self.span, 0.05)))
        self.points = [self.at(self.start + self.span * i / n) for i in range(n + 1)]
        m = 720
        self.full = [(self.at(FULL * i / m), FULL * i / m) for i in range(m)]

    def at(self, t):
        return (self.cx + self.a * math.cos(t), self.cy - self.b * math.sin(t))

    def distance(self, px, py):
        return math.sqrt(min((qx - px) ** 2 + (qy - py) ** 2 for qx, qy in self.points))

    def nearest_full(self, px, py):
        """Distance to the whole ellipse and the parameter of its nearest
        point (coarse, then refined)."""
        d2 = lambda t: (self.cx + self.a * math.cos(t) - px) ** 2 + (self.cy - self.b * math.sin(t) - py) ** 2
        best = min(self.full, key=lambda q: (q[0][0] - px) ** 2 + (q[0][1] - py) ** 2)[1]
        lo, hi = best - FULL / 720, best + FULL / 720
        for _ in range(30):
            m1, m2 = lo + (hi - lo) / 3, hi - (hi - lo) / 3
            if d2(m1) < d2(m2):
                hi = m2
            else:
                lo = m1
        t = (lo + hi) / 2
        return math.sqrt(d2(t)), t % FULL

    def inside_range(self, t, margin):
        o = (t - self.start) % FULL
        return margin <= o <= self.span - margin


class Client:
    def __init__(self, number):
        import xcffib
        import xcffib.xproto  # noqa: F401  (sets the core protocol)
        self.conn = xcffib.connect(display=":%d" % number)
        self.core = self.conn.core
        self.root = self.conn.get_setup().roots[0].root

    def close(self):
        self.conn.disconnect()

    def pixmap(self):
        pid = self.conn.generate_id()
        self.core.CreatePixmap(8, pid, self.root, SIDE, SIDE, is_checked=True).check()
        gc = self.gc(pid, GC_FOREGROUND, [0])
        self.core.PolyFillRectangle(pid, gc, 1, [struct.pack("=hhHH", 0, 0, SIDE, SIDE)], is_checked=True).check()
        self.core.FreeGC(gc)
        return pid

    def gc(self, drawable, mask, values):
        gid = self.conn.generate_id()
        self.core.CreateGC(gid, drawable, mask, list(values), is_checked=True).check()
        return gid

    def pixels(self, drawable):
        reply = self.core.GetImage(Z_PIXMAP, drawable, 0, 0, SIDE, SIDE, 0xFFFFFFFF).reply()
        data = reply.data
        data = data.raw if hasattr(data, "raw") else bytes(data.buf()) if hasattr(data, "buf") else bytes(data)
        row = (SIDE + 3) & ~3
        return {(x, y): data[y * row + x] for y in range(SIDE) for x in range(SIDE) if data[y * row + x]}

    def draw(self, arcs, *, lw=0, style=LINE_SOLID, dashes=None, alu=GX_COPY, fill=None, times=1):
        pix = self.pixmap()
        mask = GC_FUNCTION | GC_FOREGROUND | GC_BACKGROUND | GC_LINE_WIDTH | GC_LINE_STYLE | GC_CAP_STYLE
        values = [alu, 1, 2, lw, style, CAP_BUTT]
        if dashes is not None:
            mask |= GC_DASH_LIST
            values.append(dashes)
        if fill is not None:
            mask |= GC_ARC_MODE
            values.append(fill)
        gc = self.gc(pix, mask, values)
        for _ in range(times):
            if fill is None:
                self.core.PolyArc(pix, gc, len(arcs), arcs_bytes(arcs), is_checked=True).check()
            else:
                self.core.PolyFillArc(pix, gc, len(arcs), arcs_bytes(arcs), is_checked=True).check()
        got = self.pixels(pix)
        self.core.FreeGC(gc)
        self.core.FreePixmap(pix)
        return got


class MiArcs(ServerWithKeeper):

    server_name = "mi_arcs"
    keeper_attribute = "c"
    server_end = "stop"

    @classmethod
    def open_keeper(cls):
        return Client(cls.server.number)

    def setUp(self):
        if not self.c.root:
            self.skipTest("no root window in the setup block yet [setup]: no pixmap can be made")

    def require_thin_arcs(self):
        if not self.c.draw([(10, 10, 30, 30, 0, 23040)]):
            self.skipTest("the eight-bit framebuffer draws no solid thin arcs yet [cfb-arcs]")

    def require_filled_arcs(self):
        if not self.c.draw([(10, 10, 30, 30, 0, 23040)], fill=ARC_PIE_SLICE):
            self.skipTest("the eight-bit framebuffer fills no arcs yet [cfb-arcs]")

    def require_bitmap_drawing(self):
        """Non-idempotent wide arcs are drawn into a depth-1 scratch bitmap."""
        pid = self.c.conn.generate_id()
        self.c.core.CreatePixmap(1, pid, self.c.root, 8, 8, is_checked=True).check()
        gc = self.c.gc(pid, GC_FOREGROUND, [1])
        self.c.core.PolyFillRectangle(pid, gc, 1, [struct.pack("=hhHH", 0, 0, 8, 8)], is_checked=True).check()
        reply = self.c.core.GetImage(Z_PIXMAP, pid, 0, 0, 8, 8, 1).reply()
        data = reply.data
        data = data.raw if hasattr(data, "raw") else bytes(data.buf()) if hasattr(data, "buf") else bytes(data)
        self.c.core.FreeGC(gc)
        self.c.core.FreePixmap(pid)
        if not any(data):
            self.skipTest("depth-1 GCs of the screen draw nothing yet [mfb-core]: no scratch bitmap")

    def check_band(self, arc, lw, lit):
        """Pixels well inside the pen band of the arc's range are lit; every
        lit pixel lies near the arc's own part of the curve."""
        curve = Curve(arc)
        half = max(lw, 1) / 2
        margin = 1.5 / min(curve.a, curve.b)
        stray = [p for p in lit if curve.distance(*p) >= half + 0.5 + (0.5 if lw <= 1 else 0)]
        self.assertEqual(stray, [], "lit pixels away from the arc")
        missing = []
        x, y, w, h = arc[:4]
        reach = int(half) + 2
        for py in range(max(0, y - reach), min(SIDE, y + h + reach + 1)):
            for px in range(max(0, x - reach), min(SIDE, x + w + reach + 1)):
                if (px, py) in lit:
                    continue
                d, t = curve.nearest_full(px, py)
                if d <= half - 0.5 and curve.inside_range(t, margin):
                    missing.append((px, py))
        self.assertEqual(missing, [], "pixels inside the pen band left unlit")
        if lw <= 1:
            # A thin arc leaves no gap: every point of its range has a lit
            # pixel within one pixel.
            gaps = [q for q in curve.points[2:-2]
                    if not any((round(q[0]) + dx, round(q[1]) + dy) in lit for dx in (-1, 0, 1) for dy in (-1, 0, 1))]
            self.assertEqual(gaps, [], "gaps in a thin arc")

    def test_widths_against_the_pen_band(self):
        cases = [
            (0, (8, 10, 50, 40, 1000, 15000)),
            (0, (6, 6, 60, 60, 0, 23040)),
            (1, (8, 10, 50, 40, 20000, 8000)),
            (3, (8, 10, 54, 45, 3000, -12000)),
            (3, (10, 8, 48, 48, 0, 23040)),
            (10, (12, 12, 46, 40, 2000, 14000)),
            (10, (14, 16, 44, 36, 0, 23040)),
        ]
        for lw, arc in cases:
            with self.subTest(lw=lw, arc=arc):
                if lw == 0:
                    self.require_thin_arcs()
                self.check_band(arc, lw, self.c.draw([arc], lw=lw))

    def test_dashed_arcs_draw_part_of_the_solid_band(self):
        arc = (8, 8, 56, 50, 0, 20000)
        for lw in (0, 3):
            with self.subTest(lw=lw):
                if lw == 0:
                    self.require_thin_arcs()
                solid = self.c.draw([arc], lw=lw)
                dashed = self.c.draw([arc], lw=lw, style=LINE_ON_OFF_DASH, dashes=5)
                curve = Curve(arc)
                stray = [p for p in dashed if curve.distance(*p) >= max(lw, 1) / 2 + 1.0]
                self.assertEqual(stray, [])
                self.assertTrue(0.25 * len(solid) < len(dashed) < 0.75 * len(solid), (len(dashed), len(solid)))
                double = self.c.draw([arc], lw=lw, style=LINE_DOUBLE_DASH, dashes=5)
                self.assertEqual(set(double), set(solid), "both phases together cover the solid arc")
                self.assertEqual({v for v in double.values()}, {1, 2}, "even dashes foreground, odd background")

    def test_one_long_dash_is_the_solid_thin_arc(self):
        # Dashed thin arcs are drawn by the generic code whatever the
        # framebuffer does: a dash longer than the arc draws all of it.
        arc = (8, 10, 50, 40, 1000, 15000)
        self.check_band(arc, 0, self.c.draw([arc], style=LINE_ON_OFF_DASH, dashes=255))

    def test_xor_changes_each_pixel_of_a_run_once(self):
        self.require_bitmap_drawing()
        joined = [(10, 10, 50, 44, 0, 9000), (10, 10, 50, 44, 9000, 9000)]
        for lw in (3, 8):
            with self.subTest(lw=lw):
                copy = self.c.draw(joined, lw=lw)
                xor = self.c.draw(joined, lw=lw, alu=GX_XOR)
                self.assertTrue(copy)
                if not xor:
                    self.skipTest("the screen's depth-1 scratch GC draws nothing into bitmaps yet")
                self.assertEqual(xor, copy)
                self.assertEqual(self.c.draw(joined, lw=lw, alu=GX_XOR, times=2), {})

    def test_filled_pies_and_chords(self):
        cases = [
            (ARC_PIE_SLICE, (6, 8, 60, 50, 1000, 9000)),
            (ARC_PIE_SLICE, (6, 6, 58, 58, 20000, -14000)),
            (ARC_CHORD, (6, 8, 60, 50, 1000, 9000)),
            (ARC_CHORD, (10, 6, 45, 60, 14000, 12000)),
            (ARC_PIE_SLICE, (8, 8, 50, 40, 0, 23040)),
        ]
        self.require_filled_arcs()
        for mode, arc in cases:
            with self.subTest(mode=mode, arc=arc):
                lit = self.c.draw([arc], fill=mode)
                x, y, w, h, a1, a2 = arc
                cx, cy, a, b = x + w / 2, y + h / 2, w / 2, h / 2
                extent = max(-23040, min(23040, a2)) / 64 * math.pi / 180
                start = (a1 / 64 * math.pi / 180 + min(extent, 0)) % FULL
                span = abs(extent)
                p0 = (cx + a * math.cos(start), cy - b * math.sin(start))
                p1 = (cx + a * math.cos(start + span), cy - b * math.sin(start + span))
                mid = (cx + a * math.cos(start + span / 2), cy - b * math.sin(start + span / 2))
                chord = (p1[0] - p0[0], p1[1] - p0[1])
                chord_length = math.hypot(*chord)

                def chord_side(qx, qy):
                    return (chord[0] * (qy - p0[1]) - chord[1] * (qx - p0[0])) / chord_length

                mid_sign = 1 if chord_side(*mid) > 0 else -1
                bad = []
                for py in range(SIDE):
                    for px in range(SIDE):
                        u, v = (px - cx) / a, -(py - cy) / b
                        rho = math.hypot(u, v)
                        # Lower bounds of the distance in pixels to the ellipse
                        # (positive inside) and to the cut (positive on the
                        # filled side), taken in the ellipse's own circle.
                        edge = (1 - rho) * min(a, b)
                        if span >= FULL or chord_length == 0:
                            side_ok = 10.0
                        elif mode == ARC_PIE_SLICE:
                            o = (math.atan2(v, u) - start) % FULL
                            off = min(o, span - o) if o <= span else -min(o - span, FULL - o)
                            side_ok = math.copysign(rho * min(a, b) * math.sin(min(abs(off), math.pi / 2)), off)
                        else:
                            side_ok = mid_sign * chord_side(px, py)
                        inside = min(edge, side_ok)
                        if inside >= 1.0 and (px, py) not in lit:
                            bad.append(("unlit", px, py))
                        if inside <= -1.0 and (px, py) in lit:
                            bad.append(("lit", px, py))
                self.assertEqual(bad, [])


if __name__ == "__main__":
    unittest.main()
