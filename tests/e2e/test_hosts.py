"""Host access control and connection authorization, end to end.

Every check runs in private mount and network namespaces (run_isolated):
the display is then always 1, its hosts file /etc/X1.hosts is made on a
scratch layer over /etc (the machine's own /etc is never written), and the
machine's own addresses are known: loopback, plus the server's end of a
veth pair where a second network namespace holds a remote client.

Expected host lists come from a model in the test: the hosts-file entries
newest first, then the machine's own addresses and the local-host entry
that every connection attempt puts back.
"""

import re
import signal
import socket
import subprocess
import time
import unittest

import qzharness
import rawx
from qzharness import Server, SignalCounter

BAD_VALUE, BAD_ACCESS = 2, 10
COOKIE = b"0123456789abcdef"
NOT_AUTHORIZED = b"Client is not authorized to connect to Server"
HOSTS_FILE = "X1.hosts"
LOCAL_HOST = (rawx.FAMILY_LOCAL_HOST, b"")


def inet(dotted):
    return (rawx.FAMILY_INTERNET, socket.inet_aton(dotted))


def own_addresses():
    """The IPv4 addresses of this namespace's interfaces, in interface order."""
    out = subprocess.run(["ip", "-4", "-o", "addr", "show"], check=True, stdout=subprocess.PIPE).stdout
    return [line.split()[3].split("/")[0] for line in out.decode().splitlines()]


def expected_hosts(file_entries):
    """The access list after a connection attempt: the hosts-file entries
    (in file order) pushed newest first, then the server's own entries
    (the local host, then the interface addresses newest first) put back
    where missing."""
    hosts = []

    def push(entry):
        if entry not in hosts:
            hosts.insert(0, entry)

    for entry in file_entries:
        push(entry)
    own = [LOCAL_HOST] + [inet(a) for a in reversed(own_addresses())]
    for entry in own:
        push(entry)
    return hosts


def connect_local(server, order, auth_name=b"", auth_data=b""):
    c = rawx.Connection.unix(server.number, order)
    setup = c.handshake(auth_name, auth_data)
    if setup.status != 1:
        raise AssertionError("local setup refused: %r\n%s" % (setup.raw, server.describe()))
    return c


def error_of(c, data):
    """The error one request gets (None when it gets none)."""
    c.send_requests(data, 1)
    before = c.sync()
    errors = [p for p in before if p.kind == "error"]
    return errors[0] if errors else None


def check_error(tc, error, code, value, major):
    """value None: a BadLength, whose value field the protocol leaves unused."""
    tc.assertIsNotNone(error, "no error")
    tc.assertEqual((error.error_code, error.major_opcode, error.minor_opcode), (code, major, 0), error)
    if value is not None:
        tc.assertEqual(error.bad_value, value, error)


def start(tc, counter):
    s = Server(smart_parent=True, name="hosts").start()
    tc.assertEqual(s.number, 1, "the hosts file is named for display 1")
    tc.assertTrue(counter.wait_for(1, 10), "no ready signal\n" + s.describe())
    return s


def reset_and_wait(tc, s, counter, resets):
    """Send SIGHUP and wait until the server signals the reset."""
    s.send_signal(signal.SIGHUP)
    tc.assertTrue(counter.wait_for(resets + 1, 15), "no reset\n" + s.describe())


# -- checks in the server's namespace ----------------------------------------

