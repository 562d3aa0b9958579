"""Selections, the server grab and TranslateCoordinates from two raw clients,
one of them byte-swapped ('B'): ownership changes and the SelectionClear,
SelectionRequest and SelectionNotify they cause, the owner leaving, the
server grab holding the other client's replies, and coordinate translation
between windows."""

import select
import unittest

import rawx
from qzharness import Server

CREATE_WINDOW, DESTROY_WINDOW, MAP_WINDOW = 1, 4, 8
SET_SELECTION_OWNER, GET_SELECTION_OWNER, CONVERT_SELECTION = 22, 23, 24
GRAB_SERVER, UNGRAB_SERVER, TRANSLATE_COORDINATES = 36, 37, 40
SELECTION_CLEAR, SELECTION_REQUEST, SELECTION_NOTIFY = 29, 30, 31
BAD_REQUEST, BAD_WINDOW, BAD_ATOM, BAD_LENGTH = 1, 3, 5, 16
ATOM_STRING = 31
NONE = 0


def quiet(c, seconds):
    """True when nothing arrives on the connection for the whole time."""
    if c._buffer:
        return False
    ready, _, _ = select.select([c.sock], [], [], seconds)
    return not ready


def intern(c, name):
    return c.reply(c.intern_atom(name)).unpack("I", 8)[0]


def set_owner(c, window, selection, time=0):
    return c.request(SET_SELECTION_OWNER, c.pack("III", window, selection, time))


def get_owner(c, selection):
    p = c.reply(c.request(GET_SELECTION_OWNER, c.pack("I", selection)))
    return p.unpack("I", 8)[0]


def convert(c, requestor, selection, target, prop, time):
    return c.request(CONVERT_SELECTION, c.pack("IIIII", requestor, selection, target, prop, time))


def events(packets):
    """(code, fields...) of the selection events among the packets."""
    out = []
    for p in packets:
        if p.kind != "event":
            continue
        if p.code == SELECTION_CLEAR:
            out.append((p.code,) + p.unpack("III", 4))
        elif p.code == SELECTION_REQUEST:
            out.append((p.code,) + p.unpack("IIIIII", 4))
        elif p.code == SELECTION_NOTIFY:
            out.append((p.code,) + p.unpack("IIIII", 4))
    return out


def create_window(c, wid, parent, x, y, w, h, border):
    return c.request(CREATE_WINDOW, c.pack("IIhhHHHHII", wid, parent, x, y, w, h, border, 1, 0, 0))


class Clients(unittest.TestCase):

    def connect(self, s, order):
        c = rawx.Connection.unix(s.number, order)
        self.addCleanup(c.close)
        setup = c.handshake()
        self.assertEqual(setup.status, 1, s.describe())
        if setup.roots[0].root == 0:
            self.skipTest("no root window yet")
        return c, setup.roots[0].root

    def assert_error(self, c, seq, code, value, major):
        p = c.reply(seq)
        self.assertEqual(p.kind, "error", p)
        self.assertEqual((p.error_code, p.major_opcode), (code, major), p)
        if value is not None:
            self.assertEqual(p.bad_value, value, p)

    def try_create_window(self, c, wid, parent, x, y, w, h, border):
        """False when CreateWindow is not served yet."""
        seq = create_window(c, wid, parent, x, y, w, h, border)
        errors = [p for p in c.sync() if p.kind == "error" and p.sequence == seq]
        if errors and errors[0].error_code == BAD_REQUEST:
            return False
        self.assertEqual(errors, [])
        return True


