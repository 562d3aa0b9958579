"""The worst wide and dashed lines a client can send (line width 65535,
dashed, across the whole 16-bit range, on a mapped 1000 x 1000 window)
leave the server serving everyone: after each one, a second client's
GetInputFocus is answered and the server still runs; and SIGTERM sent
while a queue of them is being drawn ends the server with status 0.

No timing is asserted: the socket timeouts are generous, so a slow build
passes as long as the server answers at all."""

import struct
import unittest

import rawx
from qzharness import Server

CREATE_WINDOW, MAP_WINDOW, CREATE_GC, CHANGE_GC = 1, 8, 55, 56
POLY_LINE, POLY_SEGMENT, POLY_RECTANGLE = 65, 66, 67
GC_LINE_WIDTH, GC_LINE_STYLE, GC_CAP_STYLE, GC_JOIN_STYLE = 0x10, 0x20, 0x40, 0x80
LINE_ON_OFF_DASH, LINE_DOUBLE_DASH = 1, 2
CAP_BUTT, CAP_ROUND, CAP_PROJECTING = 1, 2, 3
JOIN_MITER, JOIN_ROUND, JOIN_BEVEL = 0, 1, 2
COORD_ORIGIN, COORD_PREVIOUS = 0, 1
TIMEOUT = 600.0

GRID_VALUES = (-32768, 32767, 0, -1, 16384, -16384)


def points(pairs):
    return b"".join(struct.pack("<hh", x, y) for x, y in pairs)


def worst_requests(drawable, gc):
    """(name, opcode, detail, body) of each worst line request."""
    head = struct.pack("<II", drawable, gc)
    corners = [(-32768, -32768), (32767, 32767), (-32768, 32767), (32767, -32768), (0, -32768), (0, 32767)]
    grid = [(x, y) for y in GRID_VALUES for x in GRID_VALUES]
    segments = [(-32768, -32768, 32767, 32767), (32767, -32768, -32768, 32767), (-32768, 500, 32767, 400)]
    rects = [(-32768, -32768, 65535, 65535), (-32000, 300, 64000, 200)]
    return [
        ("PolyLine across the range", POLY_LINE, COORD_ORIGIN, head + points(corners)),
        ("PolyLine relative grid", POLY_LINE, COORD_PREVIOUS, head + points(grid)),
        ("PolySegment across the range", POLY_SEGMENT, 0,
         head + b"".join(struct.pack("<hhhh", *s) for s in segments)),
        ("PolyRectangle of the range", POLY_RECTANGLE, 0,
         head + b"".join(struct.pack("<hhHH", *r) for r in rects)),
    ]


STYLES = [
    ("on-off, round caps, miter joins", (65535, LINE_ON_OFF_DASH, CAP_ROUND, JOIN_MITER)),
    ("on-off, projecting caps, bevel joins", (65535, LINE_ON_OFF_DASH, CAP_PROJECTING, JOIN_BEVEL)),
    ("double-dash, butt caps, round joins", (65535, LINE_DOUBLE_DASH, CAP_BUTT, JOIN_ROUND)),
]
STYLE_MASK = GC_LINE_WIDTH | GC_LINE_STYLE | GC_CAP_STYLE | GC_JOIN_STYLE


class Drawer:
    """The client that keeps its connection (and so the generation) open:
    a mapped 1000 x 1000 window and a GC on it."""

    def __init__(self, server):
        self.c = rawx.Connection.unix(server.number, timeout=TIMEOUT)
        setup = self.c.handshake(timeout=TIMEOUT)
        assert setup.status == 1, setup.reason
        base = setup.resource_id_base
        root = setup.roots[0].root
        self.window, self.gc = base + 1, base + 2
        p = self.c.pack
        self.c.request(CREATE_WINDOW, p("IIhhHHHHII", self.window, root, 0, 0, 1000, 1000, 0, 1, 0, 0), detail=0)
        self.c.request(MAP_WINDOW, p("I", self.window))
        self.c.request(CREATE_GC, p("III", self.gc, self.window, 0))
        errors = [x for x in self.c.sync(TIMEOUT) if x.kind == "error"]
        assert not errors, errors

    def style(self, values):
        self.c.request(CHANGE_GC, self.c.pack("II", self.gc, STYLE_MASK) + self.c.pack("IIII", *values))

    def send(self, request):
        _, opcode, detail, body = request
        self.c.request(opcode, body, detail=detail)

    def close(self):
        self.c.close()


class WorstWideLines(unittest.TestCase):

    def test_each_worst_line_leaves_the_server_serving_others(self):
        with Server(name="wide-line-bounds") as s:
            s.start()
            drawer = Drawer(s)
            for style_name, values in STYLES:
                drawer.style(values)
                for request in worst_requests(drawer.window, drawer.gc):
                    with self.subTest(style=style_name, request=request[0]):
                        drawer.send(request)
                        self.assertTrue(s.serves_another_client(TIMEOUT), s.describe())
                        errors = [x for x in drawer.c.sync(TIMEOUT) if x.kind == "error"]
                        self.assertEqual(errors, [])
            drawer.close()
            self.assertEqual(s.stop(), 0, s.describe())

    def test_sigterm_while_worst_lines_are_drawn_ends_the_server(self):
        with Server(name="wide-line-sigterm") as s:
            s.start()
            drawer = Drawer(s)
            drawer.style(STYLES[0][1])
            requests = worst_requests(drawer.window, drawer.gc)
            for _ in range(10):
                for request in requests:
                    drawer.send(request)
            self.assertEqual(s.stop(timeout=TIMEOUT), 0, s.describe())
            self.assertNotIn("Fatal server error", s.log())
            drawer.close()


if __name__ == "__main__":
    unittest.main()
