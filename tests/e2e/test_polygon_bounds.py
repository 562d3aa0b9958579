"""The worst polygon a client can send: one FillPolygon, Complex or
Nonconvex, of 65,000 (and 16,000) random points across the whole 16-bit
range, on the root window, under either fill rule. After each one a second
client's GetInputFocus is answered within a liveness bound (several times
what the request should take; a hang or a server walking every row of the
range fails it), the server still runs and the drawing client got no
error. A polygon of a few points at the same extremes is checked pixel by
pixel with GetImage against a brute-force model of the fill rules.

Raw-protocol clients, so only what the test asks is sent."""

import random
import struct
import time
import unittest

import rawx
from qzharness import Server

FILL_POLYGON, CREATE_GC, CHANGE_GC, GET_IMAGE, CLEAR_AREA = 69, 55, 56, 73, 61
GC_FOREGROUND, GC_FILL_RULE = 0x4, 0x200
EVEN_ODD, WINDING = 0, 1
COMPLEX, NONCONVEX = 0, 1
LIVENESS_BOUND = 10.0       # seconds; the request should take well under 2
SOCKET_TIMEOUT = 600.0
MODEL_SIDE = 100            # a multiple of 4: GetImage rows need no padding
FOREGROUND = 0x5A           # a pixel value the root's background does not hold


def random_points(count, seed):
    rng = random.Random(seed)
    return [(rng.randrange(-32768, 32768), rng.randrange(-32768, 32768)) for _ in range(count)]


def model_inside(points, px, py, rule):
    """Whether the centre of pixel (px, py) is inside: sides own their top
    row and not their bottom one; a crossing at or left of the centre
    counts."""
    crossings = winding = 0
    previous = points[-1]
    for current in points:
        (ax, ay), (bx, by) = previous, current
        previous = current
        if ay == by:
            continue
        (tx, ty), (ux, uy) = ((ax, ay), (bx, by)) if ay < by else ((bx, by), (ax, ay))
        if py < ty or py >= uy:
            continue
        if (py - ty) * (ux - tx) <= (px - tx) * (uy - ty):
            crossings += 1
            winding += 1 if by > ay else -1
    return crossings % 2 == 1 if rule == EVEN_ODD else winding != 0


class Drawer:
    """The client that keeps the generation open and fills on the root."""

    def __init__(self, server):
        self.conn = rawx.Connection.unix(server.number, timeout=SOCKET_TIMEOUT)
        setup = self.conn.handshake(timeout=SOCKET_TIMEOUT)
        assert setup.status == 1, setup.reason
        screen = setup.roots[0]
        self.root = screen.root
        self.gc = setup.resource_id_base + 1
        self.conn.request(CREATE_GC, struct.pack("=IIII", self.gc, self.root, GC_FOREGROUND, FOREGROUND))
        self.assert_clean()

    def assert_clean(self):
        errors = [p for p in self.conn.sync(timeout=SOCKET_TIMEOUT) if p.kind == "error"]
        if errors:
            raise AssertionError("errors: %r" % errors)

    def fill(self, points, shape, rule):
        self.conn.request(CHANGE_GC, struct.pack("=III", self.gc, GC_FILL_RULE, rule))
        body = struct.pack("=IIBB2x", self.root, self.gc, shape, 0)
        self.conn.request(FILL_POLYGON, body + b"".join(struct.pack("=hh", x, y) for x, y in points))

    def clear(self):
        self.conn.request(CLEAR_AREA, struct.pack("=IhhHH", self.root, 0, 0, MODEL_SIDE, MODEL_SIDE))

    def image(self):
        seq = self.conn.request(GET_IMAGE, struct.pack("=IhhHHI", self.root, 0, 0, MODEL_SIDE, MODEL_SIDE,
                                                        0xFFFFFFFF), detail=2)
        reply = self.conn.reply(seq, timeout=SOCKET_TIMEOUT)
        if reply.kind != "reply":
            raise AssertionError("GetImage: %r" % reply)
        assert reply.raw[1] == 8, "depth %d" % reply.raw[1]
        data = reply.raw[32:]
        return [[data[y * MODEL_SIDE + x] for x in range(MODEL_SIDE)] for y in range(MODEL_SIDE)]

    def close(self):
        self.conn.close()


class BoundedPolygons(unittest.TestCase):

    def test_worst_polygons_leave_the_server_answering(self):
        cases = [("65,000 points, complex, even-odd", 65000, COMPLEX, EVEN_ODD),
                 ("65,000 points, complex, winding", 65000, COMPLEX, WINDING),
                 ("16,000 points, nonconvex, winding", 16000, NONCONVEX, WINDING)]
        with Server(name="polygon-bounds") as server:
            server.start()
            drawer = Drawer(server)
            for name, count, shape, rule in cases:
                with self.subTest(name):
                    start = time.monotonic()
                    drawer.fill(random_points(count, count + rule), shape, rule)
                    self.assertTrue(server.serves_another_client(SOCKET_TIMEOUT), server.describe())
                    elapsed = time.monotonic() - start
                    self.assertLess(elapsed, LIVENESS_BOUND, "the other client waited %.1f s" % elapsed)
                    drawer.assert_clean()
            drawer.close()
            self.assertEqual(server.stop(), 0, server.describe())

    def test_extreme_points_fill_the_pixels_the_rules_name(self):
        with Server(name="polygon-bounds-pixels") as server:
            server.start()
            drawer = Drawer(server)
            rng = random.Random(4040)
            for round_ in range(4):
                points = random_points(6 + 4 * round_, round_)
                # Half the points on the checked corner, so sides end there.
                for i in range(0, len(points), 2):
                    points[i] = (rng.randrange(-10, MODEL_SIDE + 10), rng.randrange(-10, MODEL_SIDE + 10))
                for rule in (EVEN_ODD, WINDING):
                    with self.subTest(round=round_, rule=rule):
                        drawer.clear()
                        drawer.fill(points, COMPLEX, rule)
                        got = drawer.image()
                        wrong = [(x, y) for y in range(MODEL_SIDE) for x in range(MODEL_SIDE)
                                 if (got[y][x] == FOREGROUND) != model_inside(points, x, y, rule)]
                        self.assertEqual(wrong[:5], [], "%d wrong pixels" % len(wrong))
            drawer.assert_clean()
            drawer.close()
            self.assertEqual(server.stop(), 0, server.describe())


if __name__ == "__main__":
    unittest.main()
