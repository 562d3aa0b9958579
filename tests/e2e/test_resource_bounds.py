"""One client with very many resources cannot stall the others: XC-MISC's
searches for free identifiers, and a disconnect that frees tens of thousands
of SERVERTIME alarms or mapped overlapping windows, leave a second client's
round trips short. A disconnect that takes many windows off the screen at
once tells the other clients the same: each window unmapped and destroyed
once, the uncovered area exposed, and the same pixels on the screen.
"""

import struct
import time
import unittest
from array import array

import qzharness
import rawx
from qzharness import RoundTripWatch, Server, sanitized

CREATE_WINDOW, CHANGE_WINDOW_ATTRIBUTES, MAP_WINDOW, MAP_SUBWINDOWS, CREATE_PIXMAP = 1, 2, 8, 9, 53
GET_IMAGE = 73
CW_BACK_PIXEL, CW_EVENT_MASK = 0x2, 0x800
EXPOSURE_MASK, SUBSTRUCTURE_NOTIFY_MASK = 0x8000, 0x80000
EXPOSE, DESTROY_NOTIFY, UNMAP_NOTIFY = 12, 17, 18
ID_SPACE = 1 << 22

# Ten times the targets: the second client's worst gap while the attack runs.
GAP_BOUND = 2.0
XC_MISC_BOUND = 0.1       # a search in a full space
XC_MISC_LIST_BOUND = 0.2  # GetXIDList(100) beside 500,000 resources


def client(server):
    c = rawx.Connection.unix(server.number, timeout=120)
    assert c.handshake().status == 1
    return c


def pixmaps_bytes(c, first, count):
    """count CreatePixmap requests of 1x1 depth-1 pixmaps with identifiers
    base | first, base | first + 1, ..., built as words in one go."""
    words = array("I", bytes(16 * count))
    header, = struct.unpack("<I", c.request_bytes(CREATE_PIXMAP, c.pack("IIHH", 0, 0, 1, 1), detail=1)[:4])
    root = c.setup.roots[0].root
    words[0::4] = array("I", [header]) * count
    words[1::4] = array("I", range(c.setup.resource_id_base | first, (c.setup.resource_id_base | first) + count))
    words[2::4] = array("I", [root]) * count
    words[3::4] = array("I", [1 | 1 << 16]) * count
    if c.order == ">":
        words.byteswap()
    return words.tobytes()


def create_pixmaps(c, first, count, chunk=262144):
    for at in range(first, first + count, chunk):
        n = min(chunk, first + count - at)
        c.send_requests(pixmaps_bytes(c, at, n), n)
    errors = [p for p in c.sync(timeout=600) if p.kind == "error"]
    assert errors == [], errors[:3]


def timed_reply(c, opcode, body, detail):
    start = time.monotonic()
    p = c.reply(c.request(opcode, body, detail=detail), timeout=600)
    return p, time.monotonic() - start


class XidSearches(unittest.TestCase):

    def xc_misc(self, c):
        present, major, _, _ = c.query_extension("XC-MISC")
        self.assertTrue(present)
        return major

    def get_xid_range(self, c, major):
        p, elapsed = timed_reply(c, major, b"", 1)
        self.assertEqual(p.kind, "reply", p)
        return p.unpack("II", 8), elapsed

    def get_xid_list(self, c, major, count):
        p, elapsed = timed_reply(c, major, c.pack("I", count), 2)
        self.assertEqual(p.kind, "reply", p)
        n, = p.unpack("I", 8)
        return list(p.unpack("%dI" % n, 32)), elapsed

    def test_searches_beside_half_a_million_resources(self):
        with Server(name="xid-sparse") as s:
            s.start()
            with client(s) as a, RoundTripWatch(s, timeout=120) as prober:
                major = self.xc_misc(a)
                base = a.setup.resource_id_base
                create_pixmaps(a, 1, 500000)
                ids, elapsed = self.get_xid_list(a, major, 100)
                self.assertEqual(ids, [base] + [base | n for n in range(500001, 500100)])
                self.assertLess(elapsed, XC_MISC_LIST_BOUND, "GetXIDList(100) took %.3f s" % elapsed)
                # One freed in the middle is the lowest free after the base.
                a.request(54, a.pack("I", base | 1234))   # FreePixmap
                ids, _ = self.get_xid_list(a, major, 3)
                self.assertEqual(ids, [base, base | 1234, base | 500001])
                (start, count), _ = self.get_xid_range(a, major)
                self.assertEqual((start, count), (base | 500001, ID_SPACE - 500001))
                self.assertLess(prober.stop(), GAP_BOUND)
            self.assertEqual(s.stop(), 0, s.describe())

    def test_a_full_id_space_answers_at_once(self):
        with Server(name="xid-full") as s:
            s.start()
            if sanitized(s.pid):
                self.skipTest("four million resources are too heavy for the sanitizer build")
            with client(s) as a, RoundTripWatch(s, timeout=120) as prober:
                major = self.xc_misc(a)
                # Every identifier of the client's space, its base included.
                create_pixmaps(a, 0, ID_SPACE)
                (start, count), elapsed = self.get_xid_range(a, major)
                self.assertEqual((start, count), (0, 0))
                self.assertLess(elapsed, XC_MISC_BOUND, "GetXIDRange took %.3f s" % elapsed)
                ids, elapsed = self.get_xid_list(a, major, 100)
                self.assertEqual(ids, [])
                self.assertLess(elapsed, XC_MISC_BOUND, "GetXIDList took %.3f s" % elapsed)
                self.assertLess(prober.stop(), GAP_BOUND)
            self.assertEqual(s.stop(), 0, s.describe())


