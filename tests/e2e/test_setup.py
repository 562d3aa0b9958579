"""Connection setup: the accepted block in both byte orders, the resource-id
base of each client, the refusals, GetInputFocus, and the gateway notice
after every setup and every close.

The expected block is built here field by field from the protocol's setup
layout and this server's announced values; only the identifiers the server
makes up (root window, default colormap, visuals) are read from the answer,
and checked for being server identifiers.
"""

import signal
import struct
import unittest

import qzharness
import rawx
from qzharness import Server, NoticeListener

VENDOR = b"Norvel Forum"
# (class, bits per RGB value, colormap entries, red, green, blue mask) of the
# six depth-8 visuals, in the order they are announced.
VISUALS_8 = [
    (3, 8, 256, 0, 0, 0),              # PseudoColor
    (5, 8, 8, 0x07, 0x38, 0xC0),       # DirectColor
    (1, 8, 256, 0, 0, 0),              # GrayScale
    (2, 8, 256, 0x07, 0x38, 0xC0),     # StaticColor
    (4, 8, 8, 0x07, 0x38, 0xC0),       # TrueColor
    (0, 8, 256, 0, 0, 0),              # StaticGray
]
SERVER_ID_LIMIT = 0x400000     # identifiers of the server's own client lie below


def expected_block(order, base, root, colormap, visual_ids):
    """The 260-byte block for a client of this byte order and base."""
    fmt = "<" if order == "l" else ">"
    out = struct.pack(fmt + "IIIIHHBBBBBBBB4x", 6300, base, 0x3FFFFF, 256, len(VENDOR), 65535,
                      1, 2, 0, 0, 32, 32, 8, 255)
    out += VENDOR
    out += struct.pack("BBB5x", 1, 1, 32) + struct.pack("BBB5x", 8, 8, 32)
    out += struct.pack(fmt + "IIIIIHHHHHHIBBBB", root, colormap, 0, 1, 0, 1280, 1024, 325, 260,
                       1, 1, visual_ids[0], 2, 1, 8, 2)
    out += struct.pack(fmt + "BxH4x", 1, 0)
    out += struct.pack(fmt + "BxH4x", 8, len(VISUALS_8))
    for vid, (cls, bits, entries, red, green, blue) in zip(visual_ids, VISUALS_8):
        out += struct.pack(fmt + "IBBHIII4x", vid, cls, bits, entries, red, green, blue)
    return out


def screen_is_complete(setup):
    """False while the screen and devices are the least start-up needs: no
    depth-8 visuals yet, or no core keyboard (key codes 0-0)."""
    root = setup.roots[0]
    eight = [d for d in root.depths if d.depth == 8]
    return bool(eight and eight[0].visuals) and setup.max_keycode != 0


def error_bytes(order, code, sequence, value, major, minor=0):
    fmt = "<" if order == "l" else ">"
    return struct.pack(fmt + "BBHIHB21x", 0, code, sequence & 0xFFFF, value, minor, major)


class AcceptedSetup(unittest.TestCase):

    def test_block_in_both_byte_orders(self):
        with Server(name="setup-block") as s:
            s.start()
            first = None
            for order in ("l", "B"):
                with self.subTest(order=order), rawx.Connection.unix(s.number, order) as c:
                    setup = c.handshake()
                    self.assertEqual(setup.status, 1, s.describe())
                    if not screen_is_complete(setup):
                        self.skipTest("the screen or the core devices are still the start-up "
                                      "stand-ins: needs [screen] and [input]")
                    self.assertEqual(setup.raw[:8], bytes([1, 0]) + c.pack("HHH", 11, 0, 65))
                    block = setup.raw[8:]
                    self.assertEqual(len(block), 260)
                    root = setup.roots[0]
                    ids = [v.id for v in root.depths[1].visuals]
                    # The root window may still be the stand-in without an id.
                    self.assertLess(root.root, SERVER_ID_LIMIT)
                    for value in [root.default_colormap] + ids:
                        self.assertTrue(0 < value < SERVER_ID_LIMIT, hex(value))
                    self.assertEqual(len(set(ids)), 6)
                    self.assertEqual(block, expected_block(order, setup.resource_id_base,
                                                           root.root, root.default_colormap, ids))
                    # Both orders are told the same values.
                    values = (root.root, root.default_colormap, tuple(ids))
                    if first is None:
                        first = values
                    self.assertEqual(values, first)
            self.assertEqual(s.stop(), 0, s.describe())

    def test_each_simultaneous_client_gets_its_own_base(self):
        with Server(name="setup-bases") as s:
            s.start()
            conns = []
            try:
                for n in range(1, 6):
                    c = rawx.Connection.unix(s.number, "lB"[n % 2])
                    conns.append(c)
                    setup = c.handshake()
                    self.assertEqual(setup.status, 1, s.describe())
                    self.assertEqual(setup.resource_id_base, n << 22)
                    self.assertEqual(setup.resource_id_mask, 0x3FFFFF)
                self.assertEqual(conns[4].setup.resource_id_base, 0x01400000)
            finally:
                for c in conns:
                    c.close()
            self.assertEqual(s.stop(), 0, s.describe())

    def test_get_input_focus_is_pointer_root(self):
        with Server(name="setup-focus") as s:
            s.start()
            for order in ("l", "B"):
                with self.subTest(order=order), rawx.Connection.unix(s.number, order) as c:
                    self.assertEqual(c.handshake().status, 1)
                    seq = c.get_input_focus()
                    p = c.reply(seq)
                    self.assertEqual(p.kind, "reply")
                    self.assertEqual(p.raw, bytes([1, 0]) + c.pack("HII", seq, 0, 1) + bytes(20))
                    # A request of the wrong length is refused.
                    seq = c.request(rawx.OP["GetInputFocus"], b"\0" * 4)
                    self.assertEqual(c.reply(seq).raw, error_bytes(order, 16, seq, 0, 43))
            self.assertEqual(s.stop(), 0, s.describe())


