"""Start-up of the server binary: the display-number search, the display
file, the listeners, and the answer a connecting client gets.

The checks that need every port of the machine to themselves (display 1 by
default, the next number when 6001 is held, giving up when 6001-6255 are all
held) run in private network and mount namespaces, where no other test's
server can take a number or a socket file.
"""

import errno
import os
import shutil
import signal
import socket
import stat
import subprocess
import unittest

import qzharness
import rawx
from qzharness import Server


def expected_display_text(number):
    """What the display file must hold for this host and display number."""
    try:
        host = socket.gethostname()
    except OSError:
        host = ""
    return "%s:%d.0\n" % (host, number)


def assert_listening(tc, number):
    """TCP 6000+N, the socket file and its abstract twin all take connections
    and the server answers the connection prefix on each."""
    openers = [("tcp", rawx.Connection.tcp), ("unix", rawx.Connection.unix),
               ("abstract", rawx.Connection.abstract)]
    for name, opener in openers:
        with tc.subTest(transport=name):
            with opener(number) as c:
                setup = c.handshake()
                tc.assertIn(setup.status, (0, 1), "%s: setup status %d" % (name, setup.status))


# -- isolated checks (run by run_isolated inside unshare) --------------------

def inner_takes_display_one(tc):
    with Server(name="display-one") as s:
        s.start()
        tc.assertEqual(s.read_display_file(), expected_display_text(1), s.describe())
        tc.assertEqual(s.number, 1)
        tc.assertTrue(os.path.exists("/tmp/.X11-unix/X1"), s.describe())
        assert_listening(tc, 1)
        tc.assertEqual(s.stop(), 0, s.describe())


def inner_skips_held_ports(tc):
    cases = [
        # (ports the test holds, display the server must take)
        ({6001}, 2),
        ({6001, 6002, 6004}, 3),
        # Each number found taken leaves nothing of its listener attempt
        # behind (the sanitizer build's leak check at exit sees to it).
        ({6001, 6002, 6003}, 4),
    ]
    for held, expected in cases:
        with tc.subTest(held=sorted(held)):
            for leftover in os.listdir("/tmp/.X11-unix"):
                os.unlink(os.path.join("/tmp/.X11-unix", leftover))
            with qzharness.PortHolder(held), Server(name="held-ports") as s:
                s.start()
                tc.assertEqual(s.read_display_file(), expected_display_text(expected),
                               s.describe())
                assert_listening(tc, expected)
                # A number skipped for its TCP port gets no socket file: the
                # search must not replace the socket file of another server.
                for port in held:
                    tc.assertFalse(os.path.exists("/tmp/.X11-unix/X%d" % (port - 6000)))
                tc.assertEqual(s.stop(), 0, s.describe())


def inner_gives_up_after_255(tc):
    # The failure notice goes to a gateway listener of this namespace.
    with qzharness.NoticeListener() as gateway:
        qzharness.bind_file(qzharness.services_with(["kqgtwy %d/tcp" % gateway.port]),
                            "/etc/services", qzharness.scratch_directory())
        with qzharness.PortHolder(range(6001, 6256)), Server(name="all-taken") as s:
            s.spawn()
            status = s.wait(120)
            tc.assertEqual(status, 1, s.describe())
            log = s.log()
            tc.assertIn("Cannot proc/spawn more than 255 servers \n", log, s.describe())
            tc.assertEqual(log.count("Cannot proc/spawn"), 1, s.describe())
            # A number found taken is the search's normal course, not a
            # failure: the transport says nothing about the 255 of them.
            tc.assertNotIn(TRANSPORT_PREFIX, log, s.describe())
            tc.assertFalse(os.path.exists(s.display_file), "display file written")
        notices = gateway.wait_for(1, timeout=5)
        tc.assertIsNotNone(notices, "no failure notice")
        notice = qzharness.parse_notice(notices[0])
        tc.assertIsNotNone(notice, "malformed notice %r" % notices[0])
        tc.assertEqual(notice["count"], qzharness.FAILURE_MARK)
        tc.assertIsNone(gateway.wait_for(2, timeout=0.5), "more than one notice")


# The transport layer's log lines begin with its name.
TRANSPORT_PREFIX = "_XSERVTrans"


def sanitized(path):
    """Whether the binary is a sanitizer build (many times the memory)."""
    with open(path, "rb") as f:
        return b"__asan_init" in f.read()