def servertime_counter(c, major):
    """The SERVERTIME counter, from ListSystemCounters."""
    p = c.reply(c.request(major, b"", detail=1))
    count, = p.unpack("I", 8)
    at = 32
    for _ in range(count):
        counter, = p.unpack("I", at)
        length, = p.unpack("H", at + 12)
        if p.raw[at + 14:at + 14 + length] == b"SERVERTIME":
            return counter
        at += (14 + length + 3) // 4 * 4
    raise AssertionError("no SERVERTIME counter")


def far_alarms_bytes(c, major, counter, first, count):
    """count CreateAlarm requests on the counter waiting for a value some
    fifty days away, with events."""
    base = c.setup.resource_id_base
    out = bytearray()
    for i in range(first, first + count):
        out += c.request_bytes(major, c.pack("IIIIIIIIII", base | i, 0x3F, counter, 0, 1, i, 2, 0, 1, 1),
                               detail=8)
    return bytes(out)


def window_bytes(c, wid, parent, x, y, width, height, pixel, mapped=True):
    data = c.request_bytes(CREATE_WINDOW, c.pack("IIhhHHHHII", wid, parent, x, y, width, height, 0, 1, 0,
                                                 CW_BACK_PIXEL) + c.pack("I", pixel))
    return data + (c.request_bytes(MAP_WINDOW, c.pack("I", wid)) if mapped else b"")


