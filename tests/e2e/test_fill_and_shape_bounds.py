"""Requests whose cost a client could raise far above the pixels they
change, each sent by a raw client while a second client times its
GetInputFocus round trips: the worst gap between two answers must stay
within a liveness bound (about ten times what the request should take; the
figures are the benchmarks'), and the results are checked.

- 32,000 screen-sized GXxor rectangles in one PolyFillRectangle (the xor
  fill runs near the copy fill's speed): the root ends with every pixel
  xored once more than it started, judged by GetImage.
- ShapeMask of a one-pixel checkerboard bitmap of side 512 and 1024
  (131,072 and 524,288 rectangles) on a mapped window, then moves of that
  window: each box test against the shape was a walk of the region, so
  shaping took seconds and each move as long; the clip then comes back
  through GetImage of the window's pixels over a background of another
  colour."""

import struct
import time
import unittest

import rawx
from qzharness import RoundTripWatch, Server, sanitized

CREATE_WINDOW, MAP_WINDOW, CONFIGURE_WINDOW = 1, 8, 12
CREATE_PIXMAP, CREATE_GC, CHANGE_GC = 53, 55, 56
POLY_FILL_RECTANGLE, PUT_IMAGE, GET_IMAGE = 70, 72, 73
SHAPE_MASK = 2
Z_PIXMAP = 2
GC_FUNCTION, GC_FOREGROUND = 0x1, 0x4
GX_XOR = 6
CW_BACK_PIXEL = 0x2
SOCKET_TIMEOUT = 600.0
SANITIZED_SLOWDOWN = 4
# Seconds: about ten times each request's figure in the benchmarks.
FILL_BOUND = 15.0
SHAPE_BOUNDS = {512: 5.0, 1024: 20.0}
MOVE_BOUNDS = {512: 2.0, 1024: 8.0}


class Attacker:
    """The raw client that keeps the generation open and sends the
    requests."""

    def __init__(self, server):
        self.conn = rawx.Connection.unix(server.number, timeout=SOCKET_TIMEOUT)
        setup = self.conn.handshake(timeout=SOCKET_TIMEOUT)
        assert setup.status == 1, setup.reason
        self.root = setup.roots[0].root
        self.msb_first = setup.bitmap_bit_order == 1
        self.next_id = setup.resource_id_base
        self.conn.enable_big_requests()
        self.shape = self.conn.query_extension("SHAPE")[1]

    def new_id(self):
        self.next_id += 1
        return self.next_id

    def request(self, opcode, body, detail=0):
        return self.conn.request(opcode, body, detail=detail, big=len(body) + 4 > 0xFFFF * 4)

    def assert_clean(self, tc):
        errors = [p for p in self.conn.sync(timeout=SOCKET_TIMEOUT) if p.kind == "error"]
        tc.assertEqual(errors, [])

    def image(self, drawable, x, y, w, h):
        """ZPixmap bytes of a rectangle whose width is a multiple of 4."""
        seq = self.request(GET_IMAGE, struct.pack("=IhhHHI", drawable, x, y, w, h, 0xFFFFFFFF), detail=2)
        reply = self.conn.reply(seq, timeout=SOCKET_TIMEOUT)
        assert reply.kind == "reply", reply
        return reply.raw[32:32 + w * h]

    def close(self):
        self.conn.close()


