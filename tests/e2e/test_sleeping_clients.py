"""Clients the server does not read, as killed processes and hostile clients
leave them: asleep in a SYNC Await, asleep in a delayed XTEST FakeInput, or
waiting out another client's server grab. A client that closes its socket
while it is not read is closed at once: its descriptor and slot come back, a
server grab it held ends and the others are served again. A sleeper that
stays connected keeps sleeping, costs no CPU with its requests unread, and
is served in order when it wakes.

Raw clients of both byte orders; descriptors are counted in /proc.
"""

import os
import select
import time
import unittest

import qzharness
import rawx
from qzharness import Server, cpu_seconds, resident_kb, sanitized

ORDERS = ("l", "B")
SYNC_CREATE_COUNTER, SYNC_SET_COUNTER, SYNC_AWAIT = 2, 3, 7
POSITIVE_COMPARISON = 2
XTEST_FAKE_INPUT = 2
MOTION_NOTIFY = 6
GRAB_SERVER, UNGRAB_SERVER = 36, 37
BATCH = 20          # clients open at once: well below the descriptor limit
BATCHES = 3         # 60 clients in all, more than the server could hold
LIVENESS = 5.0      # seconds; the server answers within a fraction of this
QUIET = 0.3         # seconds in which an answer that must not come would show
RSS_GROWTH_LIMIT_KB = 256


def connect(server, order="l", transport=rawx.Connection.unix):
    c = transport(server.number, order)
    setup = c.handshake()
    if setup.status != 1:
        raise AssertionError("setup refused: %r\n%s" % (setup.reason, server.describe()))
    return c


class Opcodes:
    def __init__(self, c):
        present, self.sync, self.sync_event, _ = c.query_extension("SYNC")
        present_xtest, self.xtest, _, _ = c.query_extension("XTEST")
        if not (present and present_xtest):
            raise unittest.SkipTest("SYNC or XTEST is not registered")


def counter_bytes(ops, c, counter, value=0):
    return c.request_bytes(ops.sync, c.pack("III", counter, 0, value), detail=SYNC_CREATE_COUNTER)


def await_bytes(ops, c, counter, value):
    """Await(counter >= value), absolute, threshold 0."""
    return c.request_bytes(ops.sync, c.pack("IIIIIII", counter, 0, 0, value, POSITIVE_COMPARISON, 0, 0),
                           detail=SYNC_AWAIT)


def delayed_motion_bytes(ops, c, delay_ms):
    root = c.setup.roots[0].root
    event = (bytes([MOTION_NOTIFY, 0]) + c.pack("HII", 0, delay_ms, root) + b"\0" * 8 +
             c.pack("hh", 10, 10) + b"\0" * 8)
    return c.request_bytes(ops.xtest, event, detail=XTEST_FAKE_INPUT)


# How a client is put to sleep: the bytes it sends, given its connection.
# Each sleeper asks for a reply behind the sleep, which must not come.
def sleep_in_await(ops, c):
    counter = c.setup.resource_id_base | 1
    return counter_bytes(ops, c, counter) + await_bytes(ops, c, counter, 1)


def sleep_in_fake_input(ops, c):
    return delayed_motion_bytes(ops, c, 10000)


def wait_for_reply(ops, c):
    return b""   # the request behind it waits for the grab alone


