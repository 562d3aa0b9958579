"""Client lifetime: KillClient and SetCloseDownMode, the retaining
close-down modes, and the reset rule (the last client that completed setup
leaving for good starts a new generation; a connection that never completed
setup neither causes nor prevents one).

A reset is seen through the SIGUSR1 the server sends a parent that ignored
that signal, once at start and again at every reset, and through the atoms,
which every generation starts again from the same number."""

import os
import signal
import struct
import time
import unittest

import qzharness
import rawx
from qzharness import Server, SignalCounter

SET_CLOSE_DOWN_MODE = 112
KILL_CLIENT = 113
GRAB_SERVER = 36
BAD_VALUE, BAD_PIXMAP, BAD_LENGTH = 2, 4, 16
RETAIN_PERMANENT = 1
QUIET = 0.5     # seconds in which a reset that must not happen would show


def error_bytes(c, code, sequence, value, major):
    return struct.pack(c.order + "BBHIHB21x", 0, code, sequence & 0xFFFF, value, 0, major)


def connect(s, order="l"):
    c = rawx.Connection.unix(s.number, order)
    setup = c.handshake()
    if setup.status != 1:
        raise AssertionError("setup refused\n" + s.describe())
    return c


def intern(c, name, only_if_exists=False):
    p = c.reply(c.intern_atom(name, only_if_exists))
    assert p.kind == "reply", p
    return p.unpack("I", 8)[0]


def kill_client(c, resource):
    return c.request(KILL_CLIENT, c.pack("I", resource))


def set_close_down_mode(c, mode):
    return c.request(SET_CLOSE_DOWN_MODE, detail=mode)


def make_pixmap(c):
    """A 1x1 depth-1 pixmap on the root; its id, or None while there is no
    root window to name the screen."""
    root = c.setup.roots[0].root
    if root == 0:
        return None
    pid = c.setup.resource_id_base | 0x10
    c.request(rawx.OP["CreatePixmap"], c.pack("IIHH", pid, root, 1, 1), detail=1)
    errors = c.sync()
    assert errors == [], errors
    return pid


class Requests(unittest.TestCase):

    def test_errors_of_kill_client_and_set_close_down_mode(self):
        with Server(name="clients-errors") as s:
            s.start()
            for order in ("l", "B"):
                with self.subTest(order=order), connect(s, order) as c:
                    base = c.setup.resource_id_base
                    # (what, request, expected error (code, value, major), or None)
                    cases = [
                        ("KillClient of an id without resource", lambda: kill_client(c, base | 0x77),
                         (BAD_VALUE, base | 0x77, KILL_CLIENT)),
                        ("KillClient of a client slot not in use", lambda: kill_client(c, 100 << 22),
                         (BAD_VALUE, 100 << 22, KILL_CLIENT)),
                        ("KillClient of a server identifier", lambda: kill_client(c, 0x20),
                         (BAD_VALUE, 0x20, KILL_CLIENT)),
                        ("SetCloseDownMode 3", lambda: set_close_down_mode(c, 3),
                         (BAD_VALUE, 3, SET_CLOSE_DOWN_MODE)),
                        ("SetCloseDownMode 255", lambda: set_close_down_mode(c, 255),
                         (BAD_VALUE, 255, SET_CLOSE_DOWN_MODE)),
                        ("SetCloseDownMode of 2 words",
                         lambda: c.request(SET_CLOSE_DOWN_MODE, b"\0" * 4), (BAD_LENGTH, None, SET_CLOSE_DOWN_MODE)),
                        ("KillClient of 1 word", lambda: c.request(KILL_CLIENT), (BAD_LENGTH, None, KILL_CLIENT)),
                        ("KillClient AllTemporary", lambda: kill_client(c, 0), None),
                        ("SetCloseDownMode 2", lambda: set_close_down_mode(c, 2), None),
                        ("SetCloseDownMode 0", lambda: set_close_down_mode(c, 0), None),
                    ]
                    for what, send, expected in cases:
                        with self.subTest(what=what):
                            seq = send()
                            before = c.sync()
                            if expected is None:
                                self.assertEqual(before, [])
                                continue
                            self.assertEqual(len(before), 1, before)
                            code, value, major = expected
                            raw = before[0].raw
                            if value is None:   # the value field is unused for BadLength
                                raw = raw[:4] + bytes(4) + raw[8:]
                            self.assertEqual(raw, error_bytes(c, code, seq, value or 0, major))
            self.assertEqual(s.stop(), 0, s.describe())

    def test_kill_client_of_its_own_resource_ends_it_without_error(self):
        with Server(name="clients-kill-self") as s:
            s.start()
            with connect(s) as c:
                pid = make_pixmap(c)
                if pid is None:
                    self.skipTest("no root window yet (the window stand-in): needs [gc-draw]")
                kill_client(c, pid)
                self.assertTrue(c.closed_by_server(), "no close, or bytes before it")
            with connect(s) as other:
                self.assertEqual(other.sync(), [])
            self.assertEqual(s.stop(), 0, s.describe())


