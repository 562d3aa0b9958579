"""Pixmap and cursor memory: an undrawn pixmap costs nothing until drawn,
the pixmaps clients make are bounded by a budget, and a cursor too large to
show is refused before its bits are copied.

Runs the test-only server, whose budget the test sets (QZ_TEST_PIXMAP_BUDGET)
so that the refusals do not depend on the machine's memory: three pixmaps of
32767 x 32767 at depth 8 (1 GB each) fit in a budget of 3.5 GB, each made at
once and without growing the server; the fourth answers BadAlloc, and
freeing one makes room again. Twenty CreateCursor requests from a 32767 x
32767 bitmap in one write all answer BadAlloc while a second client's round
trips stay short.
"""

import os
import time
import unittest

import qzharness
import rawx
from qzharness import LEGACY_SERVER, RoundTripWatch, Server, resident_kb, sanitized

CREATE_PIXMAP, FREE_PIXMAP, CREATE_CURSOR = 53, 54, 93
BAD_ALLOC = 11
SIDE = 32767
PIXMAP_BYTES = 32768 * SIDE  # rows padded to four bytes
BUDGET = 3 * PIXMAP_BYTES + PIXMAP_BYTES // 2
CURSORS = 20
# Bounds an order of magnitude above the targets: a 1 GB CreatePixmap in
# under 5 ms, the watching client's worst round trip under 0.2 s.
CREATE_SECONDS = 0.05
WORST_TRIP_SECONDS = 2.0


class PixmapBudget(unittest.TestCase):

    def setUp(self):
        if not LEGACY_SERVER:
            self.skipTest("QZ_LEGACY_SERVER names no test-only server")
        os.environ["QZ_TEST_PIXMAP_BUDGET"] = str(BUDGET)
        self.addCleanup(os.environ.pop, "QZ_TEST_PIXMAP_BUDGET", None)
        self.server = Server(name="pixmap-budget", binary=LEGACY_SERVER)
        self.addCleanup(self.server.close)
        self.server.start()
        self.c = rawx.Connection.unix(self.server.number)
        self.addCleanup(self.c.close)
        self.assertEqual(self.c.handshake().status, 1)
        self.root = self.c.setup.roots[0].root
        self.ids = iter(range(self.c.setup.resource_id_base + 1, self.c.setup.resource_id_base + 1000))

    def create_pixmap(self, depth=8):
        """The new pixmap's id and the seconds to the end of its round trip,
        or the error packet."""
        pid = next(self.ids)
        start = time.monotonic()
        self.c.request(CREATE_PIXMAP, self.c.pack("IIHH", pid, self.root, SIDE, SIDE), detail=depth)
        packets = self.c.sync()
        elapsed = time.monotonic() - start
        if packets:
            self.assertEqual(len(packets), 1, packets)
            return packets[0], elapsed
        return pid, elapsed

    def test_pixmaps_past_the_budget_answer_bad_alloc(self):
        # The sanitizer build marks every new block in its own shadow
        # memory, which costs time in proportion to the block.
        plain = not sanitized(self.server.pid)
        before = resident_kb(self.server.pid)
        made = []
        for n in range(3):
            pid, elapsed = self.create_pixmap()
            self.assertIsInstance(pid, int, pid)
            if plain:
                self.assertLess(elapsed, CREATE_SECONDS, "pixmap %d took %.3f s" % (n, elapsed))
            made.append(pid)
        self.assertLess(resident_kb(self.server.pid) - before, 16 * 1024, "undrawn pixmaps took memory")

        refused, _ = self.create_pixmap()
        self.assertEqual((refused.kind, refused.error_code), ("error", BAD_ALLOC), refused)
        self.c.request(FREE_PIXMAP, self.c.pack("I", made.pop()))
        pid, _ = self.create_pixmap()
        self.assertIsInstance(pid, int, "the freed pixmap's bytes did not come back: %r" % (pid,))
        self.assertTrue(self.server.alive(), self.server.describe())

    def test_cursors_too_large_to_show_are_refused_at_once(self):
        bitmap, _ = self.create_pixmap(depth=1)
        self.assertIsInstance(bitmap, int, bitmap)
        c = self.c
        requests = b"".join(
            c.request_bytes(CREATE_CURSOR, c.pack("IIIHHHHHHHH", next(self.ids), bitmap, 0, 0, 0, 0, 0xFFFF, 0xFFFF,
                                                  0xFFFF, 0, 0))
            for _ in range(CURSORS))
        with RoundTripWatch(self.server) as watch:
            c.send_requests(requests, CURSORS)
            packets = c.sync(timeout=60)
        self.assertEqual([(p.kind, p.error_code) for p in packets], [("error", BAD_ALLOC)] * CURSORS)
        self.assertLess(watch.worst, WORST_TRIP_SECONDS,
                        "a round trip took %.2f s beside the cursors" % watch.worst)


if __name__ == "__main__":
    qzharness.main()