def clients_accepted(tc, s):
    """Clients whose setup the server accepts, opened until it refuses one
    as full; all are closed again before returning."""
    kept = []
    try:
        for attempt in range(128):
            c = rawx.Connection.unix(s.number)
            setup = c.handshake()
            if setup.status != 1:
                tc.assertEqual(setup.raw, rawx.refusal_bytes("l", rawx.FULL_SERVER_REASON),
                               "attempt %d\n%s" % (attempt, s.describe()))
                c.close()
                return len(kept)
            kept.append(c)
        tc.fail("no refusal after 128 connections\n" + s.describe())
    finally:
        for c in kept:
            c.close()


def inner_servers_in_a_row_keep_their_descriptors(tc):
    # Each server finds the numbers of the ones before it taken: whatever
    # number it ends up on, it holds as many descriptors at ready as the
    # first and serves as many clients.
    servers = []
    try:
        counts = []
        for i in range(4):
            s = Server(name="in-a-row-%d" % (i + 1))
            servers.append(s)
            s.start()
            tc.assertEqual(s.number, i + 1, s.describe())
            counts.append(qzharness.settled_descriptor_count(s.pid))
        tc.assertEqual(counts, [counts[0]] * 4, servers[-1].describe())
        first, fourth = clients_accepted(tc, servers[0]), clients_accepted(tc, servers[3])
        tc.assertGreater(first, 0, servers[0].describe())
        tc.assertEqual(fourth, first, servers[3].describe())
        for s in servers:
            tc.assertEqual(s.stop(), 0, s.describe())
    finally:
        for s in servers:
            s.close()


