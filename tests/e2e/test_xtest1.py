"""XTestExtension1: absent from the server, served by the test-only server.

On the test-only server the five requests answer as the protocol says in
both byte orders (raw-protocol clients 'l' and 'B'): the input size, the
one-stealer and one-player rules, the length checks, the action event that
starts stealing and the acknowledgement of a list with nothing to play, and
the roles that end when their client goes. Raw protocol only: libXext's
calls of this protocol take the display lock and then initialise the
extension under it, which deadlocks in the thread-safe libX11 of this
system.
"""

import os
import time
import unittest

import qzharness
import rawx
from qzharness import Server, ServerWithKeeper

BAD_REQUEST, BAD_ACCESS, BAD_LENGTH = 1, 10, 16
FAKE_INPUT, GET_INPUT, STOP_INPUT, RESET, QUERY_INPUT_SIZE = 1, 2, 3, 4, 5
QUERY_POINTER = 38
ORDERS = ("l", "B")
NAME = "XTestExtension1"


def connect(server, order="l"):
    c = rawx.Connection.unix(server.number, order)
    setup = c.handshake()
    if setup.status != 1:
        raise AssertionError("setup refused: %r" % setup.reason)
    return c


def key_action(c, keycode, up=False, delay=0, device=0):
    return bytes([(device << 4) | 1 | (4 if up else 0), keycode]) + c.pack("H", delay)


def jump_action(c, x, y, delay=0, device=0):
    return bytes([(device << 4) | 3, 0]) + c.pack("HHH", x, y, delay)


class DefaultServer(unittest.TestCase):

    def test_extension_is_absent(self):
        with Server(name="xtest1-default") as server:
            server.start()
            c = connect(server)
            self.assertEqual(c.query_extension(NAME)[0], 0)
            self.assertNotIn(NAME.encode(), c.list_extensions())
            c.close()


class Client:
    """A raw client of the test-only server with the extension's opcode."""

    def __init__(self, server, order="l"):
        self.c = connect(server, order)
        self.seen = []
        present, self.major, self.event_base, _ = self.c.query_extension(NAME)
        if not present:
            raise AssertionError("%s missing from the test-only server" % NAME)

    def send(self, minor, body=b"", length=None):
        return self.c.request(self.major, body, detail=minor, length=length)

    def fake_input(self, actions=b"", ack=0):
        return self.send(FAKE_INPUT, self.c.pack("I", ack) + actions.ljust(64, b"\0"))

    def get_input(self, mode):
        return self.send(GET_INPUT, self.c.pack("I", mode))

    def answer(self, seq):
        """None for a request that succeeded, else its error packet. Events
        that came first are kept for events()."""
        before = self.c.sync()
        self.seen += [p for p in before if p.kind == "event"]
        errors = [p for p in before if p.kind == "error"]
        if not errors:
            return None
        if len(errors) != 1 or errors[0].sequence != seq:
            raise AssertionError("unexpected errors %r for %d" % (errors, seq))
        return errors[0]

    def events(self):
        """The events that arrived since the last call, up to a round trip."""
        got = self.seen + [p for p in self.c.sync() if p.kind == "event"]
        self.seen = []
        return got

    def close(self):
        self.c.close()