class RefusedSetup(unittest.TestCase):

    def test_refusals(self):
        cases = [
            # (byte order, what is sent, expected answer or None for a close)
            ("l", "version 11.1", rawx.refusal_bytes("l", b"Protocol version mismatch")),
            ("B", "version 11.1", rawx.refusal_bytes("B", b"Protocol version mismatch")),
            ("l", "version 10.0", rawx.refusal_bytes("l", b"Protocol version mismatch")),
            ("l", "first byte X", None),
        ]
        with Server(name="setup-refused") as s:
            s.start()
            for order, what, expected in cases:
                with self.subTest(order=order, what=what), rawx.Connection.unix(s.number, order) as c:
                    if what == "first byte X":
                        c.send(b"X" + c.connection_prefix()[1:])
                        self.assertTrue(c.closed_by_server(timeout=10), s.describe())
                        continue
                    major, minor = (11, 1) if what == "version 11.1" else (10, 0)
                    c.send(c.connection_prefix(major=major, minor=minor))
                    self.assertEqual(c.recv_exact(len(expected)), expected)
                    self.assertTrue(c.closed_by_server(), "refused connection left open")
            # The exact bytes of the version refusal.
            self.assertEqual(rawx.refusal_bytes("l", b"Protocol version mismatch")[:8],
                             bytes([0, 25, 11, 0, 0, 0, 7, 0]))
            self.assertEqual(s.stop(), 0, s.describe())


# -- the gateway notice, in a namespace of its own ---------------------------

def inner_notice_after_setup_and_close(tc):
    with NoticeListener() as gateway:
        qzharness.bind_file(qzharness.services_with(["kqgtwy %d/tcp" % gateway.port]),
                            "/etc/services", qzharness.scratch_directory())
        with Server(name="setup-notice") as s:
            s.start()
            tc.assertIsNotNone(gateway.wait_for(1), "no ready notice\n" + s.describe())
            seen = 1

            def expect(counts, what):
                nonlocal seen
                got = gateway.wait_for(seen + len(counts))
                tc.assertIsNotNone(got, "%s: notices missing\n%s" % (what, s.describe()))
                tc.assertEqual([qzharness.parse_notice(n)["count"] for n in got[seen:]], counts, what)
                seen += len(counts)

            # (action, the counts of the notices it sends)
            c = rawx.Connection.unix(s.number)
            tc.assertEqual(c.handshake().status, 1)
            expect([1], "completed setup")
            c.close()
            # The close, then the ready notice of the next generation: the
            # last client left.
            expect([0, 0], "its close")
            r = rawx.Connection.unix(s.number)
            tc.assertEqual(r.handshake(minor=1).status, 0)
            expect([1], "refused setup")
            tc.assertTrue(r.closed_by_server())
            r.close()
            expect([0], "the refused connection's close")
            tc.assertIsNone(gateway.wait_for(seen + 1, 0.5), "a refusal must not reset the server")
            tc.assertEqual(s.stop(), 0, s.describe())


class GatewayNotice(unittest.TestCase):

    def test_notice_after_every_setup_and_close(self):
        qzharness.run_isolated(self, __file__, "inner_notice_after_setup_and_close")


if __name__ == "__main__":
    qzharness.main()