class Selections(Clients):

    def test_ownership_and_conversion(self):
        with Server(name="selections") as s:
            s.start()
            c1, root = self.connect(s, "l")
            c2, _ = self.connect(s, "B")
            sel, target, prop = intern(c1, "QZ_SEL"), intern(c1, "QZ_TARGET"), intern(c1, "QZ_PROP")

            set_owner(c1, root, sel)
            self.assertEqual(c1.sync(), [])
            self.assertEqual(get_owner(c2, sel), root)
            # Another client takes it: the old owner hears SelectionClear
            # with the time of the change.
            set_owner(c2, root, sel)
            c2.sync()
            got = events(c1.sync())
            self.assertEqual(len(got), 1, got)
            code, stamp, owner, selection = got[0]
            self.assertEqual((code, owner, selection), (SELECTION_CLEAR, root, sel))
            # The owner setting it again to its own window hears nothing.
            set_owner(c2, root, sel)
            self.assertEqual(events(c2.sync()), [])
            # A time after the server's is ignored before the window is even
            # looked up; one before the last change is ignored as well.
            for what, window, time in (("later", 0x7FFFFFF, stamp + 1000000), ("earlier", root, stamp - 1000000)):
                with self.subTest(time=what):
                    set_owner(c1, window, sel, time & 0xFFFFFFFF)
                    self.assertEqual(c1.sync(), [])
                    self.assertEqual(events(c2.sync()), [])
            self.assertEqual(get_owner(c1, sel), root)

            # Conversion reaches the owner as a request, the time as sent.
            convert(c1, root, sel, target, prop, 1234)
            c1.sync()
            self.assertEqual(events(c2.sync()), [(SELECTION_REQUEST, 1234, root, root, sel, target, prop)])
            for what, args, value in (
                    ("target", (sel, 0x7FFFFFF, NONE), 0x7FFFFFF),
                    ("selection before target", (0x7FFFFFE, 0x7FFFFFF, NONE), 0x7FFFFFE),
                    ("property", (sel, target, 0x7FFFFFD), 0x7FFFFFD)):
                with self.subTest(bad=what):
                    self.assert_error(c1, convert(c1, root, *args, 0), BAD_ATOM, value, CONVERT_SELECTION)
            self.assert_error(c1, convert(c1, 0x7FFFFFF, sel, target, prop, 0), BAD_WINDOW, 0x7FFFFFF,
                              CONVERT_SELECTION)
            self.assert_error(c1, c1.request(GET_SELECTION_OWNER, c1.pack("I", 0)), BAD_ATOM, 0, GET_SELECTION_OWNER)
            self.assert_error(c1, c1.request(SET_SELECTION_OWNER, c1.pack("II", root, sel)), BAD_LENGTH, None,
                              SET_SELECTION_OWNER)

            # Giving it up: SelectionClear even to the owner that asked.
            set_owner(c2, NONE, sel)
            got = events(c2.sync())
            self.assertEqual([g[0::2] for g in got], [(SELECTION_CLEAR, root)])
            self.assertEqual(get_owner(c1, sel), NONE)
            # With no owner the requester is answered itself, property None.
            convert(c1, root, sel, target, prop, 77)
            self.assertEqual(events(c1.sync()), [(SELECTION_NOTIFY, 77, root, sel, target, NONE)])

            # The owner client leaving takes its ownership along.
            set_owner(c2, root, sel)
            c2.sync()
            c2.close()
            self.assertEqual(get_owner(c1, sel), NONE)
            convert(c1, root, sel, target, prop, 5)
            self.assertEqual(events(c1.sync()), [(SELECTION_NOTIFY, 5, root, sel, target, NONE)])

    def test_owner_window_destroyed(self):
        with Server(name="selections-destroy") as s:
            s.start()
            c1, root = self.connect(s, "l")
            c2, _ = self.connect(s, "B")
            wid = c1.setup.resource_id_base | 1
            if not self.try_create_window(c1, wid, root, 0, 0, 10, 10, 0):
                self.skipTest("CreateWindow is not served yet")
            other = c1.setup.resource_id_base | 2
            self.assertTrue(self.try_create_window(c1, other, root, 0, 0, 10, 10, 0))
            sel, target = intern(c1, "QZ_SEL"), intern(c1, "QZ_TARGET")
            # Moving the selection between one's own windows sends nothing.
            set_owner(c1, other, sel)
            set_owner(c1, wid, sel)
            self.assertEqual(c1.sync(), [])
            self.assertEqual(get_owner(c2, sel), wid)
            c1.request(DESTROY_WINDOW, c1.pack("I", wid))
            c1.sync()
            self.assertEqual(get_owner(c2, sel), NONE)
            convert(c2, root, sel, target, NONE, 9)
            self.assertEqual(events(c2.sync()), [(SELECTION_NOTIFY, 9, root, sel, target, NONE)])
            self.assertEqual(events(c1.sync()), [])