class XTest1Server(ServerWithKeeper):

    server_name = "xtest1"
    server_binary = qzharness.LEGACY_SERVER

    @classmethod
    def setUpClass(cls):
        if not qzharness.LEGACY_SERVER or not os.access(qzharness.LEGACY_SERVER, os.X_OK):
            raise unittest.SkipTest("QZ_LEGACY_SERVER does not name the test-only server")
        super().setUpClass()

    @classmethod
    def open_keeper(cls):
        # Keeps the server's generation alive between the tests' clients.
        return connect(cls.server)

    def setUp(self):
        self.open = []

    def tearDown(self):
        # Whatever a test left playing or stealing ends with a reset.
        if self.open:
            self.open[0].send(RESET)
            self.open[0].c.sync()
        for client in self.open:
            client.close()

    def client(self, order="l"):
        client = Client(self.server, order)
        self.open.append(client)
        return client

    def assert_error(self, client, seq, code, minor):
        p = client.answer(seq)
        self.assertIsNotNone(p, "request %d succeeded" % seq)
        self.assertEqual((p.error_code, p.bad_value, p.major_opcode, p.minor_opcode),
                         (code, 0, client.major, minor))

    def pointer(self, client):
        root = client.c.setup.roots[0].root
        p = client.c.reply(client.c.request(QUERY_POINTER, client.c.pack("I", root)))
        return p.unpack("hh", 16)

    def test_extension_after_the_eight(self):
        a = self.client()
        names = a.c.list_extensions()
        self.assertIn(NAME.encode(), names)
        self.assertGreaterEqual(a.major, 136)
        self.assertGreaterEqual(a.event_base, 68)

    def test_requests_in_both_orders(self):
        for order in ORDERS:
            with self.subTest(order=order):
                self.run_request_table(order)

    def run_request_table(self, order):
        a, b = self.client(order), self.client(order)
        try:
            # Input size: 100 in the client's order, with the right sequence.
            seq = a.send(QUERY_INPUT_SIZE)
            p = a.c.reply(seq)
            self.assertEqual(p.kind, "reply")
            self.assertEqual((p.length, p.unpack("I", 8)[0]), (0, 100))
            self.assertEqual(p.raw[12:], b"\0" * 20)

            # Wrong lengths, each request, and minors outside 1 to 5.
            wrong = [(FAKE_INPUT, 17), (FAKE_INPUT, 19), (GET_INPUT, 1), (GET_INPUT, 3),
                     (STOP_INPUT, 2), (RESET, 2), (QUERY_INPUT_SIZE, 2)]
            for minor, units in wrong:
                with self.subTest(minor=minor, units=units):
                    seq = a.send(minor, b"\0" * (4 * units - 4))
                    self.assert_error(a, seq, BAD_LENGTH, minor)
            for minor in (0, 6, 255):
                with self.subTest(minor=minor):
                    self.assert_error(a, a.send(minor), BAD_REQUEST, minor)

            # One stealer: stealing starts with a jump to the pointer, sent
            # at once in packing mode 0.
            x, y = self.pointer(a)
            seq = a.get_input(0)
            self.assertIsNone(a.answer(seq))
            events = a.events()
            self.assertEqual(len(events), 1)
            e = events[0]
            self.assertEqual((e.code, e.sequence), (a.event_base, seq))
            self.assertEqual(e.raw[4:12], jump_action(a.c, x, y))
            self.assertEqual(e.raw[12:], b"\0" * 20)
            self.assert_error(a, a.get_input(0), BAD_ACCESS, GET_INPUT)
            self.assert_error(b, b.get_input(0), BAD_ACCESS, GET_INPUT)
            self.assert_error(b, b.send(STOP_INPUT), BAD_ACCESS, STOP_INPUT)
            self.assertIsNone(a.answer(a.send(STOP_INPUT)))
            self.assert_error(a, a.send(STOP_INPUT), BAD_ACCESS, STOP_INPUT)

            # Packing mode 2 keeps the jump until the stop flushes it.
            self.assertIsNone(b.answer(b.get_input(2)))
            self.assertEqual(b.events(), [])
            seq = b.send(STOP_INPUT)
            self.assertIsNone(b.answer(seq))
            events = b.events()
            self.assertEqual([(e.code, e.sequence) for e in events], [(b.event_base, seq)])
            self.assertEqual(events[0].raw[4:12], jump_action(b.c, x, y))

            # One player: a second client's list is refused while the first
            # plays; a reset by anyone ends the playback.
            actions = key_action(a.c, 38, delay=500) + jump_action(a.c, 10, 20, delay=300)
            self.assertIsNone(a.answer(a.fake_input(actions, ack=1)))
            self.assertIsNone(a.answer(a.fake_input(key_action(a.c, 38, up=True))))
            self.assert_error(b, b.fake_input(actions), BAD_ACCESS, FAKE_INPUT)
            self.assertIsNone(b.answer(b.send(RESET)))
            self.assertIsNone(b.answer(b.fake_input(actions)))
            self.assertIsNone(b.answer(b.send(RESET)))

            # A list with nothing to play is acknowledged at once.
            seq = a.fake_input(b"", ack=1)
            self.assertIsNone(a.answer(seq))
            events = a.events()
            self.assertEqual([(e.code, e.sequence) for e in events], [(a.event_base + 1, seq)])
            self.assertEqual(events[0].raw[4:], b"\0" * 28)
            self.assertIsNone(b.answer(b.fake_input(actions)))
        finally:
            a.send(RESET)
            a.c.sync()

    def leave(self, client, observer, timeout=10.0):
        """Closes client and waits until the server has freed its
        resources: a window it made is gone from the root's children."""
        c = client.c
        root = c.setup.roots[0].root
        wid = c.setup.resource_id_base | 1
        c.request(rawx.OP["CreateWindow"], c.pack("IIhhHHHHII", wid, root, 0, 0, 1, 1, 0, 1, 0, 0))
        self.assertEqual(c.sync(), [])
        client.close()
        self.open.remove(client)
        deadline = time.monotonic() + timeout
        while True:
            o = observer.c
            p = o.reply(o.request(rawx.OP["QueryTree"], o.pack("I", root)))
            count = p.unpack("H", 16)[0]
            children = p.unpack("%dI" % count, 32) if count else ()
            if wid not in children:
                return
            self.assertLess(time.monotonic(), deadline, "the server kept the closed client")
            time.sleep(0.02)

    def test_roles_end_with_their_client(self):
        for order in ORDERS:
            with self.subTest(order=order):
                player, stealer, other = self.client(order), self.client(order), self.client(order)
                self.assertIsNone(other.answer(other.send(RESET)))
                self.assertIsNone(player.answer(player.fake_input(key_action(player.c, 40, delay=1000))))
                self.assertIsNone(stealer.answer(stealer.get_input(2)))
                self.assert_error(other, other.fake_input(key_action(other.c, 41)), BAD_ACCESS, FAKE_INPUT)
                self.assert_error(other, other.get_input(0), BAD_ACCESS, GET_INPUT)

                # The player goes: others may play; the stealer still steals.
                self.leave(player, other)
                self.assertIsNone(other.answer(other.fake_input(key_action(other.c, 41, delay=1000))))
                self.assert_error(other, other.get_input(0), BAD_ACCESS, GET_INPUT)

                # The stealer goes: others may steal; the playback stays.
                self.leave(stealer, other)
                self.assertIsNone(other.answer(other.get_input(2)))
                late = self.client(order)
                self.assert_error(late, late.fake_input(key_action(late.c, 42)), BAD_ACCESS, FAKE_INPUT)
                self.assertIsNone(other.answer(other.send(RESET)))


if __name__ == "__main__":
    unittest.main()