class Disconnects(unittest.TestCase):

    def disconnect_under_probe(self, s, build):
        """A client builds its resources, then closes while a second client
        measures its round trips; answers the worst gap."""
        a = client(s)
        build(a)
        self.assertEqual([p for p in a.sync(timeout=600) if p.kind == "error"], [])
        with RoundTripWatch(s, timeout=120) as prober:
            time.sleep(0.1)
            a.close()
            # Long enough for the server to see the close and free it all.
            time.sleep(1.0)
            self.assertTrue(s.serves_another_client(120), s.describe())
            return prober.stop()

    def test_many_servertime_alarms(self):
        with Server(name="sync-disconnect") as s:
            s.start()

            def build(a):
                present, major, _, _ = a.query_extension("SYNC")
                self.assertTrue(present)
                counter = servertime_counter(a, major)
                for first in range(1, 64001, 8000):
                    a.send_requests(far_alarms_bytes(a, major, counter, first, 8000), 8000)

            worst = self.disconnect_under_probe(s, build)
            self.assertLess(worst, GAP_BOUND, "another client waited %.2f s" % worst)
            self.assertEqual(s.stop(), 0, s.describe())

    def test_many_mapped_overlapping_windows(self):
        with Server(name="window-disconnect") as s:
            s.start()

            def build(a):
                base, root = a.setup.resource_id_base, a.setup.roots[0].root
                for first in range(0, 20000, 2000):
                    data = b"".join(window_bytes(a, base | (i + 1), root, i % 300, (i * 7) % 300, 400, 300, i & 0xFF,
                                                 mapped=False) for i in range(first, first + 2000))
                    a.send_requests(data, 2000)
                # One MapSubwindows maps them all with one validation, where
                # a MapWindow each would validate against every sibling.
                a.request(MAP_SUBWINDOWS, a.pack("I", root))

            worst = self.disconnect_under_probe(s, build)
            self.assertLess(worst, GAP_BOUND, "another client waited %.2f s" % worst)
            self.assertEqual(s.stop(), 0, s.describe())

    def test_other_clients_see_each_window_go_and_the_same_pixels(self):
        side = 640
        with Server(name="window-disconnect-events") as s:
            s.start()
            with client(s) as b:
                root = b.setup.roots[0].root
                bw = b.setup.resource_id_base | 1
                bx, by, bsize = 50, 60, 400
                b.send(window_bytes(b, bw, root, bx, by, bsize, bsize, 5))
                b.sequence += 2
                b.request(CHANGE_WINDOW_ATTRIBUTES, b.pack("III", bw, CW_EVENT_MASK, EXPOSURE_MASK))
                b.request(CHANGE_WINDOW_ATTRIBUTES, b.pack("III", root, CW_EVENT_MASK, SUBSTRUCTURE_NOTIFY_MASK))
                b.sync()
                image = b.pack("IhhHHI", root, 0, 0, side, side, 0xFFFFFFFF)
                before = b.reply(b.request(GET_IMAGE, image, detail=2)).raw[32:]

                # The closing client: overlapping windows, some with mapped
                # children, one of them unmapped.
                a = client(s)
                base = a.setup.resource_id_base
                tops, mapped = [], []
                data = b""
                count = 0
                for i in range(40):
                    wid, x, y = base | (i + 1), (i * 37) % 500, (i * 53) % 500
                    is_mapped = i != 17
                    data += window_bytes(a, wid, root, x, y, 120 + i * 3, 90 + i * 2, 10 + i, is_mapped)
                    count += 2 if is_mapped else 1
                    tops.append((wid, x, y, 120 + i * 3, 90 + i * 2))
                    if is_mapped:
                        mapped.append(wid)
                    if i % 3 == 0:
                        data += window_bytes(a, base | (100 + i), wid, 5, 5, 30, 20, 200)
                        count += 2
                a.send_requests(data, count)
                self.assertEqual([p for p in a.sync() if p.kind == "error"], [])
                b.sync()
                b.pending = []
                a.close()

                # Every top window of the closed client is destroyed.
                events = []
                deadline = time.monotonic() + 60
                while sum(1 for e in events if e.code == DESTROY_NOTIFY) < len(tops):
                    self.assertLess(time.monotonic(), deadline, events[-5:])
                    events.append(b.read_packet(timeout=60))
                events += b.sync()
                after = b.reply(b.request(GET_IMAGE, image, detail=2)).raw[32:]

            notified = [(e.code, e.unpack("I", 8)[0]) for e in events if e.code in (UNMAP_NOTIFY, DESTROY_NOTIFY)]
            self.assertEqual(sorted(w for code, w in notified if code == UNMAP_NOTIFY), sorted(mapped))
            self.assertEqual(sorted(w for code, w in notified if code == DESTROY_NOTIFY), sorted(w[0] for w in tops))
            for wid in mapped:
                self.assertLess(notified.index((UNMAP_NOTIFY, wid)), notified.index((DESTROY_NOTIFY, wid)))

            # The exposed area of the second client's window is the part the
            # closed client's mapped windows covered.
            covered = bytearray(bsize * bsize)
            for wid, x, y, w, h in tops:
                if wid not in mapped:
                    continue
                x0, x1 = max(x, bx) - bx, min(x + w, bx + bsize) - bx
                for row in range(max(y, by) - by, min(y + h, by + bsize) - by):
                    if x1 > x0:
                        covered[row * bsize + x0:row * bsize + x1] = b"\1" * (x1 - x0)
            exposed = bytearray(bsize * bsize)
            for e in events:
                if e.code != EXPOSE:
                    continue
                window, x, y, w, h = e.unpack("IHHHH", 4)
                self.assertEqual(window, bw)
                for row in range(y, y + h):
                    exposed[row * bsize + x:row * bsize + x + w] = b"\1" * w
            self.assertEqual(exposed, covered)
            self.assertTrue(after == before, "the screen differs from the one before the client came")
            self.assertEqual(s.stop(), 0, s.describe())


if __name__ == "__main__":
    qzharness.main()