def inner_local_clients_and_access_control(tc):
    qzharness.etc_file(HOSTS_FILE, None)
    with SignalCounter() as counter, start(tc, counter) as s:
        # Held until the end: no other client's departure resets the server.
        little = connect_local(s, "l")
        # Local clients are admitted by host whatever they send.
        for name, data in ((b"MIT-MAGIC-COOKIE-1", COOKIE), (b"SUN-DES-1", b"\0" * 16),
                           (b"MIT-MAGIC-COOKIE", COOKIE)):
            with tc.subTest(auth=name):
                for order in ("l", "B"):
                    connect_local(s, order, name, data).close()
        with rawx.Connection.tcp(s.number, "B") as c:
            tc.assertEqual(c.handshake(b"MIT-MAGIC-COOKIE-1", COOKIE).status, 1,
                           "TCP from an own address")

        big = connect_local(s, "B")
        expected = expected_hosts([])
        for c in (little, big):
            tc.assertEqual(c.list_hosts(), (1, expected))

        for c in (little, big):
            with tc.subTest(order=c.byte_order):
                check_error(tc, error_of(c, c.change_hosts_bytes(0, rawx.FAMILY_INTERNET,
                                                                 socket.inet_aton("10.9.9.9"))),
                            BAD_ACCESS, 0, rawx.OP["ChangeHosts"])
                check_error(tc, error_of(c, c.change_hosts_bytes(2, rawx.FAMILY_INTERNET,
                                                                 socket.inet_aton("10.9.9.9"))),
                            BAD_VALUE, 2, rawx.OP["ChangeHosts"])
                check_error(tc, error_of(c, c.change_hosts_bytes(1, rawx.FAMILY_INTERNET, b"\x0a" * 6)),
                            BAD_VALUE, 6, rawx.OP["ChangeHosts"])
                check_error(tc, error_of(c, c.request_bytes(rawx.OP["ListHosts"], b"\0" * 4)),
                            16, None, rawx.OP["ListHosts"])
                tc.assertEqual(c.list_hosts(), (1, expected))

        # Switched off by one local client, seen by the other, until the
        # next generation.
        tc.assertIsNone(error_of(big, big.request_bytes(rawx.OP["SetAccessControl"], detail=0)))
        tc.assertEqual(little.list_hosts(), (0, expected))
        check_error(tc, error_of(little, little.request_bytes(rawx.OP["SetAccessControl"], detail=2)),
                    BAD_VALUE, 2, rawx.OP["SetAccessControl"])
        tc.assertEqual(counter.count, 1, "reset while clients were connected")
        little.close()
        big.close()
        # The last client's departure resets the server.
        tc.assertTrue(counter.wait_for(2, 15), "no reset after the last client left\n" + s.describe())
        with connect_local(s, "l") as c:
            tc.assertEqual(c.list_hosts(), (1, expected))
        tc.assertEqual(s.stop(), 0, s.describe())


def inner_hosts_file_entries(tc):
    qzharness.etc_file(HOSTS_FILE, "# a comment\nlocal:\nINET:localhost\nnis:someone@example\n")
    localhost = [inet(a) for a in socket.gethostbyname_ex("localhost")[2]]
    tc.assertTrue(localhost, "localhost does not resolve")
    file_entries = [LOCAL_HOST] + localhost + [(rawx.FAMILY_NETNAME, b"someone@example")]
    with SignalCounter() as counter, start(tc, counter) as s:
        with connect_local(s, "B") as big, connect_local(s, "l") as little:
            expected = expected_hosts(file_entries)
            tc.assertEqual(expected[0], (rawx.FAMILY_NETNAME, b"someone@example"))
            tc.assertEqual(big.list_hosts(), (1, expected))
            tc.assertEqual(little.list_hosts(), (1, expected))
            # The raw entries are padded to 4 bytes with zeros.
            p = little.reply(little.request(rawx.OP["ListHosts"]))
            tc.assertEqual(p.raw[32:32 + 20], bytes([254, 0, 15, 0]) + b"someone@example\0")
        tc.assertEqual(s.stop(), 0, s.describe())


# -- the remote peer ---------------------------------------------------------

def peer_attempts(address, number, attempts):
    """In the peer namespace: one TCP connection setup per attempt
    [order, name, data]; answers [status, reason, raw, local port]."""
    results = []
    for order, name, data in attempts:
        with rawx.Connection.tcp(number, order, host=address) as c:
            port = c.sock.getsockname()[1]
            setup = c.handshake(name.encode("latin-1"), data.encode("latin-1"))
            results.append([setup.status, getattr(setup, "reason", b"").decode("latin-1"),
                            setup.raw.decode("latin-1"), port])
    return results


