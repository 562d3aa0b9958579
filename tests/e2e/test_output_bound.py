"""A client that asks for much and reads nothing: once its unsent output
passes the server's bound the server stops reading its requests, so it holds
no more than the bound and one reply for it; other clients are served all
the while, and when the client reads at last every reply arrives whole, so a
client reading its images at its own pace is never closed.

A client that reads nothing while another floods it with events is closed
once its unsent output passes the hard limit: the server grows by no more
than that limit, and a third client is answered throughout.

The root window is painted with stripes of known pixels first, so each
full-screen image can be judged against the test's own model of the screen.
"""

import time
import unittest

import qzharness
import rawx
from qzharness import RoundTripWatch, Server, peak_resident_kb, resident_kb, sanitized

CREATE_GC, POLY_FILL_RECTANGLE, GET_IMAGE = 55, 70, 73
GC_FOREGROUND = 1 << 2
Z_PIXMAP = 2
WIDTH, HEIGHT = 1280, 1024
STRIPE = 64
REQUESTS = 300
GROWTH_LIMIT_KB = 64 * 1024
CREATE_WINDOW, CHANGE_WINDOW_ATTRIBUTES, SEND_EVENT, CLIENT_MESSAGE = 1, 2, 25, 33
CW_EVENT_MASK, STRUCTURE_NOTIFY = 1 << 11, 1 << 17
HARD_LIMIT_KB = 64 * 1024
# Events the flood sends: 80 MB of them, well past the hard limit.
FLOOD_EVENTS = 80 * 1024 * 1024 // 32
FLOOD_BATCH = 20000
# Bounds an order of magnitude above their targets: a stuck client is
# closed within a few tens of milliseconds of passing the limit, and the
# watching client's round trips stay well under 0.2 s.
CLOSE_SECONDS = 10
WORST_TRIP_SECONDS = 2.0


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


class OutputHardLimit(unittest.TestCase):

    def test_reply_larger_than_the_hard_limit_reaches_a_client_that_reads_it(self):
        # A 9000x8000 pixmap at depth 8: its image is 72 MB, past the hard
        # limit on its own. The client asked for it and reads it, so it
        # is not closed, and the image arrives whole.
        width, height = 9000, 8000
        with Server(name="output-big-reply") as s:
            s.start()
            with rawx.Connection.unix(s.number) as c:
                self.assertEqual(c.handshake().status, 1)
                c.enable_big_requests()
                root = c.setup.roots[0].root
                pixmap, gc = c.setup.resource_id_base | 1, c.setup.resource_id_base | 2
                c.request(53, c.pack("IIHH", pixmap, root, width, height), detail=8)   # CreatePixmap
                c.request(CREATE_GC, c.pack("III", gc, pixmap, GC_FOREGROUND) + c.pack("I", 0x5A))
                c.request(POLY_FILL_RECTANGLE, c.pack("II", pixmap, gc) + c.pack("hhHH", 0, height - 1, width, 1))
                self.assertEqual(c.sync(), [])
                sequence = c.request(GET_IMAGE, c.pack("IhhHHI", pixmap, 0, 0, width, height, 0xFFFFFFFF),
                                     detail=Z_PIXMAP)
                # Read it a moment later, as a busy client would: by then
                # the server holds all of it that the socket did not take.
                time.sleep(1)
                reply = c.reply(sequence, timeout=120)
                self.assertEqual(reply.kind, "reply")
                data = reply.raw[32:]
                self.assertEqual(len(data), width * height)
                self.assertEqual(data[:width], bytes(width))
                self.assertEqual(data[-width:], bytes([0x5A]) * width)
                self.assertEqual(c.sync(), [])
            self.assertNotIn("bytes of output left unread", s.log())
            self.assertEqual(s.stop(), 0, s.describe())

    def test_client_flooded_with_events_it_never_reads_is_closed(self):
        with Server(name="output-hard-limit") as s:
            s.start()
            with rawx.Connection.unix(s.number) as stuck, rawx.Connection.unix(s.number) as flooder:
                self.assertEqual(stuck.handshake().status, 1)
                self.assertEqual(flooder.handshake().status, 1)
                # The flooder's window, whose structure events the stuck
                # client selects: once that client is gone they reach
                # nobody, and the flooder meets no error.
                window = flooder.setup.resource_id_base | 1
                root = flooder.setup.roots[0].root
                flooder.request(CREATE_WINDOW, flooder.pack("IIhhHHHHII", window, root, 0, 0, 10, 10, 0, 0, 0, 0))
                self.assertEqual(flooder.sync(), [])
                stuck.request(CHANGE_WINDOW_ATTRIBUTES, stuck.pack("III", window, CW_EVENT_MASK, STRUCTURE_NOTIFY))
                self.assertEqual(stuck.sync(), [])
                before = resident_kb(s.pid)

                event = bytes([CLIENT_MESSAGE, 32, 0, 0]) + flooder.pack("II", window, 1) + bytes(20)
                one = flooder.request_bytes(SEND_EVENT, flooder.pack("II", window, STRUCTURE_NOTIFY) + event)
                batch = one * FLOOD_BATCH
                with RoundTripWatch(s) as watch:
                    for _ in range(FLOOD_EVENTS // FLOOD_BATCH):
                        flooder.send_requests(batch, FLOOD_BATCH)
                    self.assertEqual(flooder.sync(timeout=120), [])
                self.assertGreater(watch.trips, 0)
                self.assertLess(watch.worst, WORST_TRIP_SECONDS,
                                "a round trip took %.2f s during the flood" % watch.worst)
                if not sanitized(s.pid):
                    # The sanitizer build keeps freed blocks in quarantine.
                    grown = peak_resident_kb(s.pid) - before
                    self.assertLess(grown, HARD_LIMIT_KB + 16 * 1024,
                                    "the server grew by %d KB for a client that does not read" % grown)

                # What the socket took before the limit, then the end.
                received = 0
                stuck.sock.settimeout(CLOSE_SECONDS)
                while True:
                    chunk = stuck.sock.recv(1 << 20)
                    if not chunk:
                        break
                    received += len(chunk)
                self.assertLess(received, HARD_LIMIT_KB * 1024)
                # The server goes on serving the flooder.
                self.assertEqual(flooder.sync(), [])
            self.assertTrue(s.alive(), s.describe())
            self.assertIn("bytes of output left unread", s.log())
            self.assertEqual(s.stop(), 0, s.describe())


if __name__ == "__main__":
    qzharness.main()
