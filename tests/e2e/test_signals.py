"""Signals: the ready signal to a parent that ignored SIGUSR1, SIGHUP as a
reset into a new generation on the same display, SIGTERM and SIGINT as a
clean termination, and SIGPIPE ignored while writing to vanished clients."""

import os
import shutil
import signal
import socket
import tempfile
import threading
import time
import unittest

import qzharness
import rawx
from qzharness import Server, SignalCounter


def answers(s, order="l", major=rawx.X_PROTOCOL):
    """The server answers a connection prefix on its socket file: it runs a
    generation and serves its listeners."""
    try:
        with rawx.Connection.unix(s.number, order) as c:
            return c.handshake(major=major).status in (0, 1)
    except (OSError, rawx.ConnectionClosed):
        # A connection accepted just before a reset is closed with the
        # generation's other clients: not an answer yet.
        return False


def answers_without_setup(s):
    """Like answers, but with a protocol version the server refuses, so no
    client completes its setup and its leaving does not reset the server."""
    return answers(s, major=rawx.X_PROTOCOL - 1)


def flood_with_fills(c, setup, stop):
    """Sends full-screen fills of the root window until stop is set or the
    server closes the connection; never reads."""
    root = setup.roots[0].root
    gc = setup.resource_id_base | 1
    c.request(rawx.OP["CreateGC"], c.pack("III", gc, root, 0))
    fill = c.request_bytes(rawx.OP["PolyFillRectangle"], c.pack("IIhhHH", root, gc, 0, 0, 1280, 1024))
    batch = fill * 100
    try:
        while not stop.is_set():
            c.send(batch)
    except OSError:
        pass


def inner_terminating_signals_end_a_busy_server(tc):
    # A client that keeps whole requests buffered keeps the server from
    # sleeping, the only place the held signals are let in: they must still
    # end it, with its socket file removed. In namespaces of its own, so that
    # no other test's server makes a file at the freed path before the test
    # looks.
    for signum in (signal.SIGTERM, signal.SIGINT):
        with tc.subTest(signal=signal.Signals(signum).name):
            with Server(name="terminate-flooded") as s:
                s.start()
                with rawx.Connection.unix(s.number) as c:
                    stop = threading.Event()
                    flooder = threading.Thread(target=flood_with_fills, args=(c, c.handshake(), stop))
                    flooder.start()
                    try:
                        time.sleep(0.5)
                        tc.assertTrue(s.alive(), s.describe())
                        tc.assertEqual(s.stop(signum, timeout=10), 0, s.describe())
                    finally:
                        stop.set()
                        flooder.join(30)
                tc.assertFalse(os.path.exists(s.unix_path), s.describe())


class Termination(unittest.TestCase):

    def test_terminating_signals_exit_zero(self):
        for signum in (signal.SIGTERM, signal.SIGINT):
            with self.subTest(signal=signal.Signals(signum).name):
                with Server(name="terminate") as s:
                    s.start()
                    self.assertTrue(answers(s), s.describe())
                    self.assertEqual(s.stop(signum), 0, s.describe())
                    self.assertNotIn("Fatal server error", s.log())

    def test_terminating_signals_end_a_busy_server(self):
        qzharness.run_isolated(self, __file__, "inner_terminating_signals_end_a_busy_server")

    def test_sigterm_during_a_burst_of_connections(self):
        # The flag set by the handler must end the generation even while the
        # wait keeps returning for new connections.
        with Server(name="terminate-busy") as s:
            s.start()
            conns = [rawx.Connection.unix(s.number) for _ in range(5)]
            for c in conns:
                c.send(c.connection_prefix())
            self.assertEqual(s.stop(signal.SIGTERM), 0, s.describe())
            for c in conns:
                c.close()

    def test_terminating_signals_reach_a_server_started_with_them_blocked(self):
        # The wait lets the server's signals in while it sleeps, whatever
        # mask it was started with: a signal that came between its look at
        # the handlers' flag and its sleep is held in the same way, and must
        # end the sleep rather than wait for the next wakeup. A parent that
        # blocked them (as a supervisor can) shows it every time.
        for signum in (signal.SIGTERM, signal.SIGINT):
            with self.subTest(signal=signal.Signals(signum).name):
                with Server(name="terminate-blocked") as s:
                    held = signal.pthread_sigmask(signal.SIG_BLOCK, {signum})
                    try:
                        s.start()
                    finally:
                        signal.pthread_sigmask(signal.SIG_SETMASK, held)
                    self.assertTrue(answers_without_setup(s), s.describe())
                    self.assertEqual(s.stop(signum, timeout=10), 0, s.describe())


