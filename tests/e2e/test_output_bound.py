"""A client that asks for much and reads nothing: once its unsent output
passes the server's bound the server stops reading its requests, so it holds
no more than the bound and one reply for it; other clients are served all
the while, and when the client reads at last every reply arrives whole.

The root window is painted with stripes of known pixels first, so each
full-screen image can be judged against the test's own model of the screen.
"""

import unittest

import qzharness
import rawx
from qzharness import Server, resident_kb

CREATE_GC, POLY_FILL_RECTANGLE, GET_IMAGE = 55, 70, 73
GC_FOREGROUND = 1 << 2
Z_PIXMAP = 2
WIDTH, HEIGHT = 1280, 1024
STRIPE = 64
REQUESTS = 300
GROWTH_LIMIT_KB = 64 * 1024


def stripe_pixel(index):
    return (index * 37 + 5) & 0xFF


def screen_model():
    """The root's bytes as GetImage returns them at depth 8: one byte per
    pixel, rows of 1280 bytes (already a multiple of four)."""
    return b"".join(bytes([stripe_pixel(i)]) * (WIDTH * STRIPE) for i in range(HEIGHT // STRIPE))


def paint_stripes(c):
    root = c.setup.roots[0].root
    gc = c.setup.resource_id_base | 1
    c.request(CREATE_GC, c.pack("III", gc, root, GC_FOREGROUND) + c.pack("I", 0))
    for i in range(HEIGHT // STRIPE):
        c.request(56, c.pack("II", gc, GC_FOREGROUND) + c.pack("I", stripe_pixel(i)))   # ChangeGC
        c.request(POLY_FILL_RECTANGLE, c.pack("II", root, gc) + c.pack("hhHH", 0, i * STRIPE, WIDTH, STRIPE))
    return c.sync()


def get_image_bytes(c, x=0, y=0, width=WIDTH, height=HEIGHT):
    root = c.setup.roots[0].root
    return c.request_bytes(GET_IMAGE, c.pack("IhhHHI", root, x, y, width, height, 0xFFFFFFFF), detail=Z_PIXMAP)


class OutputBound(unittest.TestCase):

    def test_client_that_does_not_read_is_held_at_the_bound(self):
        model = screen_model()
        with Server(name="output-bound") as s:
            s.start()
            with rawx.Connection.unix(s.number) as a:
                self.assertEqual(a.handshake().status, 1)
                self.assertEqual(paint_stripes(a), [])
                before = resident_kb(s.pid)

                # 300 full-screen images asked for in one go, none read yet.
                first = a.sequence + 1
                a.send_requests(get_image_bytes(a) * REQUESTS, REQUESTS)

                # Another client is answered meanwhile, image included.
                with rawx.Connection.unix(s.number) as b:
                    self.assertEqual(b.handshake().status, 1)
                    self.assertEqual(b.sync(), [])
                    p = b.reply(b.request(GET_IMAGE, get_image_bytes(b, 0, 100, 16, 4)[4:], detail=Z_PIXMAP))
                    self.assertEqual(p.kind, "reply", p)
                    self.assertEqual(p.raw[32:], bytes([stripe_pixel(1)]) * 64)
                    # Time for the server to go as far as it will.
                    for _ in range(3):
                        self.assertEqual(b.sync(), [])
                grown = resident_kb(s.pid) - before
                self.assertLess(grown, GROWTH_LIMIT_KB,
                                "the server grew by %d KB for a client that does not read" % grown)

                # The client reads: every reply, whole and in order.
                for n in range(REQUESTS):
                    p = a.read_packet(timeout=60)
                    self.assertEqual(p.kind, "reply", p)
                    self.assertEqual(p.sequence, first + n)
                    self.assertEqual(p.length, WIDTH * HEIGHT // 4)
                    self.assertTrue(p.raw[32:] == model, "image %d differs from the model" % n)
                self.assertEqual(a.sync(), [])
            self.assertTrue(s.alive(), s.describe())
            self.assertEqual(s.stop(), 0, s.describe())


if __name__ == "__main__":
    qzharness.main()