def peer_requests(address, number, own_address):
    """In the peer namespace, admitted by the hosts file: what ChangeHosts
    delete and SetAccessControl answer, and the access list."""
    with rawx.Connection.tcp(number, "B", host=address) as c:
        setup = c.handshake()
        if setup.status != 1:
            return {"setup": setup.status}
        delete = error_of(c, c.change_hosts_bytes(1, rawx.FAMILY_INTERNET, socket.inet_aton(own_address)))
        access = error_of(c, c.request_bytes(rawx.OP["SetAccessControl"], detail=0))
        enabled, hosts = c.list_hosts()
        return {"setup": 1,
                "delete": delete.error_code if delete else 0,
                "access": access.error_code if access else 0,
                "enabled": enabled,
                "hosts": [[f, a.decode("latin-1")] for f, a in hosts]}


def wait_for_log(s, pattern, timeout=10):
    return qzharness.wait_until(lambda: re.search(pattern, s.log()), timeout)


def inner_remote_peer(tc):
    qzharness.etc_file(HOSTS_FILE, None)
    with qzharness.PeerNamespace() as peer, SignalCounter() as counter:
        with start(tc, counter) as s:
            attempts = [["l", "", ""], ["B", "MIT-MAGIC-COOKIE-1", COOKIE.decode()],
                        ["l", "SUN-DES-1", "\0" * 16], ["B", "MIT-MAGIC-COOKIE", COOKIE.decode()]]
            reasons = [NOT_AUTHORIZED, b"Invalid MIT-MAGIC-COOKIE-1 key",
                       b"Secure RPC authorization not initialized", NOT_AUTHORIZED]
            results = peer.call(__file__, "peer_attempts", peer.local_address, s.number, attempts)
            for (order, name, _), reason, (status, got, raw, port) in zip(attempts, reasons, results):
                with tc.subTest(order=order, auth=name):
                    tc.assertEqual(status, 0)
                    tc.assertEqual(got.encode("latin-1"), reason)
                    tc.assertEqual(raw.encode("latin-1"), rawx.refusal_bytes(order, reason))
                    line = (r"AUDIT: [^\n]+: %d qzgfxsvr: client 1 rejected from IP %s port %d\n"
                            % (s.pid, re.escape(peer.peer_address), port))
                    if name:
                        line += r"  Auth name: %s ID: -1\n" % re.escape(name)
                    tc.assertTrue(wait_for_log(s, line), "no audit %r\n%s" % (line, s.describe()))

            # The server's own addresses include its end of the pair.
            with connect_local(s, "l") as c:
                enabled, hosts = c.list_hosts()
                tc.assertEqual(enabled, 1)
                tc.assertEqual(hosts, expected_hosts([]))
                tc.assertIn(inet(peer.local_address), hosts)
            tc.assertTrue(counter.wait_for(2, 15), "no reset after the local client left")

            # Listed in the hosts file from the next generation on, the peer
            # connects, but may not change access control.
            qzharness.etc_file(HOSTS_FILE, "INET:%s\n" % peer.peer_address)
            reset_and_wait(tc, s, counter, 2)
            answer = peer.call(__file__, "peer_requests", peer.local_address, s.number, peer.peer_address)
            tc.assertEqual(answer["setup"], 1, s.describe())
            tc.assertEqual((answer["delete"], answer["access"]), (BAD_ACCESS, BAD_ACCESS))
            tc.assertEqual(answer["enabled"], 1)
            hosts = [(f, a.encode("latin-1")) for f, a in answer["hosts"]]
            tc.assertEqual(hosts, expected_hosts([inet(peer.peer_address)]))
            tc.assertEqual(s.stop(), 0, s.describe())


class LocalAccess(unittest.TestCase):

    def test_local_clients_and_access_control(self):
        qzharness.run_isolated(self, __file__, "inner_local_clients_and_access_control")

    def test_hosts_file_entries(self):
        qzharness.run_isolated(self, __file__, "inner_hosts_file_entries")


class RemotePeer(unittest.TestCase):

    def test_remote_peer_is_refused_and_audited(self):
        qzharness.run_isolated(self, __file__, "inner_remote_peer")


if __name__ == "__main__":
    qzharness.main()
