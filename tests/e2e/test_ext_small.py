"""BIG-REQUESTS, MIT-SUNDRY-NONSTANDARD and XC-MISC as clients see them.

Raw-protocol clients of both byte orders run each extension's table of
requests and expected answers; xdpyinfo reads the maximum request size and
xcffib sends one 2 MiB PutImage in the long request form.
"""

import os
import re
import subprocess
import time
import unittest

import qzharness
import rawx
from qzharness import Server, ServerWithKeeper

BAD_REQUEST, BAD_VALUE, BAD_ALLOC, BAD_LENGTH = 1, 2, 11, 16
ORDERS = ("l", "B")
XID_RANGE = 1 << 22


def connect(server, order="l"):
    c = rawx.Connection.unix(server.number, order)
    setup = c.handshake()
    if setup.status != 1:
        raise AssertionError("setup refused: %r" % setup.reason)
    return c


def major_of(c, name):
    present, major, _, _ = c.query_extension(name)
    if not present:
        raise unittest.SkipTest("%s is not registered" % name)
    return major


def ask(c, major, minor, body=b"", length=None):
    return c.reply(c.request(major, body, detail=minor, length=length))


class SmallExtensions(ServerWithKeeper):

    server_name = "ext_small"
    keeper_attribute = "holder"
    server_end = "close"

    @classmethod
    def open_keeper(cls):
        # Held open so that no test's last close resets the server.
        return connect(cls.server)

    def check_alive(self):
        self.assertTrue(self.server.alive(), self.server.describe())

    # ---- the registry ------------------------------------------------------

    def test_extensions_take_majors_in_registration_order(self):
        names = self.holder.list_extensions()
        for name in (b"XTEST", b"BIG-REQUESTS", b"MIT-SUNDRY-NONSTANDARD", b"XC-MISC"):
            with self.subTest(name=name):
                self.assertIn(name, names)
                present, major, event, error = self.holder.query_extension(name)
                self.assertEqual((present, major, event, error), (1, 128 + names.index(name), 0, 0))

    # ---- BIG-REQUESTS --------------------------------------------------------

    def test_big_requests_table(self):
        for order in ORDERS:
            with self.subTest(order=order), connect(self.server, order) as c:
                major = major_of(c, "BIG-REQUESTS")
                p = ask(c, major, 0, b"\0" * 4)
                self.assertEqual((p.kind, p.error_code, p.major_opcode, p.minor_opcode),
                                 ("error", BAD_LENGTH, major, 0))
                p = ask(c, major, 1)
                self.assertEqual((p.kind, p.error_code), ("error", BAD_REQUEST))
                for _ in range(2):
                    p = ask(c, major, 0)
                    self.assertEqual(p.kind, "reply")
                    self.assertEqual(p.unpack("I", 8)[0], 0xFFFFF)
                # Now a request in the long form is served.
                seq = c.request(rawx.OP["NoOperation"], b"\0" * 8, big=True)
                self.assertEqual(c.sync(), [])
                self.assertGreater(c.last_seen, seq)
        self.check_alive()

    def test_xdpyinfo_reports_the_long_maximum(self):
        out = subprocess.run(["xdpyinfo", "-display", ":%d" % self.server.number],
                             capture_output=True, text=True, timeout=60)
        self.assertEqual(out.returncode, 0, out.stderr)
        m = re.search(r"maximum request size:\s+(\d+) bytes", out.stdout)
        self.assertIsNotNone(m, out.stdout[:400])
        self.assertEqual(int(m.group(1)), 4194300)

    def test_two_mebibyte_put_image_in_one_request(self):
        import xcffib
        import xcffib.xproto
        conn = xcffib.connect(display=":%d" % self.server.number)
        try:
            self.assertEqual(conn.get_maximum_request_length(), 0xFFFFF)
            root = conn.get_setup().roots[0]
            width, height = 1024, 2048
            pixmap = conn.generate_id()
            conn.core.CreatePixmap(8, pixmap, root.root, width, height)
            gc = conn.generate_id()
            conn.core.CreateGC(gc, pixmap, 0, [])
            data = bytes((x * 7 + y * 13) & 0xFF for y in range(height) for x in range(width))
            self.assertEqual(len(data), 2 * 1024 * 1024)
            conn.core.PutImageChecked(xcffib.xproto.ImageFormat.ZPixmap, pixmap, gc, width, height,
                                      0, 0, 0, 8, len(data), data).check()
            for y0 in (0, 1024, height - 16):
                with self.subTest(rows=y0):
                    got = conn.core.GetImage(xcffib.xproto.ImageFormat.ZPixmap, pixmap, 0, y0,
                                             width, 16, 0xFFFFFFFF).reply()
                    self.assertEqual(bytes(got.data), data[y0 * width:(y0 + 16) * width])
        finally:
            conn.disconnect()
        self.check_alive()

    # ---- MIT-SUNDRY-NONSTANDARD --------------------------------------------------

    def get_bug_mode(self, c, major):
        p = ask(c, major, 1)
        self.assertEqual(p.kind, "reply", p)
        return p.detail

    def test_bug_mode_table(self):
        try:
            for order in ORDERS:
                with self.subTest(order=order), connect(self.server, order) as c, \
                        connect(self.server, "l") as other:
                    major = major_of(c, "MIT-SUNDRY-NONSTANDARD")
                    cases = [
                        # (minor, body, length, error code, error value)
                        (0, c.pack("B3x", 2), None, BAD_VALUE, 2),
                        (0, c.pack("B3x", 0xFF), None, BAD_VALUE, 0xFF),
                        (0, c.pack("B7x", 1), None, BAD_LENGTH, None),
                        (1, b"\0" * 4, None, BAD_LENGTH, None),
                        (2, b"", None, BAD_REQUEST, None),
                    ]
                    for minor, body, length, code, value in cases:
                        with self.subTest(minor=minor, body=body):
                            p = ask(c, major, minor, body, length)
                            self.assertEqual((p.kind, p.error_code), ("error", code))
                            if value is not None:
                                self.assertEqual(p.bad_value, value)
                    self.assertEqual(self.get_bug_mode(other, major), 0)
                    c.request(major, c.pack("B3x", 1), detail=0)
                    self.assertEqual(c.sync(), [])
                    self.assertEqual(self.get_bug_mode(other, major), 1)
                    self.assertEqual(self.get_bug_mode(c, major), 1)
                    c.request(major, c.pack("B3x", 0), detail=0)
                    self.assertEqual(c.sync(), [])
                    self.assertEqual(self.get_bug_mode(other, major), 0)
        finally:
            with connect(self.server) as c:
                c.request(major_of(c, "MIT-SUNDRY-NONSTANDARD"), c.pack("B3x", 0), detail=0)
                c.sync()

    # ---- XC-MISC --------------------------------------------------------------------

    def test_xc_misc_table(self):
        for order in ORDERS:
            with self.subTest(order=order), connect(self.server, order) as c:
                major = major_of(c, "XC-MISC")
                base = c.setup.resource_id_base
                cases = [
                    # (minor, request length, error)
                    (0, 3, BAD_LENGTH),
                    (0, 1, BAD_LENGTH),
                    (1, 2, BAD_LENGTH),
                    (2, 1, BAD_LENGTH),
                    (2, 3, BAD_LENGTH),
                    (3, 1, BAD_REQUEST),
                ]
                for minor, length, code in cases:
                    with self.subTest(minor=minor, length=length):
                        p = ask(c, major, minor, b"\0" * (4 * (length - 1)))
                        self.assertEqual((p.kind, p.error_code, p.minor_opcode), ("error", code, minor))

                p = ask(c, major, 0, c.pack("HH", 9, 9))
                self.assertEqual(p.unpack("HH", 8), (1, 1))

                start, count = ask(c, major, 1).unpack("II", 8)
                self.assertGreater(count, 0)
                self.assertGreaterEqual(start, base)
                self.assertLessEqual(start + count - 1, base + XID_RANGE - 1)
                # The ends of the range are free: resources can take them.
                root = c.setup.roots[0].root
                for pid in sorted({start, start + count - 1}):
                    c.request(rawx.OP["CreatePixmap"], c.pack("IIHH", pid, root, 4, 4), detail=8)
                self.assertEqual(c.sync(), [])

                # The lowest free ids, ascending: the first pixmap took base
                # when the range started there.
                taken = {start, start + count - 1}
                expect = [i for i in range(base, base + 16) if i not in taken][:5]
                p = ask(c, major, 2, c.pack("I", 5))
                self.assertEqual(p.unpack("I", 8)[0], 5)
                self.assertEqual(list(p.unpack("5I", 32)), expect)
                p = ask(c, major, 2, c.pack("I", 0))
                self.assertEqual((p.length, p.unpack("I", 8)[0]), (0, 0))

                p = ask(c, major, 2, c.pack("I", 0xFFFFFFFF))
                if p.kind == "error":
                    self.assertEqual(p.error_code, BAD_ALLOC)
                else:
                    n = p.unpack("I", 8)[0]
                    self.assertEqual(p.length, n)
                    self.assertLessEqual(n, XID_RANGE - len(taken))
                    ids = p.unpack("%dI" % min(n, 64), 32)
                    self.assertEqual(list(ids), sorted(ids))
                    self.assertTrue(all(base <= i < base + XID_RANGE and i not in taken for i in ids))
        self.check_alive()


class BugModeAcrossReset(unittest.TestCase):
    """The bug mode is server-wide and outlives the generation."""

    def test_bug_mode_survives_a_reset(self):
        with Server(name="ext_small_reset").start() as server:
            c = connect(server)
            major = major_of(c, "MIT-SUNDRY-NONSTANDARD")
            c.request(major, c.pack("B3x", 1), detail=0)
            self.assertEqual(c.sync(), [])
            c.close()   # the last client: the server resets
            deadline = time.monotonic() + 20
            while True:
                try:
                    with connect(server) as again:
                        p = ask(again, major_of(again, "MIT-SUNDRY-NONSTANDARD"), 1)
                        break
                except (OSError, rawx.ConnectionClosed, rawx.ProtocolError):
                    if time.monotonic() > deadline:
                        raise
                    time.sleep(0.1)
            self.assertEqual((p.kind, p.detail), ("reply", 1))
            self.assertTrue(server.alive(), server.describe())


if __name__ == "__main__":
    unittest.main()
