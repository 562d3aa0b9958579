"""The worst wide lines, arcs and polygons a client can send on the root,
one request each, leave a second client answered within a liveness bound
(an order of magnitude above what the request takes): 400 random segments
of the widest on-off dashed round-capped pen across the whole coordinate
range, one such segment with one-pixel dashes, 60 random arcs of that pen,
and a FillPolygon of 1,000,000 random points through BIG-REQUESTS under
either fill rule. The bound is taken from the request being sent to the
second client's answer.

Raw-protocol clients, so only what the test asks is sent."""

import random
import struct
import time
import unittest

import rawx
from qzharness import Server

CREATE_GC, CHANGE_GC, SET_DASHES, POLY_SEGMENT, POLY_ARC, FILL_POLY = 55, 56, 58, 66, 68, 69
GC_FOREGROUND, GC_LINE_WIDTH, GC_LINE_STYLE, GC_CAP_STYLE, GC_FILL_RULE = 0x4, 0x10, 0x20, 0x40, 0x200
LINE_ON_OFF_DASH, CAP_ROUND, COMPLEX = 1, 2, 0
SOCKET_TIMEOUT = 600.0


def extreme(rng):
    return rng.randrange(-32768, 32768)


class Drawer:
    """The client that keeps the generation open and draws on the root."""

    def __init__(self, server):
        self.conn = rawx.Connection.unix(server.number, timeout=SOCKET_TIMEOUT)
        setup = self.conn.handshake(timeout=SOCKET_TIMEOUT)
        assert setup.status == 1, setup.reason
        self.root = setup.roots[0].root
        self.gc = setup.resource_id_base + 1
        self.conn.request(CREATE_GC, struct.pack("=IIIIIII", self.gc, self.root,
                                                 GC_FOREGROUND | GC_LINE_WIDTH | GC_LINE_STYLE | GC_CAP_STYLE,
                                                 0x5A, 65535, LINE_ON_OFF_DASH, CAP_ROUND))
        self.assert_clean()

    def assert_clean(self):
        errors = [p for p in self.conn.sync(timeout=SOCKET_TIMEOUT) if p.kind == "error"]
        if errors:
            raise AssertionError("errors: %r" % errors)

    def dashes(self, values):
        self.conn.request(SET_DASHES, struct.pack("=IHH", self.gc, 0, len(values)) + rawx.padded(bytes(values)))

    def close(self):
        self.conn.close()


class CoveringPieces(unittest.TestCase):

    def answered_within(self, server, drawer, send, bound):
        start = time.monotonic()
        send()
        self.assertTrue(server.serves_another_client(SOCKET_TIMEOUT), server.describe())
        elapsed = time.monotonic() - start
        self.assertLess(elapsed, bound, "the other client waited %.1f s" % elapsed)
        drawer.assert_clean()

    def test_worst_wide_lines_and_arcs_leave_the_server_answering(self):
        rng = random.Random(400)
        segments = b"".join(struct.pack("=hhhh", *(extreme(rng) for _ in range(4))) for _ in range(400))
        arcs = b"".join(struct.pack("=hhHHhh", extreme(rng), extreme(rng), rng.randrange(65536),
                                    rng.randrange(65536), extreme(rng), extreme(rng)) for _ in range(60))
        with Server(name="covering-pieces") as server:
            server.start()
            drawer = Drawer(server)
            head = struct.pack("=II", drawer.root, drawer.gc)
            cases = [("400 segments", [4, 4], POLY_SEGMENT, segments, 5.0),
                     ("one segment, dashes [1]", [1], POLY_SEGMENT, segments[:8], 1.0),
                     ("60 arcs", [4, 4], POLY_ARC, arcs, 5.0)]
            for name, dashes, opcode, body, bound in cases:
                with self.subTest(name):
                    drawer.dashes(dashes)
                    drawer.assert_clean()
                    self.answered_within(server, drawer, lambda: drawer.conn.request(opcode, head + body), bound)
            drawer.close()
            self.assertEqual(server.stop(), 0, server.describe())

    def test_million_point_polygon_leaves_the_server_answering(self):
        rng = random.Random(1000000)
        points = struct.pack("=%dh" % 2000000, *(extreme(rng) for _ in range(2000000)))
        with Server(name="covering-polygon") as server:
            server.start()
            drawer = Drawer(server)
            self.assertIsNotNone(drawer.conn.enable_big_requests())
            body = struct.pack("=IIBB2x", drawer.root, drawer.gc, COMPLEX, 0) + points
            for rule in (0, 1):
                with self.subTest(rule=rule):
                    drawer.conn.request(CHANGE_GC, struct.pack("=III", drawer.gc, GC_FILL_RULE, rule))
                    drawer.assert_clean()
                    self.answered_within(server, drawer,
                                         lambda: drawer.conn.request(FILL_POLY, body, big=True), 60.0)
            drawer.close()
            self.assertEqual(server.stop(), 0, server.describe())


if __name__ == "__main__":
    unittest.main()