class Reset(unittest.TestCase):

    def test_smart_parent_gets_sigusr1_at_start_and_each_reset(self):
        with SignalCounter(signal.SIGUSR1) as usr1, Server(smart_parent=True,
                                                           name="smart-parent") as s:
            s.start()
            self.assertTrue(usr1.wait_for(1, 10), "no SIGUSR1 at start\n" + s.describe())
            number = s.number
            first_text = s.read_display_file()
            # The display file is written once per process: a reset must not
            # write it again.
            os.unlink(s.display_file)
            for generation in (2, 3):
                with self.subTest(generation=generation):
                    s.send_signal(signal.SIGHUP)
                    self.assertTrue(usr1.wait_for(generation, 10),
                                    "no SIGUSR1 after SIGHUP\n" + s.describe())
                    self.assertTrue(s.alive(), s.describe())
                    self.assertTrue(answers_without_setup(s), s.describe())
                    self.assertTrue(qzharness.can_connect_tcp(qzharness.tcp_port(number)))
            time.sleep(0.3)
            self.assertEqual(usr1.count, 3, "SIGUSR1 count after two resets")
            self.assertFalse(os.path.exists(s.display_file), "display file rewritten at reset")
            self.assertEqual(s.stop(), 0, s.describe())
            self.assertTrue(first_text.endswith(":%d.0\n" % number))

    def test_parent_that_did_not_ignore_sigusr1_gets_none(self):
        with SignalCounter(signal.SIGUSR1) as usr1, Server(name="plain-parent") as s:
            s.start()
            s.send_signal(signal.SIGHUP)
            self.assertTrue(qzharness.wait_until(lambda: answers(s), 10), s.describe())
            time.sleep(0.3)
            self.assertEqual(usr1.count, 0)
            self.assertEqual(s.stop(), 0, s.describe())

    def test_reset_keeps_the_display_number(self):
        with Server(name="reset") as s:
            s.start()
            for _ in range(3):
                s.send_signal(signal.SIGHUP)
                time.sleep(0.2)
                self.assertTrue(qzharness.wait_until(lambda: answers(s, "B"), 10), s.describe())
            self.assertTrue(qzharness.can_connect_tcp(s.tcp_port))
            # The listeners and their socket file outlive the generations.
            self.assertTrue(os.path.exists(s.unix_path), s.describe())
            self.assertEqual(s.stop(), 0, s.describe())


def inner_file_put_in_its_place_stays(tc):
    # A socket file that replaced the server's own at its path (as one of a
    # server that took the same number in another network namespace over a
    # shared /tmp would) is not the server's to remove.
    with Server(name="replaced-socket") as s:
        s.start()
        os.unlink(s.unix_path)
        stand_in = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        stand_in.bind(s.unix_path)
        try:
            tc.assertEqual(s.stop(), 0, s.describe())
            tc.assertTrue(os.path.exists(s.unix_path), s.describe())
        finally:
            stand_in.close()


def inner_termination_removes_only_its_own_socket_file(tc):
    # In namespaces of its own, so that no other test's server takes the
    # freed number and makes its file at the same path (which can even get
    # the same inode number) before the test looks.
    for signum in (signal.SIGTERM, signal.SIGINT):
        with Server(name="neighbour") as other, Server(name="leaving") as s:
            other.start()
            s.start()
            tc.assertTrue(os.path.exists(s.unix_path), s.describe())
            tc.assertEqual(s.stop(signum), 0, s.describe())
            tc.assertFalse(os.path.exists(s.unix_path), s.describe())
            tc.assertTrue(os.path.exists(other.unix_path), other.describe())
            tc.assertTrue(answers(other), other.describe())
            tc.assertEqual(other.stop(), 0, other.describe())


class SocketFile(unittest.TestCase):

    def test_termination_removes_only_its_own_socket_file(self):
        qzharness.run_isolated(self, __file__, "inner_termination_removes_only_its_own_socket_file")

    def test_a_file_put_in_its_place_stays(self):
        qzharness.run_isolated(self, __file__, "inner_file_put_in_its_place_stays")


class WaitSystemCalls(unittest.TestCase):
    """The server's signals stay held outside its sleep, which lets them in
    through its own mask: a round trip costs its sleep, its read and its
    write, with no change of the signal mask."""

    TRIPS = 2000

    def test_round_trip_system_calls(self):
        if not shutil.which("strace"):
            self.skipTest("strace is not installed")
        scratch = tempfile.TemporaryDirectory(prefix="qz-trace-")
        self.addCleanup(scratch.cleanup)
        trace = os.path.join(scratch.name, "trace")
        with Server(prefix=qzharness.strace_prefix(trace), name="round-trip-calls") as s:
            s.start(timeout=120)
            with rawx.Connection.unix(s.number) as c:
                self.assertEqual(c.handshake().status, 1, s.describe())
                # Requests whose bytes mark the trace: what the server reads
                # shows in it.
                c.request(rawx.OP["NoOperation"], b"BEGN")
                for _ in range(self.TRIPS):
                    c.sync()
                c.request(rawx.OP["NoOperation"], b"ENDS")
                c.sync()
            qzharness.signal_traced(s, signal.SIGTERM)
            self.assertEqual(s.wait(30), 0, s.describe())
        with open(trace) as f:
            calls = f.readlines()
        ready = next(i for i, line in enumerate(calls) if "openat(" in line and s.display_file in line)
        begin = next(i for i, line in enumerate(calls) if "BEGN" in line)
        end = next(i for i, line in enumerate(calls) if "ENDS" in line)
        run = calls[begin + 1:end]
        # Three calls a round trip, and a few for the marks' own reads.
        self.assertLessEqual(len(run), 3 * self.TRIPS + 4, "".join(run[:40]))
        masks = [line for line in calls[ready:end] if "sigprocmask" in line]
        self.assertEqual(masks, [], "mask changes after start-up")


class BrokenPipe(unittest.TestCase):

    def test_vanished_clients_do_not_end_the_server(self):
        # Each client sends its whole prefix and leaves at once, so the answer
        # (a refusal now, the setup block once setup is served) is written to
        # a closed socket: without SIGPIPE ignored the write would kill the
        # process.
        with Server(name="sigpipe") as s:
            s.start()
            for i in range(20):
                opener = rawx.Connection.unix if i % 2 == 0 else rawx.Connection.tcp
                try:
                    c = opener(s.number, "lB"[i % 4 // 2])
                    c.send(c.connection_prefix())
                    c.abort()
                except OSError:
                    # Each completed setup that leaves resets the server; a
                    # connection made during the reset is closed with the old
                    # generation's clients.
                    pass
            time.sleep(0.5)
            self.assertTrue(s.alive(), "server died: " + s.describe())
            self.assertTrue(answers(s), s.describe())
            self.assertEqual(s.stop(), 0, s.describe())


if __name__ == "__main__":
    qzharness.main()
