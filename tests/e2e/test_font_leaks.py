"""What the server keeps of its fonts: OpenFont and CloseFont in a loop, and
generation after generation of the server's own fonts, leave nothing behind.

With the sanitizer build the server runs with leak detection on (the suite
turns it off everywhere else) and must report no leak when it exits. With
the plain build the loop of 40,000 pairs may not grow the server by 256 KB.
"""

import contextlib
import os
import signal
import unittest

import rawx
import qzharness
from qzharness import Server, SignalCounter, resident_kb, sanitized

OPEN_FONT, CLOSE_FONT = 45, 46
TEXT_FONT = b"-velmor-qzcor-medium-r-normal--13-120-75-75-p-70-iso8859-1"
# Aliases, a full name, the cursor font (each opened from its file every
# time), and a name that opens nothing.
NAMES = (b"9x15", b"fixed", TEXT_FONT, b"cursor", b"no-such-font")
GROWTH_LIMIT_KB = 256


@contextlib.contextmanager
def leak_detection():
    """Servers started inside run with leak detection on when they are
    sanitizer builds (later options override earlier ones)."""
    saved = os.environ.get("ASAN_OPTIONS")
    os.environ["ASAN_OPTIONS"] = (saved + ":" if saved else "") + "detect_leaks=1"
    try:
        yield
    finally:
        if saved is None:
            del os.environ["ASAN_OPTIONS"]
        else:
            os.environ["ASAN_OPTIONS"] = saved


def open_close_pairs(c, count, names=NAMES):
    """count OpenFont/CloseFont pairs over the names in turn, in batches;
    answers the errors that came back (one BadName per pair of a name that
    opens nothing, and the BadFont of closing it)."""
    fid = c.setup.resource_id_base | 0x100
    errors = []
    batch = bytearray()
    for i in range(count):
        name = names[i % len(names)]
        batch += c.request_bytes(OPEN_FONT, c.pack("IH2x", fid, len(name)) + name)
        batch += c.request_bytes(CLOSE_FONT, c.pack("I", fid))
        c.sequence += 2
        if len(batch) > 32768:
            c.send(bytes(batch))
            batch.clear()
            errors += c.sync()
    c.send(bytes(batch))
    errors += c.sync()
    return errors


def check_no_leak_report(tc, s):
    status = s.stop()
    tc.assertEqual(status, 0, s.describe())
    tc.assertNotIn("LeakSanitizer", s.log(), s.describe())


class FontLeaks(unittest.TestCase):

    def test_open_and_close_pairs_keep_nothing(self):
        with leak_detection(), Server(name="font-leak-pairs") as s:
            s.start()
            checked = sanitized(s.pid)
            with rawx.Connection.unix(s.number) as c:
                self.assertEqual(c.handshake().status, 1)
                # Twice the same name under two ids shares one font, which
                # the pattern cache holds until its last id is closed.
                first, second = c.setup.resource_id_base | 1, c.setup.resource_id_base | 2
                for fid in (first, second):
                    c.request(OPEN_FONT, c.pack("IH2x", fid, 4) + b"9x15")
                for fid in (first, second):
                    c.request(CLOSE_FONT, c.pack("I", fid))
                self.assertEqual(c.sync(), [])
                # One round of every name first, so that what is made once
                # (atoms of the font properties, the library's encodings)
                # is made before the measure.
                open_close_pairs(c, 1000)
                before = resident_kb(s.pid)
                pairs = 10000 if checked else 40000
                errors = open_close_pairs(c, pairs)
                grown = resident_kb(s.pid) - before
            failing = pairs // len(NAMES)
            self.assertEqual(sorted({e.error_code for e in errors}), [7, 15], errors[:4])
            self.assertEqual(len(errors), 2 * failing)
            if not checked:
                self.assertLess(grown, GROWTH_LIMIT_KB, "%d pairs grew the server by %d KB" % (pairs, grown))
            check_no_leak_report(self, s)

    def test_a_hundred_generations_keep_nothing(self):
        # Every generation opens the default text font and the cursor font
        # for itself; half of the resets here come from the last client
        # leaving with fonts still open, half from SIGHUP.
        with leak_detection(), SignalCounter(signal.SIGUSR1) as usr1, \
                Server(smart_parent=True, name="font-leak-resets") as s:
            s.start()
            self.assertTrue(usr1.wait_for(1, 10), s.describe())
            for generation in range(100):
                resets = usr1.count
                if generation % 2:
                    s.send_signal(signal.SIGHUP)
                else:
                    with rawx.Connection.unix(s.number) as c:
                        self.assertEqual(c.handshake().status, 1)
                        for i, name in enumerate(NAMES[:4]):
                            c.request(OPEN_FONT, c.pack("IH2x", c.setup.resource_id_base | i, len(name)) + name)
                        self.assertEqual(c.sync(), [])
                self.assertTrue(usr1.wait_for(resets + 1, 20), "no reset %d\n%s" % (generation, s.describe()))
            check_no_leak_report(self, s)


if __name__ == "__main__":
    qzharness.main()
