"""The extension registry as clients see it: ListExtensions and
QueryExtension through xcffib, the same answers to clients of both byte
orders, and the length errors of both requests.

Which extensions are registered depends on what the server serves; the
checks hold for any set: names listed in registration order with major
opcodes counting from 128, a name found only when spelled exactly.
"""

import struct

import qzharness
import rawx
from qzharness import ServerWithKeeper

NOT_REGISTERED = [b"NO-SUCH-EXTENSION", b"SHAP", b"shape", b"SHAPE\0", b""]
BAD_LENGTH = 16


def connect(server, order):
    c = rawx.Connection.unix(server.number, order)
    setup = c.handshake()
    if setup.status != 1:
        raise AssertionError("setup refused: %r" % setup.reason)
    return c


def query_request(c, name, extra_units=0, length=None):
    body = c.pack("H2x", len(name)) + name + b"\0" * rawx.pad4(len(name)) + b"\0" * (4 * extra_units)
    return c.request_bytes(rawx.OP["QueryExtension"], body, length=length)


class Extensions(ServerWithKeeper):

    server_name = "extensions"
    keeper_attribute = "holder"
    server_end = "close"

    @classmethod
    def open_keeper(cls):
        # Held open so that no test's last close resets the server under
        # the next test's connection.
        return connect(cls.server, "l")

    def check_alive(self):
        self.assertTrue(self.server.alive(), self.server.describe())

    def test_xcffib_lists_names_in_order_and_finds_them_exactly(self):
        import xcffib
        import xcffib.xproto
        conn = xcffib.connect(display=":%d" % self.server.number)
        try:
            core = conn.core
            names = [b"".join(s.name) for s in core.ListExtensions().reply().names]
            for index, name in enumerate(names):
                with self.subTest(name=name):
                    reply = core.QueryExtension(len(name), name.decode("latin-1")).reply()
                    self.assertEqual(reply.present, 1)
                    self.assertEqual(reply.major_opcode, 128 + index)
            for name in NOT_REGISTERED:
                if name in names:
                    continue
                with self.subTest(name=name):
                    reply = core.QueryExtension(len(name), name.decode("latin-1")).reply()
                    self.assertEqual(reply.present, 0)
                    self.assertEqual((reply.major_opcode, reply.first_event, reply.first_error), (0, 0, 0))
        finally:
            conn.disconnect()
        self.check_alive()

    def test_both_byte_orders_get_the_same_answers(self):
        with connect(self.server, "l") as little, connect(self.server, "B") as big:
            names = little.list_extensions()
            self.assertEqual(big.list_extensions(), names)
            for name in names + NOT_REGISTERED:
                with self.subTest(name=name):
                    answers = []
                    for c in (little, big):
                        p = c.reply(c.request(rawx.OP["QueryExtension"], c.pack("H2x", len(name)) + name))
                        self.assertEqual(p.kind, "reply", p)
                        self.assertEqual(p.length, 0)
                        answers.append(p)
                    # The same fields, the 16-bit sequence number reversed.
                    self.assertEqual(answers[0].raw[8:], answers[1].raw[8:])
                    self.assertEqual(answers[0].raw[2:4], answers[1].raw[2:4][::-1])
                    present = answers[0].raw[8]
                    self.assertEqual(present, 1 if name in names else 0)
            # The whole ListExtensions reply: only the sequence and the
            # length fields differ, reversed.
            raw = []
            for c in (little, big):
                p = c.reply(c.request(rawx.OP["ListExtensions"]))
                raw.append(p.raw)
            self.assertEqual(struct.unpack("<HI", raw[0][2:8]), struct.unpack(">HI", raw[1][2:8]))
            self.assertEqual(raw[0][:2] + raw[0][8:], raw[1][:2] + raw[1][8:])
        self.check_alive()

    def test_length_errors(self):
        for order in ("l", "B"):
            with connect(self.server, order) as c:
                cases = [
                    ("ListExtensions of 2 units", rawx.OP["ListExtensions"],
                     c.request_bytes(rawx.OP["ListExtensions"], b"\0" * 4)),
                    ("QueryExtension of 4 bytes", rawx.OP["QueryExtension"],
                     c.request_bytes(rawx.OP["QueryExtension"])),
                    ("QueryExtension one unit longer than its name", rawx.OP["QueryExtension"],
                     query_request(c, b"SHAPE", extra_units=1)),
                    ("QueryExtension name longer than the request", rawx.OP["QueryExtension"],
                     c.request_bytes(rawx.OP["QueryExtension"], c.pack("H2x", 40) + b"SHAPE")),
                ]
                for label, major, data in cases:
                    with self.subTest(order=order, case=label):
                        seq = c.send_requests(data, 1)
                        p = c.reply(seq)
                        self.assertEqual(p.kind, "error", p)
                        self.assertEqual((p.error_code, p.major_opcode, p.minor_opcode),
                                         (BAD_LENGTH, major, 0))
                # The connection goes on after the errors.
                self.assertEqual(c.sync(), [])
        self.check_alive()


if __name__ == "__main__":
    qzharness.main()
