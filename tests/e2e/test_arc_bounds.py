"""Arcs far larger than the window they are drawn on: one client sends a
PolyArc of one full arc at (-32768, -32768) sized 65535 x 65535 with line
widths 65535, 2000 and 1000 and on-off (or double) dashes on a mapped
1000 x 1000 window, or 13,000 moderate wide dashed arcs in one request; a
second client's GetInputFocus is then answered (a liveness check with a
generous socket timeout, no timing) and the server still runs, and SIGTERM
behind a queue of such requests ends it. The widest arc with round caps
and joins at every dash end, the same with one-pixel dashes and butt caps,
and 65,000 pie slices each filling the whole screen are each answered
within a liveness bound (several times what they take). Where the
ring covers the whole window (width 65535, solid, also under GXxor through
the scratch bitmap), GetImage shows every pixel drawn.

Raw-protocol clients, so only what the test asks is sent."""

import random
import signal
import struct
import unittest

import rawx
from qzharness import Server

GX_COPY, GX_XOR = 3, 6
GC_FUNCTION, GC_FOREGROUND, GC_BACKGROUND = 0x1, 0x4, 0x8
GC_LINE_WIDTH, GC_LINE_STYLE, GC_CAP_STYLE, GC_JOIN_STYLE = 0x10, 0x20, 0x40, 0x80
GC_ARC_MODE = 0x400000
JOIN_MITER, JOIN_ROUND = 0, 1
ARC_PIE_SLICE = 1
LINE_SOLID, LINE_ON_OFF_DASH, LINE_DOUBLE_DASH = 0, 1, 2
CAP_BUTT, CAP_ROUND, CAP_PROJECTING = 1, 2, 3
CW_BACK_PIXEL = 0x2
SIDE = 1000
ANSWER_TIMEOUT = 600.0      # generous: liveness, not speed
# Requests bounded by what they can change are answered well within this
# (they take about a second; before, 16 to 50 s); the sanitizer build runs
# several times slower.
BOUNDED_TIMEOUT = 10.0
SANITIZED_SLOWDOWN = 4
HUGE = (-32768, -32768, 65535, 65535, 0, 23040)


def many_arcs():
    rng = random.Random(35)
    return [(rng.randrange(-10000, 10000), rng.randrange(-10000, 10000), rng.randrange(50, 450),
             rng.randrange(50, 450), rng.randrange(23040), 23040 - rng.randrange(9000))
            for _ in range(13000)]


# name, arcs, line width, line style, cap style, function
CASES = (
    ("65535 arc, width 65535, on-off", [HUGE], 65535, LINE_ON_OFF_DASH, CAP_BUTT, GX_COPY),
    ("65535 arc, width 2000, on-off", [HUGE], 2000, LINE_ON_OFF_DASH, CAP_BUTT, GX_COPY),
    ("65535 arc, width 1000, on-off", [HUGE], 1000, LINE_ON_OFF_DASH, CAP_BUTT, GX_COPY),
    ("65535 arc, width 2000, double", [HUGE], 2000, LINE_DOUBLE_DASH, CAP_BUTT, GX_COPY),
    ("65535 arc, width 65535, xor", [HUGE], 65535, LINE_ON_OFF_DASH, CAP_BUTT, GX_XOR),
    ("13,000 moderate dashed arcs", many_arcs(), 30, LINE_ON_OFF_DASH, CAP_PROJECTING, GX_COPY),
)


class Drawer:
    """The client that owns the window and sends the arcs."""

    def __init__(self, server):
        self.conn = rawx.Connection.unix(server.number)
        setup = self.conn.handshake()
        self.base = setup.resource_id_base
        self.root = setup.roots[0].root
        self.next_id = 1
        self.window = self.new_id()
        self.conn.request(rawx.OP["CreateWindow"],
                          struct.pack("=IIhhHHHHII", self.window, self.root, 0, 0, SIDE, SIDE, 0, 1, 0,
                                      CW_BACK_PIXEL) + struct.pack("=I", 0))
        self.conn.request(rawx.OP["MapWindow"], struct.pack("=I", self.window))
        self.assert_clean()

    def new_id(self):
        self.next_id += 1
        return self.base | self.next_id

    def assert_clean(self):
        errors = [p for p in self.conn.sync(timeout=ANSWER_TIMEOUT) if p.kind == "error"]
        if errors:
            raise AssertionError("errors: %r" % errors)

    def poly_arc(self, arcs, width, style, cap, function, join=JOIN_MITER, dashes=None):
        gc = self.new_id()
        mask = GC_FUNCTION | GC_FOREGROUND | GC_BACKGROUND | GC_LINE_WIDTH | GC_LINE_STYLE | GC_CAP_STYLE | GC_JOIN_STYLE
        self.conn.request(55, struct.pack("=III", gc, self.window, mask) +
                          struct.pack("=IIIIIII", function, 1, 2, width, style, cap, join))
        if dashes:
            self.conn.request(58, struct.pack("=IHH", gc, 0, len(dashes)) + bytes(dashes))
        body = struct.pack("=II", self.window, gc) + b"".join(struct.pack("=hhHHhh", *a) for a in arcs)
        self.conn.request(68, body)
        return gc

    def poly_fill_arc(self, drawable, arcs, per_request=16000):
        """Pie slices on the drawable, as many requests as the length
        limit needs."""
        gc = self.new_id()
        self.conn.request(55, struct.pack("=III", gc, drawable, GC_FOREGROUND | GC_ARC_MODE) +
                          struct.pack("=II", 1, ARC_PIE_SLICE))
        for at in range(0, len(arcs), per_request):
            body = struct.pack("=II", drawable, gc) + b"".join(
                struct.pack("=hhHHhh", *a) for a in arcs[at:at + per_request])
            self.conn.request(71, body)

    def clear(self):
        # ClearArea of the whole window.
        self.conn.request(61, struct.pack("=IhhHH", self.window, 0, 0, 0, 0))

    def rows(self, y, height):
        seq = self.conn.request(rawx.OP["GetImage"], struct.pack("=IhhHHI", self.window, 0, y, SIDE, height,
                                                                  0xFFFFFFFF), detail=2)
        reply = self.conn.reply(seq, timeout=ANSWER_TIMEOUT)
        if reply.kind != "reply":
            raise AssertionError("GetImage: %r" % reply)
        return reply.raw[32:32 + SIDE * height]

    def close(self):
        self.conn.close()