class Lifetime(unittest.TestCase):

    def test_retain_permanent_keeps_the_generation_and_the_resources(self):
        with SignalCounter(signal.SIGUSR1) as usr1, Server(smart_parent=True, name="clients-retain") as s:
            s.start()
            self.assertTrue(usr1.wait_for(1, 10), s.describe())
            with connect(s) as a:
                kept = intern(a, "QZ_KEPT")
                pid = make_pixmap(a)
                set_close_down_mode(a, RETAIN_PERMANENT)
                self.assertEqual(a.sync(), [])
            time.sleep(QUIET)
            self.assertEqual(usr1.count, 1, "a retained client's leaving reset the server")
            with connect(s) as b:
                self.assertEqual(intern(b, "QZ_KEPT", only_if_exists=True), kept)
                if pid is not None:
                    # Its pixmap id still names the retained client.
                    kill_client(b, pid)
                    self.assertEqual(b.sync(), [])
                    seq = b.request(rawx.OP["FreePixmap"], b.pack("I", pid))
                    self.assertEqual(b.reply(seq).raw, error_bytes(b, BAD_PIXMAP, seq, pid, rawx.OP["FreePixmap"]))
                time.sleep(QUIET)
                self.assertEqual(usr1.count, 1, "killing a retained client reset the server")
            self.assertTrue(usr1.wait_for(2, 10), "the last running client left: no reset\n" + s.describe())
            self.assertEqual(s.stop(), 0, s.describe())
            if pid is None:
                self.skipTest("retained pixmap not checked: no root window yet, needs [gc-draw]")

    def test_reset_rule(self):
        with SignalCounter(signal.SIGUSR1) as usr1, Server(smart_parent=True, name="clients-reset") as s:
            s.start()
            self.assertTrue(usr1.wait_for(1, 10), s.describe())

            # The last running client leaves: a new generation, whose atoms
            # start again from the same number.
            with connect(s) as a:
                first = a.first_unused_atom()
                self.assertEqual(intern(a, "QZ_FIRST"), first)
            self.assertTrue(usr1.wait_for(2, 10), "no reset\n" + s.describe())
            b = connect(s)
            self.assertEqual(intern(b, "QZ_FIRST", only_if_exists=True), 0)
            self.assertEqual(intern(b, "QZ_SECOND"), first)

            # A connection that never completed setup, closed while b runs,
            # must not count: b's leaving still resets.
            with rawx.Connection.unix(s.number) as never:
                never.send(never.connection_prefix()[:6])
                time.sleep(0.1)
                self.assertEqual(b.sync(), [])
            self.assertEqual(b.sync(), [])
            b.close()
            self.assertTrue(usr1.wait_for(3, 10), "no reset after a setup-less close\n" + s.describe())

            # Nor does one that stays open keep the server from resetting.
            waiting = rawx.Connection.unix(s.number)
            waiting.send(waiting.connection_prefix()[:6])
            with connect(s) as c:
                self.assertEqual(c.sync(), [])
            self.assertTrue(usr1.wait_for(4, 10), "a setup-less connection kept the generation\n" + s.describe())
            waiting.close()

            # And its close alone causes none.
            alone = rawx.Connection.unix(s.number)
            alone.send(alone.connection_prefix()[:6])
            time.sleep(0.1)
            alone.close()
            time.sleep(QUIET)
            self.assertEqual(usr1.count, 4, "a setup-less connection's close reset the server")
            self.assertTrue(s.alive(), s.describe())
            self.assertEqual(s.stop(), 0, s.describe())

    def test_connection_in_setup_survives_the_reset(self):
        # B is in the middle of its setup when A, the last running client,
        # leaves: B keeps its slot and is answered in the new generation.
        # The test holds B's remaining bytes until the reset has happened,
        # so each timing is reached on purpose.
        cases = [
            # (timing, bytes of B's prefix sent before A leaves, A holds the
            # server grab so that B's bytes stay unread)
            ("connected only", 0, False),
            ("6 of 12 setup bytes read", 6, False),
            ("whole setup sent, not yet read", 12, True),
        ]
        with SignalCounter(signal.SIGUSR1) as usr1, Server(smart_parent=True, name="clients-reset-race") as s:
            s.start()
            self.assertTrue(usr1.wait_for(1, 10), s.describe())
            for timing, sent, grab in cases:
                with self.subTest(timing=timing):
                    a = connect(s)
                    self.assertEqual(a.setup.resource_id_base, 1 << 22)
                    intern(a, "QZ_OLD_GENERATION")
                    if grab:
                        a.request(GRAB_SERVER)
                        self.assertEqual(a.sync(), [])
                    # B is accepted once the server holds one more descriptor.
                    held = qzharness.descriptor_count(s.pid)
                    b = rawx.Connection.unix(s.number)
                    self.assertTrue(qzharness.wait_until(lambda: qzharness.descriptor_count(s.pid) > held, 10),
                                    "B not accepted\n" + s.describe())
                    prefix = b.connection_prefix()
                    b.send(prefix[:sent])
                    # A round trip after B's bytes arrived: the server has read
                    # them too (it serves every readable client of a pass),
                    # unless the grab keeps B unread.
                    self.assertEqual(a.sync(), [])
                    resets = usr1.count
                    a.close()
                    self.assertTrue(usr1.wait_for(resets + 1, 10), "no reset\n" + s.describe())
                    b.send(prefix[sent:])
                    setup = b.read_setup()
                    self.assertEqual(setup.status, 1, s.describe())
                    self.assertEqual(setup.resource_id_base, 2 << 22)
                    # The answer and what follows belong to the new generation.
                    self.assertEqual(intern(b, "QZ_OLD_GENERATION", only_if_exists=True), 0)
                    self.assertEqual(b.sync(), [])
                    b.close()
                    self.assertTrue(usr1.wait_for(resets + 2, 10), "B's leaving did not reset\n" + s.describe())
            self.assertTrue(s.alive(), s.describe())
            self.assertEqual(s.stop(), 0, s.describe())
            self.assertNotIn("Sanitizer", s.log())

    def test_client_retained_at_sighup_leaves_its_slot_taken(self):
        # The retained record keeps slot 1 into the next generation, whose
        # slot search starts at 1 again: the next client must get slot 2.
        with SignalCounter(signal.SIGUSR1) as usr1, Server(smart_parent=True, name="clients-sighup") as s:
            s.start()
            self.assertTrue(usr1.wait_for(1, 10), s.describe())
            a = connect(s)
            self.assertEqual(a.setup.resource_id_base, 1 << 22)
            set_close_down_mode(a, RETAIN_PERMANENT)
            self.assertEqual(a.sync(), [])
            s.send_signal(signal.SIGHUP)
            self.assertTrue(usr1.wait_for(2, 10), "no reset at SIGHUP\n" + s.describe())
            self.assertTrue(a.closed_by_server(), "the retained client's connection stayed open")
            a.close()
            with connect(s) as b:
                self.assertEqual(b.setup.resource_id_base, 2 << 22)
                self.assertEqual(b.sync(), [])
            # That generation's end frees the retained record with the rest.
            self.assertTrue(usr1.wait_for(3, 10), s.describe())
            with connect(s) as c:
                self.assertEqual(c.sync(), [])
            self.assertEqual(s.stop(), 0, s.describe())
            self.assertNotIn("AddressSanitizer", s.log())


if __name__ == "__main__":
    qzharness.main()
