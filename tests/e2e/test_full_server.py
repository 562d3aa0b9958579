"""A server at its client limit: the connections it refuses wait aside for
their byte-order byte and never hold the clients it serves.

The fixture fills a server with raw clients until it refuses one as full,
then opens more connections (silent, slow, or many at once) while a served
client's round trips are timed. Time bounds here are liveness bounds only;
the round-trip figures are bench/run's.
"""

import threading
import time
import unittest

import qzharness
import rawx
from qzharness import Server

# The refused connections that may wait at once for their byte.
WAITING_REFUSALS = 16
# How long a refused connection's byte is waited for (ms).
REFUSAL_WAIT = 0.2


class FullServer:
    """A running server filled to its limit with raw clients."""

    def __init__(self, tc, server):
        self.tc = tc
        self.server = server
        self.served = []
        for attempt in range(128):
            c = rawx.Connection.unix(server.number)
            setup = c.handshake()
            if setup.status != 1:
                c.close()
                break
            self.served.append(c)
        else:
            tc.fail("no refusal after 128 connections\n" + server.describe())
        tc.assertGreater(len(self.served), 1, server.describe())

    def refused(self, order="l"):
        """A new connection beyond the limit, its prefix not sent yet."""
        return rawx.Connection.unix(self.server.number, order)

    def round_trips(self, seconds):
        """GetInputFocus round trips of the first client for a while, each
        reply checked against its request; answers (count, worst)."""
        c = self.served[0]
        count, worst = 0, 0.0
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            t0 = time.monotonic()
            seq = c.get_input_focus()
            reply = c.read_packet(timeout=10)
            worst = max(worst, time.monotonic() - t0)
            self.tc.assertEqual((reply.kind, reply.sequence), ("reply", seq))
            count += 1
        return count, worst

    def close(self):
        for c in self.served:
            c.close()


def silent_arrivals(server, per_second, seconds, opened):
    """Opens connections that never send a byte at a steady rate; each is
    kept open from this side for a second."""
    end = time.monotonic() + seconds
    next_at = time.monotonic()
    held = []
    while time.monotonic() < end:
        now = time.monotonic()
        if now >= next_at:
            held.append((rawx.Connection.unix(server.number), now + 1.0))
            opened.append(1)
            next_at += 1.0 / per_second
        for c, until in [h for h in held if h[1] <= now]:
            c.close()
        held = [h for h in held if h[1] > now]
        time.sleep(0.002)
    for c, _ in held:
        c.close()


class Refusals(unittest.TestCase):

    def setUp(self):
        self.server = Server(name="full-server")
        self.server.start()
        self.full = FullServer(self, self.server)

    def tearDown(self):
        self.full.close()
        self.server.close()

    def test_silent_connections_do_not_hold_served_clients(self):
        # Before, each silent connection stopped the server for its 200 ms:
        # 20 a second for 3 s let a served client finish some 50 round trips.
        opened = []
        arrivals = threading.Thread(target=silent_arrivals, args=(self.server, 20, 3.0, opened))
        arrivals.start()
        try:
            count, worst = self.full.round_trips(3.0)
        finally:
            arrivals.join()
        self.assertGreaterEqual(len(opened), 50)
        self.assertGreater(count, 1000, "%d round trips in 3 s" % count)
        self.assertLess(worst, 0.1, "worst round trip %.1f ms" % (worst * 1000))
        # Every served client is still served.
        for c in self.full.served:
            c.sync()
        self.assertTrue(self.server.alive(), self.server.describe())

    def test_refused_connection_answer(self):
        cases = [
            # (byte order, delay before the prefix in s, expected answer)
            ("l", 0.0, rawx.refusal_bytes("l", rawx.FULL_SERVER_REASON)),
            ("B", 0.0, rawx.refusal_bytes("B", rawx.FULL_SERVER_REASON)),
            ("l", 0.1, rawx.refusal_bytes("l", rawx.FULL_SERVER_REASON)),
            ("B", 0.1, rawx.refusal_bytes("B", rawx.FULL_SERVER_REASON)),
        ]
        for order, delay, expected in cases:
            with self.subTest(order=order, delay=delay):
                with self.full.refused(order) as c:
                    # A served client is answered while the refused one is
                    # still silent.
                    self.full.served[0].sync(timeout=1)
                    time.sleep(delay)
                    c.send(c.connection_prefix())
                    self.assertEqual(c.recv_exact(len(expected)), expected)
                    self.assertTrue(c.closed_by_server(), "refused connection left open")

    def test_silent_refused_connection_is_closed_at_its_deadline(self):
        with self.full.refused() as c:
            t0 = time.monotonic()
            self.assertTrue(c.closed_by_server(timeout=5), "silent refused connection left open")
            waited = time.monotonic() - t0
        # Not closed before its byte had its time to come (less a margin for
        # the accept), and closed in time (a liveness bound).
        self.assertGreater(waited, REFUSAL_WAIT - 0.05)
        self.assertLess(waited, 2.0)

    def test_refusals_beyond_the_waiting_limit_are_closed_at_once(self):
        waiting = [self.full.refused() for _ in range(WAITING_REFUSALS)]
        try:
            # The served clients are answered, so the server took them all.
            self.full.served[0].sync()
            with self.full.refused() as extra:
                # Were it kept waiting, its byte now would be answered.
                time.sleep(0.03)
                try:
                    extra.send(extra.connection_prefix())
                except (BrokenPipeError, ConnectionResetError):
                    return   # closed already
                self.assertTrue(extra.closed_by_server(), "the refusal beyond the limit waited")
        finally:
            for c in waiting:
                c.close()


if __name__ == "__main__":
    qzharness.main()