class BoundedArcs(unittest.TestCase):

    def test_worst_arcs_leave_the_server_answering(self):
        with Server(name="arc-bounds") as server:
            server.start()
            drawer = Drawer(server)
            for name, arcs, width, style, cap, function in CASES:
                with self.subTest(name):
                    drawer.poly_arc(arcs, width, style, cap, function)
                    self.assertTrue(server.serves_another_client(ANSWER_TIMEOUT), server.describe())
                    drawer.assert_clean()
            drawer.close()
            self.assertEqual(server.stop(), 0, server.describe())

    def test_widest_caps_joins_and_screen_filling_slices_are_answered_soon(self):
        # Each cap of the widest pen is a half disc over the whole window:
        # only its visible rows are worked out. A filled arc over the whole
        # coordinate range steps only the screen's rows.
        covering = (-32768, -32768, 65535, 65535, 260 * 64, 300 * 64)
        with Server(name="arc-bounds-soon") as server:
            server.start()
            with open("/proc/%d/maps" % server.proc.pid) as maps:
                bound = BOUNDED_TIMEOUT * (SANITIZED_SLOWDOWN if "libasan" in maps.read() else 1)
            drawer = Drawer(server)
            for name, send in (
                    ("on-off round caps and joins", lambda: drawer.poly_arc(
                        [HUGE], 65535, LINE_ON_OFF_DASH, CAP_ROUND, GX_COPY, JOIN_ROUND)),
                    ("one-pixel dashes, butt caps", lambda: drawer.poly_arc(
                        [HUGE], 65535, LINE_ON_OFF_DASH, CAP_BUTT, GX_COPY, JOIN_ROUND, [1, 1])),
                    ("65,000 screen-covering pie slices", lambda: drawer.poly_fill_arc(
                        drawer.root, [covering] * 65000))):
                with self.subTest(name):
                    drawer.assert_clean()
                    send()
                    self.assertTrue(server.serves_another_client(bound), server.describe())
                    drawer.assert_clean()
            drawer.close()
            self.assertEqual(server.stop(), 0, server.describe())

    def test_sigterm_behind_a_queue_of_worst_arcs_ends_the_server(self):
        # The handler only sets a flag; bounded requests let the dispatch
        # loop see it between them.
        with Server(name="arc-bounds-term") as server:
            server.start()
            drawer = Drawer(server)
            for _ in range(10):
                drawer.poly_arc([HUGE], 65535, LINE_ON_OFF_DASH, CAP_BUTT, GX_COPY)
            self.assertEqual(server.stop(signal.SIGTERM), 0, server.describe())
            drawer.close()

    def test_a_ring_over_the_whole_window_draws_every_pixel(self):
        # The ring of width 65535 around the centre (-0.5, -0.5) reaches
        # from the centre to 65535 away: every pixel of the window lies
        # inside it. Under GXxor a partial arc (the missing wedge lies above
        # the window) goes through the scratch bitmap: each pixel once.
        with Server(name="arc-bounds-pixels") as server:
            server.start()
            drawer = Drawer(server)
            for name, arc, function in (("solid copy", HUGE, GX_COPY),
                                        ("solid xor", (-32768, -32768, 65535, 65535, 0, 23039), GX_XOR)):
                with self.subTest(name):
                    drawer.clear()
                    drawer.poly_arc([arc], 65535, LINE_SOLID, CAP_BUTT, function)
                    for y in (0, 499, 996):
                        self.assertEqual(set(drawer.rows(y, 4)), {1}, "rows %d.." % y)
            drawer.assert_clean()
            drawer.close()
            self.assertEqual(server.stop(), 0, server.describe())


if __name__ == "__main__":
    unittest.main()
