"""The gateway notice and the display file.

Each check runs in private mount and network namespaces: a services file
naming "kqgtwy" at the port of a listener of the test is bind-mounted over
/etc/services there (the machine's own /etc is never written), and the host
name is made to resolve to loopback when it does not already.
"""

import errno
import os
import signal
import socket
import unittest

import qzharness
import rawx
from qzharness import Server, NoticeListener

NOTICE_TIMEOUT = 15


def use_gateway(port):
    qzharness.bind_file(qzharness.services_with(["kqgtwy %d/tcp" % port]),
                        "/etc/services", qzharness.scratch_directory())


def check_notice(tc, data, name, count):
    """The notice layout for display name `name` (L bytes): L + 45 bytes,
    first word L + 41, the constant words, the count, L + 1 and the name with
    its zero byte."""
    length = len(name)
    tc.assertEqual(len(data), length + 45, "notice %r" % data)
    notice = qzharness.parse_notice(data)
    tc.assertIsNotNone(notice, "malformed notice %r" % data)
    words = notice["words"]
    tc.assertEqual(words[0], length + 41)
    for index, value in qzharness.NOTICE_CONSTANTS.items():
        tc.assertEqual(words[index], value, "word at offset %d" % (4 * index))
    tc.assertEqual(words[8], count, "count")
    tc.assertEqual(words[10], length + 1)
    tc.assertEqual(data[44:], name.encode() + b"\0")


def answers(number):
    """The server answers a connection prefix. The prefix asks for a protocol
    version it refuses, so no client completes a setup (which would reset the
    server when it leaves)."""
    try:
        with rawx.Connection.unix(number) as c:
            return c.handshake(major=rawx.X_PROTOCOL - 1).status in (0, 1)
    except (OSError, rawx.ConnectionClosed):
        # Closed before an answer (the server is still starting or between
        # generations): not an answer yet.
        return False


# -- isolated checks -----------------------------------------------------------

def inner_notice_layout_host_h_display_3(tc):
    # The worked example: host "h", display 3 gives a 50-byte notice whose
    # first word is 46 and whose word at offset 40 is 6.
    qzharness.set_hostname("h")
    with NoticeListener() as gateway, qzharness.PortHolder([6001, 6002]):
        use_gateway(gateway.port)
        with Server(name="gateway-h3") as s:
            s.start()
            tc.assertEqual(s.read_display_file(), "h:3.0\n")
            notices = gateway.wait_for(1, NOTICE_TIMEOUT)
            tc.assertIsNotNone(notices, "no ready notice\n" + s.describe())
            data = notices[0]
            tc.assertEqual(len(data), 50)
            tc.assertEqual(data[:4], (46).to_bytes(4, "big"))
            tc.assertEqual(data[40:44], (6).to_bytes(4, "big"))
            check_notice(tc, data, "h:3.0", 0)
            tc.assertEqual(s.stop(), 0, s.describe())
        notices = gateway.wait_for(2, NOTICE_TIMEOUT)
        tc.assertIsNotNone(notices, "no notice at SIGTERM")
        check_notice(tc, notices[1], "h:3.0", qzharness.FAILURE_MARK)


def inner_notices_across_generations(tc):
    # Ready at every generation, the failure mark at termination, nothing
    # else while no client completes a setup.
    with NoticeListener() as gateway:
        use_gateway(gateway.port)
        for signum in (signal.SIGTERM, signal.SIGINT):
            with tc.subTest(signal=signal.Signals(signum).name):
                already = len(gateway.notices)
                with Server(name="gateway-generations") as s:
                    s.start()
                    name = s.display_name
                    tc.assertEqual(name, "%s:%d.0" % (socket.gethostname(), s.number))
                    got = gateway.wait_for(already + 1, NOTICE_TIMEOUT)
                    tc.assertIsNotNone(got, "no ready notice\n" + s.describe())
                    s.send_signal(signal.SIGHUP)
                    got = gateway.wait_for(already + 2, NOTICE_TIMEOUT)
                    tc.assertIsNotNone(got, "no ready notice after SIGHUP\n" + s.describe())
                    tc.assertEqual(s.stop(signum), 0, s.describe())
                got = gateway.wait_for(already + 3, NOTICE_TIMEOUT)
                tc.assertIsNotNone(got, "no notice at termination")
                tc.assertIsNone(gateway.wait_for(already + 4, 0.5), "unexpected notice")
                check_notice(tc, got[already], name, 0)
                check_notice(tc, got[already + 1], name, 0)
                check_notice(tc, got[already + 2], name, qzharness.FAILURE_MARK)