class ServerGrab(Clients):

    def test_grab_holds_the_other_clients(self):
        with Server(name="grab") as s:
            s.start()
            for other_order in ("B", "l"):
                with self.subTest(other=other_order):
                    c1, _ = self.connect(s, "l")
                    c2, _ = self.connect(s, other_order)
                    c1.request(GRAB_SERVER)
                    c1.sync()
                    seq2 = c2.intern_atom("QZ_WAITING")
                    self.assertTrue(quiet(c2, 0.4), "answered during another client's grab")
                    # The grabber goes on, and may grab again.
                    c1.request(GRAB_SERVER)
                    self.assertEqual(c1.sync(), [])
                    c1.request(UNGRAB_SERVER)
                    self.assertEqual(c2.reply(seq2).kind, "reply")

                    # The other client asks for the grab while it is held: it
                    # gets it once the grab ends, and then holds the first.
                    c1.request(GRAB_SERVER)
                    c1.sync()
                    c2.request(GRAB_SERVER)
                    seq2 = c2.intern_atom("QZ_SECOND")
                    self.assertTrue(quiet(c2, 0.3))
                    c1.request(UNGRAB_SERVER)
                    self.assertEqual(c2.reply(seq2).kind, "reply")
                    seq1 = c1.intern_atom("QZ_FIRST")
                    self.assertTrue(quiet(c1, 0.4), "answered during the second grab")
                    c2.request(UNGRAB_SERVER)
                    self.assertEqual(c1.reply(seq1).kind, "reply")
                    self.assertEqual(c2.sync(), [])

                    # The grabber leaving ends its grab.
                    c2.request(GRAB_SERVER)
                    c2.sync()
                    seq1 = c1.intern_atom("QZ_AFTER")
                    self.assertTrue(quiet(c1, 0.3))
                    c2.close()
                    self.assertEqual(c1.reply(seq1).kind, "reply")
                    self.assert_error(c1, c1.request(GRAB_SERVER, b"\0" * 4), BAD_LENGTH, None, GRAB_SERVER)
                    self.assert_error(c1, c1.request(UNGRAB_SERVER, b"\0" * 4), BAD_LENGTH, None, UNGRAB_SERVER)
                    c1.close()


class Translate(Clients):

    def translate(self, c, src, dst, x, y):
        p = c.reply(c.request(TRANSLATE_COORDINATES, c.pack("IIhh", src, dst, x, y)))
        self.assertEqual(p.kind, "reply", p)
        child, dx, dy = p.unpack("Ihh", 8)
        return p.detail, child, dx, dy

    def test_translate(self):
        with Server(name="translate") as s:
            s.start()
            c, root = self.connect(s, "B")
            self.assertEqual(self.translate(c, root, root, -5, 300), (1, NONE, -5, 300))
            self.assert_error(c, c.request(TRANSLATE_COORDINATES, c.pack("IIhh", root, 0x7FFFFFF, 0, 0)),
                              BAD_WINDOW, 0x7FFFFFF, TRANSLATE_COORDINATES)
            base = c.setup.resource_id_base
            shown, hidden = base | 1, base | 2
            if not self.try_create_window(c, shown, root, 100, 100, 50, 50, 5):
                self.skipTest("CreateWindow is not served yet")
            # The unmapped window lies on top and covers all of the other.
            self.assertTrue(self.try_create_window(c, hidden, root, 0, 0, 300, 300, 0))
            c.request(MAP_WINDOW, c.pack("I", shown))
            self.assertEqual([p for p in c.sync() if p.kind == "error"], [])
            # Inside corner at (105, 105): the border starts at 100.
            cases = [
                ("on the left border", 100, 120, shown, 100, 120),
                ("just left of it", 99, 120, NONE, 99, 120),
                ("last border pixel on the right", 159, 159, shown, 159, 159),
                ("past the border", 160, 130, NONE, 160, 130),
                ("only the hidden window", 20, 20, NONE, 20, 20),
            ]
            for what, x, y, child, dx, dy in cases:
                with self.subTest(what=what):
                    self.assertEqual(self.translate(c, root, root, x, y), (1, child, dx, dy))
            # Into the child's own coordinates, and back out of them.
            self.assertEqual(self.translate(c, root, shown, 110, 107), (1, NONE, 5, 2))
            self.assertEqual(self.translate(c, shown, root, -5, 0), (1, shown, 100, 105))


if __name__ == "__main__":
    unittest.main()