class UnreadClients(unittest.TestCase):

    def setUp(self):
        # A server of its own: one that keeps a dead client's grab would
        # fail every later test.
        self.server = Server(name="sleeping-clients").start()
        self.addCleanup(self.server.close)
        # Keeps the generation: the last client leaving would reset the server.
        self.holder = connect(self.server)
        self.addCleanup(self.holder.close)
        self.ops = Opcodes(self.holder)

    def settle(self, baseline):
        """Waits until the server holds `baseline` descriptors again."""
        pid = self.server.pid
        got = qzharness.wait_until(lambda: qzharness.descriptor_count(pid) == baseline, LIVENESS)
        self.assertTrue(got, "the server holds %d descriptors, %d before\n%s"
                        % (qzharness.descriptor_count(pid), baseline, self.server.describe()))

    def grab(self, c):
        c.request(GRAB_SERVER)
        self.assertEqual(c.sync(), [])

    def test_clients_that_close_while_not_read_are_closed(self):
        # (name, what a sleeper sends, whether another client holds the
        # grab, the sleepers' transport). Over TCP a peer that closes only
        # shows that it sends no more.
        unix, tcp = rawx.Connection.unix, rawx.Connection.tcp
        cases = [
            ("asleep in an Await", sleep_in_await, False, unix),
            ("asleep in a FakeInput delayed by 10 s", sleep_in_fake_input, False, unix),
            ("waiting out another client's grab", wait_for_reply, True, unix),
            ("asleep in an Await, over TCP", sleep_in_await, False, tcp),
        ]
        baseline = qzharness.descriptor_count(self.server.pid)
        for name, sleep, under_grab, transport in cases:
            for order in ORDERS:
                with self.subTest(name, order=order):
                    self.settle(baseline)
                    grabber = connect(self.server) if under_grab else None
                    try:
                        for _ in range(BATCHES):
                            sleepers = [connect(self.server, order, transport) for _ in range(BATCH)]
                            if grabber:
                                self.grab(grabber)
                            for c in sleepers:
                                c.send(sleep(self.ops, c))
                                c.get_input_focus()
                            answered, _, _ = select.select([c.sock for c in sleepers], [], [], QUIET)
                            self.assertEqual(answered, [], "a sleeper was answered")
                            for c in sleepers:
                                c.close()
                            self.settle(baseline + (1 if grabber else 0))
                            if grabber:
                                grabber.request(UNGRAB_SERVER)
                                self.assertEqual(grabber.sync(), [])
                    finally:
                        if grabber:
                            grabber.close()
                    self.settle(baseline)
                    with connect(self.server, order) as c:
                        self.assertEqual(c.sync(), [])

    def test_a_grabbing_client_that_closes_asleep_ends_its_grab(self):
        cases = [
            ("asleep in an Await", sleep_in_await),
            ("asleep in a FakeInput delayed by 10 s", sleep_in_fake_input),
        ]
        for name, sleep in cases:
            for order in ORDERS:
                with self.subTest(name, order=order):
                    waiter = connect(self.server)
                    grabber = connect(self.server, order)
                    newcomer = rawx.Connection.unix(self.server.number, order)
                    try:
                        self.grab(grabber)
                        grabber.send(sleep(self.ops, grabber))
                        seq = waiter.get_input_focus()
                        newcomer.send(newcomer.connection_prefix())
                        self.assertRaises(rawx.ProtocolError, waiter.reply, seq, timeout=QUIET)
                        self.assertRaises(rawx.ProtocolError, newcomer.read_setup, timeout=0.01)
                        grabber.close()
                        self.assertEqual(waiter.reply(seq, timeout=LIVENESS).kind, "reply")
                        self.assertEqual(newcomer.read_setup(timeout=LIVENESS).status, 1)
                        self.assertEqual(newcomer.sync(timeout=LIVENESS), [])
                    finally:
                        newcomer.close()
                        grabber.close()
                        waiter.close()

    def test_a_sleeper_that_stays_connected_is_served_in_order_when_it_wakes(self):
        pid = self.server.pid
        for order in ORDERS:
            with self.subTest(order=order):
                sleeper, other = connect(self.server, order), connect(self.server)
                try:
                    counter = other.setup.resource_id_base | 1
                    other.send_requests(counter_bytes(self.ops, other, counter), 1)
                    self.assertEqual(other.sync(), [])
                    # Requests behind the Await: some in the same write, which
                    # the server reads with it, and some sent once it sleeps,
                    # which stay unread in the socket.
                    first = sleeper.sequence + 2
                    sleeper.send_requests(await_bytes(self.ops, sleeper, counter, 5) +
                                          sleeper.request_bytes(rawx.OP["GetInputFocus"]) * 5, 6)
                    time.sleep(QUIET)
                    atoms = {}
                    for i in range(10):
                        atoms[sleeper.intern_atom("QZ_SLEEPER_%s_%d" % (order, i))] = "QZ_SLEEPER_%s_%d" % (order, i)
                        sleeper.get_input_focus()
                    last = sleeper.sequence

                    # Asleep with unread requests: no answer and no CPU spent.
                    cpu0, wall0 = cpu_seconds(pid), time.monotonic()
                    self.assertRaises(rawx.ProtocolError, sleeper.read_packet, timeout=1.0)
                    spent, elapsed = cpu_seconds(pid) - cpu0, time.monotonic() - wall0
                    self.assertLess(spent, 0.2 * elapsed, "the server spins while a client sleeps")

                    other.request(self.ops.sync, other.pack("III", counter, 0, 5), detail=SYNC_SET_COUNTER)
                    self.assertEqual(other.sync(), [])
                    note = sleeper.read_packet(timeout=LIVENESS)
                    self.assertEqual((note.kind, note.code), ("event", self.ops.sync_event))
                    self.assertEqual(note.unpack("I", 4)[0], counter)
                    answered = [sleeper.read_packet(timeout=LIVENESS) for _ in range(first, last + 1)]
                    self.assertEqual([(p.kind, p.sequence) for p in answered],
                                     [("reply", s) for s in range(first, last + 1)])
                    for p in answered:
                        if p.sequence in atoms:
                            name = sleeper.reply(sleeper.get_atom_name(p.unpack("I", 8)[0]))
                            self.assertEqual(name.raw[32:32 + name.unpack("H", 8)[0]], atoms[p.sequence].encode())
                finally:
                    sleeper.close()
                    other.close()

    def test_a_thousand_sleepers_leave_descriptors_and_memory_where_they_were(self):
        pid = self.server.pid
        kinds = (sleep_in_await, sleep_in_fake_input)

        def round_of(n, order):
            baseline = qzharness.descriptor_count(pid)
            sleepers = [connect(self.server, order) for _ in range(n)]
            for i, c in enumerate(sleepers):
                c.send(kinds[i % len(kinds)](self.ops, c))
            for c in sleepers:
                c.close()
            self.settle(baseline)

        for _ in range(5):   # buffers and tables reach their working size
            round_of(10, "l")
        before, fds = resident_kb(pid), qzharness.descriptor_count(pid)
        for i in range(100):
            round_of(10, ORDERS[i % 2])
        self.assertEqual(qzharness.descriptor_count(pid), fds)
        grown = resident_kb(pid) - before
        if not sanitized(pid):
            self.assertLess(grown, RSS_GROWTH_LIMIT_KB, "1000 sleepers cost %d KB" % grown)
        self.assertTrue(self.server.serves_another_client(LIVENESS), self.server.describe())


if __name__ == "__main__":
    qzharness.main()