def inner_no_service_no_notice(tc):
    with NoticeListener() as gateway:
        # Names close to the gateway's own lead to the listener: a server that
        # matched them instead of "kqgtwy" exactly would send there.
        text = qzharness.services_without("kqgtwy") + "".join(
            "%s %d/tcp\n" % (near, gateway.port) for near in ("kqgtwy2", "qgtwy", "Kqgtwy"))
        qzharness.bind_file(text, "/etc/services", qzharness.scratch_directory())
        with Server(name="gateway-none") as s:
            s.start()
            tc.assertTrue(answers(s.number), s.describe())
            s.send_signal(signal.SIGHUP)
            tc.assertTrue(qzharness.wait_until(lambda: answers(s.number), 10), s.describe())
            tc.assertEqual(s.stop(), 0, s.describe())
        tc.assertIsNone(gateway.wait_for(1, 1.0), "a notice without a kqgtwy service")


def inner_display_file_that_cannot_be_written(tc):
    # The ready notice tells when set-up (and the display file step) is
    # done. Each path is refused at a different step: the open (a missing
    # directory, a directory) or the write itself (a file of /proc that
    # opens but takes no bytes); each is logged with the path and the
    # system's reason, and the server starts all the same.
    with NoticeListener() as gateway:
        use_gateway(gateway.port)
        base = qzharness.scratch_directory()
        cases = [
            ("missing directory", os.path.join(base, "missing", "display"), os.strerror(errno.ENOENT)),
            ("a directory", base, os.strerror(errno.EISDIR)),
            ("a file that takes no bytes", "/proc/version", os.strerror(errno.EIO)),
        ]
        for label, path, reason in cases:
            with tc.subTest(path=label):
                already = len(gateway.notices)
                with Server(display_file=path, name="gateway-unwritable") as s:
                    s.spawn()
                    notices = gateway.wait_for(already + 1, NOTICE_TIMEOUT)
                    tc.assertIsNotNone(notices, "no ready notice\n" + s.describe())
                    notice = qzharness.parse_notice(notices[already])
                    tc.assertIsNotNone(notice)
                    number = int(notice["name"].rsplit(":", 1)[1].split(".")[0])
                    tc.assertTrue(s.alive(), s.describe())
                    tc.assertTrue(answers(number), s.describe())
                    tc.assertEqual(os.listdir(base), [])
                    tc.assertEqual(s.stop(), 0, s.describe())
                    # The termination notice is in before the next case
                    # counts what it has, or it would read as that case's
                    # ready notice.
                    ended = lambda: any((qzharness.parse_notice(n) or {}).get("count") == qzharness.FAILURE_MARK
                                        for n in gateway.notices[already + 1:])
                    qzharness.wait_until(ended, NOTICE_TIMEOUT)
                    lines = [line for line in s.log().splitlines() if path in line]
                    tc.assertEqual(len(lines), 1, s.describe())
                    tc.assertIn(reason, lines[0], s.describe())


class GatewayNotice(unittest.TestCase):

    def test_notice_layout_for_host_h_display_3(self):
        qzharness.run_isolated(self, __file__, "inner_notice_layout_host_h_display_3", uts=True)

    def test_notices_across_generations_and_termination(self):
        qzharness.run_isolated(self, __file__, "inner_notices_across_generations")

    def test_no_service_sends_nothing(self):
        qzharness.run_isolated(self, __file__, "inner_no_service_no_notice")


class DisplayFile(unittest.TestCase):

    def test_unwritable_file_is_logged_and_start_up_goes_on(self):
        qzharness.run_isolated(self, __file__, "inner_display_file_that_cannot_be_written")


if __name__ == "__main__":
    qzharness.main()