def checkerboard_bits(side, msb_first):
    """A depth-1 image (32-bit padded, in the server's bit order) with pixel
    (x, y) set when x + y is even."""
    stride = (side + 31) // 32 * 4
    even, odd = (0xAA, 0x55) if msb_first else (0x55, 0xAA)
    rows = []
    for y in range(side):
        row = bytes([even if y % 2 == 0 else odd]) * (side // 8)
        rows.append(row.ljust(stride, b"\0"))
    return b"".join(rows)


class Bounds(unittest.TestCase):

    def timed(self, server, attacker, opcode, body, detail=0):
        """Sends one request while the timer runs; answers the worst gap."""
        with RoundTripWatch(server, timeout=SOCKET_TIMEOUT) as timer:
            time.sleep(0.05)
            attacker.request(opcode, body, detail)
            attacker.assert_clean(self)
        self.assertGreater(timer.trips, 0)
        return timer.worst

    def test_screen_of_xor_rectangles_is_answered_soon(self):
        with Server(name="xor-fill-bounds") as server:
            server.start()
            slowdown = SANITIZED_SLOWDOWN if sanitized(server.proc.pid) else 1
            attacker = Attacker(server)
            gc = attacker.new_id()
            attacker.request(CREATE_GC, struct.pack("=IIIII", gc, attacker.root, GC_FUNCTION | GC_FOREGROUND,
                                                    GX_XOR, 0x5A))
            before = attacker.image(attacker.root, 0, 0, 64, 16)
            rects = struct.pack("=hhHH", 0, 0, 1280, 1024) * 32000
            worst = self.timed(server, attacker, POLY_FILL_RECTANGLE, struct.pack("=II", attacker.root, gc) + rects)
            self.assertLess(worst, FILL_BOUND * slowdown, "the other client waited %.1f s" % worst)
            # An even number of xors restores the pixels; one more xors them once.
            self.assertEqual(attacker.image(attacker.root, 0, 0, 64, 16), before)
            attacker.request(POLY_FILL_RECTANGLE, struct.pack("=IIhhHH", attacker.root, gc, 3, 0, 61, 16))
            want = bytes(b ^ 0x5A if 3 <= i % 64 < 64 else b for i, b in enumerate(before))
            self.assertEqual(attacker.image(attacker.root, 0, 0, 64, 16), want)
            attacker.close()
            self.assertEqual(server.stop(), 0, server.describe())

    def test_checkerboard_shapes_and_their_moves_are_answered_soon(self):
        with Server(name="shape-bounds") as server:
            server.start()
            slowdown = SANITIZED_SLOWDOWN if sanitized(server.proc.pid) else 1
            attacker = Attacker(server)
            for side in (512, 1024):
                with self.subTest(side=side):
                    window, bitmap, gc = attacker.new_id(), attacker.new_id(), attacker.new_id()
                    attacker.request(CREATE_WINDOW, struct.pack("=IIhhHHHHIII", window, attacker.root, 10, 10, side,
                                                                side, 0, 1, 0, CW_BACK_PIXEL, 0x21), detail=0)
                    attacker.request(MAP_WINDOW, struct.pack("=I", window))
                    attacker.request(CREATE_PIXMAP, struct.pack("=IIHH", bitmap, attacker.root, side, side), detail=1)
                    attacker.request(CREATE_GC, struct.pack("=III", gc, bitmap, 0))
                    attacker.request(PUT_IMAGE, struct.pack("=IIHHhhBB2x", bitmap, gc, side, side, 0, 0, 0, 1)
                                     + checkerboard_bits(side, attacker.msb_first), detail=Z_PIXMAP)
                    attacker.assert_clean(self)
                    worst = self.timed(server, attacker, attacker.shape,
                                       struct.pack("=BB2xIhhI", 0, 0, window, 0, 0, bitmap), detail=SHAPE_MASK)
                    self.assertLess(worst, SHAPE_BOUNDS[side] * slowdown, "ShapeMask: waited %.1f s" % worst)
                    for step, (x, y) in enumerate(((37, 21), (5, 40), (20, 20))):
                        worst = self.timed(server, attacker, CONFIGURE_WINDOW,
                                           struct.pack("=IH2xii", window, 0x3, x, y))
                        self.assertLess(worst, MOVE_BOUNDS[side] * slowdown, "move %d: waited %.1f s" % (step, worst))
                    # The root shows through every other pixel of the window.
                    root_pixels = attacker.image(attacker.root, 20, 20, 32, 8)
                    for i, pixel in enumerate(root_pixels):
                        x, y = i % 32, i // 32
                        if (x + y) % 2 == 0:
                            self.assertEqual(pixel, 0x21, (x, y))
                        else:
                            self.assertNotEqual(pixel, 0x21, (x, y))
                    attacker.request(4, struct.pack("=I", window))  # DestroyWindow
                    attacker.assert_clean(self)
            attacker.close()
            self.assertEqual(server.stop(), 0, server.describe())


if __name__ == "__main__":
    unittest.main()