def inner_many_servers_at_once(tc):
    # Servers started together each find the numbers of the others taken:
    # they end on distinct numbers from 1, each holding as many descriptors
    # at ready as the first and serving as many clients, and none logs the
    # numbers it found taken.
    count = 40 if sanitized(qzharness.SERVER) else 200
    servers = [Server(name="farm-%d" % i) for i in range(count)]
    try:
        for s in servers:
            s.spawn()
        for s in servers:
            tc.assertTrue(s.wait_for_display_file(120), s.describe())
        by_number = {s.number: s for s in servers}
        tc.assertEqual(sorted(by_number), list(range(1, count + 1)))
        first = by_number[1]
        # One look at each, and a settled count for those that differ from
        # the most common (a gateway notice may still be on its way).
        descriptors = {n: qzharness.descriptor_count(s.pid) for n, s in by_number.items()}
        usual = max(set(descriptors.values()), key=list(descriptors.values()).count)
        for n, d in descriptors.items():
            if d != usual:
                descriptors[n] = qzharness.settled_descriptor_count(by_number[n].pid)
        tc.assertEqual({n for n, d in descriptors.items() if d != descriptors[1]}, set(),
                       "descriptor counts %r" % descriptors)
        served = clients_accepted(tc, first)
        tc.assertGreater(served, 0, first.describe())
        for number in sorted({count, count // 2, 2}):
            with tc.subTest(display=number):
                tc.assertEqual(clients_accepted(tc, by_number[number]), served,
                               by_number[number].describe())
        for s in servers:
            tc.assertNotIn(TRANSPORT_PREFIX, s.log(), s.describe())
            tc.assertEqual(s.stop(), 0, s.describe())
    finally:
        for s in servers:
            s.close()


def inner_search_does_not_probe_the_descriptor_table(tc):
    # What a number found taken costs is what its listener attempt opened:
    # a few system calls, not a probe of every descriptor slot.
    if not shutil.which("strace"):
        raise unittest.SkipTest("strace is not installed")
    taken = 100
    trace = os.path.join(qzharness.scratch_directory(), "trace")
    with qzharness.PortHolder(range(6001, 6001 + taken)), Server(
            prefix=qzharness.strace_prefix(trace, "trace=fcntl"), name="search-trace") as s:
        try:
            s.start(timeout=120)
        except qzharness.HarnessError as e:
            raise unittest.SkipTest("the server does not start under strace: %s" % e)
        tc.assertEqual(s.number, taken + 1, s.describe())
        qzharness.signal_traced(s, signal.SIGTERM)
        tc.assertEqual(s.wait(30), 0, s.describe())
    with open(trace) as f:
        calls = sum(1 for line in f if "fcntl(" in line)
    tc.assertLess(calls / taken, 20, "%d fcntl calls for %d numbers taken" % (calls, taken))


def inner_racing_searches_share_no_number(tc):
    # Two servers searching at the same moment: the first has bound TCP 6001
    # and waits before listening on it while the second binds and listens on
    # 6001 too and then waits before its local listeners. The first's
    # listen() fails; it must not go on to take number 1's local sockets and
    # stop at an incomplete listener set. Both must end up serving, on 1 and 2.
    if not shutil.which("strace"):
        raise unittest.SkipTest("strace is not installed")
    scratch = qzharness.scratch_directory()
    first_trace, second_trace = os.path.join(scratch, "race-first"), os.path.join(scratch, "race-second")
    first = Server(prefix=qzharness.strace_prefix(first_trace, "trace=bind,listen", "inject=listen:delay_enter=3000000:when=1"),
                   name="race-first")
    second = Server(prefix=qzharness.strace_prefix(second_trace, "trace=bind,listen", "inject=bind:delay_enter=5000000:when=2"),
                    name="race-second")

    def traced(path, text):
        try:
            with open(path) as f:
                return text in f.read()
        except FileNotFoundError:
            return False
    try:
        first.spawn()
        tc.assertTrue(qzharness.wait_until(lambda: traced(first_trace, "htons(6001)"), 60), first.describe())
        second.spawn()
        for s in (first, second):
            tc.assertTrue(s.wait_for_display_file(60), s.describe())
        tc.assertEqual(sorted([first.number, second.number]), [1, 2])
        for s in (first, second):
            tc.assertTrue(s.alive(), s.describe())
            tc.assertTrue(os.path.exists(s.unix_path), s.describe())
            assert_listening(tc, s.number)
    finally:
        for s in (first, second):
            if s.alive():
                qzharness.signal_traced(s, signal.SIGTERM)
                s.wait(30)
            s.close()


def inner_transport_failures_are_logged(tc):
    # Failures other than a number found taken are logged: here the socket
    # directory is a plain file, so the local listener cannot be made and
    # the incomplete listener set stops the server. The line names the
    # failing mkdir's own errno, not one left over from an earlier call.
    subprocess.run(["mount", "-t", "tmpfs", "tmpfs", "/tmp"], check=True)
    try:
        with open(qzharness.UNIX_DIR, "w"):
            pass
        with Server(name="no-socket-dir") as s:
            s.spawn()
            tc.assertEqual(s.wait(60), 1, s.describe())
            log = s.log()
            tc.assertIn("mkdir(/tmp/.X11-unix) failed, errno = %d\n" % errno.EEXIST, log, s.describe())
            tc.assertEqual(log.count("mkdir(/tmp/.X11-unix) failed"), 1, s.describe())
            tc.assertIn("Failed to establish all listening sockets", log, s.describe())
            tc.assertFalse(os.path.exists(s.display_file), s.describe())
    finally:
        subprocess.run(["umount", "-l", "/tmp"], check=True)


def socket_file_identity(path):
    """The device and inode of the file at path, or None."""
    try:
        st = os.lstat(path)
    except FileNotFoundError:
        return None
    return (st.st_dev, st.st_ino)


def inner_what_stands_at_the_socket_path(tc):
    # Before a number's local listener is made the server looks at what
    # stands at its socket path: a live socket (here of a server in another
    # network namespace over the same socket directory, which holds the
    # number unseen by the TCP port) and a file that is no socket make the
    # number taken and stay as they are; a socket nobody listens on (its
    # server was killed) is replaced.
    x1 = qzharness.unix_path(1)

    def nothing(servers):
        pass

    def live_socket_of_another_network_namespace(servers):
        other = Server(prefix=["unshare", "-n"], name="other-netns")
        servers.append(other)
        other.start()
        tc.assertEqual(other.number, 1, other.describe())

    def stale_socket(servers):
        killed = Server(name="killed")
        servers.append(killed)
        killed.start()
        tc.assertEqual(killed.number, 1, killed.describe())
        killed.kill()
        tc.assertTrue(stat.S_ISSOCK(os.lstat(x1).st_mode))

    def plain_file(servers):
        with open(x1, "w") as f:
            f.write("not a socket\n")

    cases = [
        # (what stands at X1, how it is made, number taken, X1 left as it was)
        ("nothing", nothing, 1, False),
        ("live socket of another network namespace", live_socket_of_another_network_namespace, 2, True),
        ("stale socket", stale_socket, 1, False),
        ("plain file", plain_file, 2, True),
    ]
    for label, make, expected, kept in cases:
        with tc.subTest(at_path=label):
            for leftover in os.listdir(qzharness.UNIX_DIR):
                os.unlink(os.path.join(qzharness.UNIX_DIR, leftover))
            servers = []
            try:
                make(servers)
                before = socket_file_identity(x1)
                with Server(name="after-" + label.replace(" ", "-")) as s:
                    s.start()
                    tc.assertEqual(s.number, expected, s.describe())
                    assert_listening(tc, expected)
                    if kept:
                        tc.assertEqual(socket_file_identity(x1), before, s.describe())
                    tc.assertEqual(s.stop(), 0, s.describe())
                if kept:
                    # Still the same file once the new server has gone.
                    tc.assertEqual(socket_file_identity(x1), before)
                if label == "plain file":
                    with open(x1) as f:
                        tc.assertEqual(f.read(), "not a socket\n")
                if servers and servers[0].alive():
                    # The other namespace's server is still reached at X1.
                    with rawx.Connection.unix(1) as c:
                        tc.assertIn(c.handshake().status, (0, 1), servers[0].describe())
                    tc.assertEqual(servers[0].stop(), 0, servers[0].describe())
            finally:
                for other in servers:
                    other.close()


def inner_socket_file_goes_at_a_fatal_error(tc):
    # A fatal error after the listeners exist (no default font on a font
    # path that does not exist) removes the socket file the server made.
    with Server(["-fp", "/nonexistent/fonts"], name="fatal-after-listeners") as s:
        s.spawn()
        tc.assertEqual(s.wait(60), 1, s.describe())
        tc.assertIn("could not open default font", s.log(), s.describe())
        tc.assertEqual(os.listdir(qzharness.UNIX_DIR), [], s.describe())


def inner_socket_directory_mode(tc):
    # With /tmp empty the server makes the socket directory, sticky so that
    # no local user can remove or replace another's socket; one that exists
    # keeps its mode.
    cases = [
        ("made by the server", None, 0o1777),
        ("already there", 0o700, 0o700),
    ]
    for label, existing, expected in cases:
        with tc.subTest(directory=label):
            subprocess.run(["mount", "-t", "tmpfs", "tmpfs", "/tmp"], check=True)
            try:
                if existing is not None:
                    os.mkdir(qzharness.UNIX_DIR)
                    os.chmod(qzharness.UNIX_DIR, existing)
                with Server(name="socket-dir") as s:
                    s.start()
                    mode = stat.S_IMODE(os.lstat(qzharness.UNIX_DIR).st_mode)
                    tc.assertEqual(oct(mode), oct(expected), s.describe())
                    tc.assertTrue(os.path.exists(s.unix_path), s.describe())
                    tc.assertEqual(s.stop(), 0, s.describe())
            finally:
                subprocess.run(["umount", "-l", "/tmp"], check=True)


# -- the test cases -----------------------------------------------------------

class DisplayNumber(unittest.TestCase):

    def test_first_free_display_is_one(self):
        qzharness.run_isolated(self, __file__, "inner_takes_display_one")

    def test_held_tcp_ports_are_skipped(self):
        qzharness.run_isolated(self, __file__, "inner_skips_held_ports")

    def test_all_255_numbers_taken_exits_1(self):
        qzharness.run_isolated(self, __file__, "inner_gives_up_after_255")

    def test_servers_in_a_row_keep_their_descriptors(self):
        qzharness.run_isolated(self, __file__, "inner_servers_in_a_row_keep_their_descriptors")

    def test_many_servers_started_at_once(self):
        qzharness.run_isolated(self, __file__, "inner_many_servers_at_once", timeout=600)

    def test_search_does_not_probe_the_descriptor_table(self):
        qzharness.run_isolated(self, __file__, "inner_search_does_not_probe_the_descriptor_table")

    def test_racing_searches_share_no_number(self):
        qzharness.run_isolated(self, __file__, "inner_racing_searches_share_no_number")

    def test_transport_failures_are_logged(self):
        qzharness.run_isolated(self, __file__, "inner_transport_failures_are_logged")

    def test_what_stands_at_the_socket_path(self):
        qzharness.run_isolated(self, __file__, "inner_what_stands_at_the_socket_path")

    def test_socket_file_goes_at_a_fatal_error(self):
        qzharness.run_isolated(self, __file__, "inner_socket_file_goes_at_a_fatal_error")

    def test_socket_directory_is_made_sticky(self):
        qzharness.run_isolated(self, __file__, "inner_socket_directory_mode")

    def test_display_file_names_a_listening_display(self):
        # On the shared machine other servers may hold low numbers: whatever
        # number the file names must be the one this server listens on.
        with Server(name="shared-display") as s:
            s.start()
            text = s.read_display_file()
            self.assertEqual(text, expected_display_text(s.number), s.describe())
            self.assertTrue(1 <= s.number <= 255)
            assert_listening(self, s.number)
            self.assertEqual(s.stop(), 0, s.describe())


class InheritedDescriptors(unittest.TestCase):
    """A launcher may leave descriptors open for the server (a shell holding
    files, a subprocess started without closing them): the server closes
    every one it inherits, so that whatever launched it, it holds the same
    descriptors at ready and serves as many clients."""

    # The 63 descriptors the wait watches, less the three standard ones, the
    # three listeners and the colour database's two files.
    CAPACITY = 55

    def test_inherited_descriptors_cost_no_clients(self):
        counts = {}
        for inherited in (0, 10, 60):
            with self.subTest(inherited=inherited):
                leaked = [os.open(os.devnull, os.O_RDONLY) for _ in range(inherited)]
                try:
                    with Server(inherited=leaked, name="inherited-%d" % inherited) as s:
                        s.start()
                        counts[inherited] = qzharness.settled_descriptor_count(s.pid)
                        self.assertEqual(counts[inherited], counts[0], s.describe())
                        self.assertEqual(clients_accepted(self, s), self.CAPACITY, s.describe())
                        self.assertEqual(s.stop(), 0, s.describe())
                finally:
                    for fd in leaked:
                        os.close(fd)


class ConnectionAnswer(unittest.TestCase):
    """Until the client table is served a connecting client is refused as by
    a full server; once it is, the same refusal comes when the descriptor
    limit is reached. The server is started with a low descriptor limit so
    both states reach the refusal within a few connections."""

    NOFILE = 24

    def open_until_refused(self, s, order, opener):
        kept = []
        try:
            for attempt in range(self.NOFILE + 4):
                c = opener(s.number, order)
                setup = c.handshake()
                if setup.status == 1:
                    kept.append(c)
                    continue
                self.assertEqual(setup.raw, rawx.refusal_bytes(order, rawx.FULL_SERVER_REASON),
                                 "attempt %d\n%s" % (attempt, s.describe()))
                self.assertTrue(c.closed_by_server(), "refused connection left open")
                c.close()
                return len(kept)
            self.fail("no refusal after %d connections\n%s" % (self.NOFILE + 4, s.describe()))
        finally:
            for c in kept:
                c.close()

    def test_refusal_of_a_full_server(self):
        cases = [
            ("l", "unix", rawx.Connection.unix),
            ("B", "unix", rawx.Connection.unix),
            ("l", "tcp", rawx.Connection.tcp),
            ("B", "tcp", rawx.Connection.tcp),
        ]
        with Server(nofile=self.NOFILE, name="refusal") as s:
            s.start()
            for order, transport, opener in cases:
                with self.subTest(order=order, transport=transport):
                    self.open_until_refused(s, order, opener)
                    self.assertTrue(s.alive(), s.describe())
            # The server goes on serving: the next client is answered again.
            self.open_until_refused(s, "l", rawx.Connection.unix)
            self.assertEqual(s.stop(), 0, s.describe())

    def test_unknown_byte_order_gets_nothing(self):
        with Server(name="bad-order") as s:
            s.start()
            for first in (b"X", b"\0", b"b"):
                with self.subTest(first=first):
                    with rawx.Connection.unix(s.number) as c:
                        c.send(first + b"\0\x0b\0\0\0\0\0\0\0\0\0")
                        self.assertTrue(c.closed_by_server(timeout=10), s.describe())
            # And a proper client is still answered.
            with rawx.Connection.unix(s.number, "l") as c:
                self.assertIn(c.handshake().status, (0, 1))
            self.assertEqual(s.stop(), 0, s.describe())


if __name__ == "__main__":
    qzharness.main()
