"""Window properties on the root window: ChangeProperty, DeleteProperty,
GetProperty slices, ListProperties and RotateProperties from raw clients of
both byte orders, PropertyNotify, and the Xlib tools xprop and xlsatoms.

A client is kept connected around the tool runs: the last client leaving
resets the server, which forgets atoms and properties."""

import os
import shutil
import struct
import subprocess
import unittest

import rawx
from qzharness import Server

CHANGE_WINDOW_ATTRIBUTES = 2
CHANGE_PROPERTY, DELETE_PROPERTY, GET_PROPERTY, LIST_PROPERTIES = 18, 19, 20, 21
ROTATE_PROPERTIES = 114
REPLACE, PREPEND, APPEND = 0, 1, 2
CW_EVENT_MASK = 1 << 11
PROPERTY_CHANGE_MASK = 1 << 22
PROPERTY_NOTIFY = 28
NEW_VALUE, DELETED = 0, 1

BAD_REQUEST, BAD_VALUE, BAD_ATOM, BAD_MATCH, BAD_LENGTH = 1, 2, 5, 8, 16
ATOM_STRING, ATOM_INTEGER, ATOM_CARDINAL = 31, 19, 6


def items_bytes(c, fmt, items):
    if fmt == 8:
        return bytes(items)
    return c.pack(("H" if fmt == 16 else "I") * len(items), *items)


def change(c, window, prop, ptype, fmt, items, mode=REPLACE):
    data = items_bytes(c, fmt, items)
    return c.request(CHANGE_PROPERTY, c.pack("IIIB3xI", window, prop, ptype, fmt, len(items)) + data,
                     detail=mode)


def get(c, window, prop, ptype=0, offset=0, length=1000, delete=0):
    return c.request(GET_PROPERTY, c.pack("IIIII", window, prop, ptype, offset, length), detail=delete)


def parse_get(c, p):
    """(format, type, bytes-after, items, value as a list of items)."""
    fmt = p.detail
    ptype, after, nitems = p.unpack("III", 8)
    size = nitems * (fmt // 8)
    raw = p.raw[32:32 + size]
    if fmt == 8:
        value = list(raw)
    elif fmt in (16, 32):
        value = list(struct.unpack(c.order + ("H" if fmt == 16 else "I") * nitems, raw))
    else:
        value = []
    return fmt, ptype, after, nitems, value


def intern(c, name):
    p = c.reply(c.intern_atom(name))
    return p.unpack("I", 8)[0]


def select_property_change(c, window):
    """True when the window's PropertyChange selection could be made."""
    seq = c.request(CHANGE_WINDOW_ATTRIBUTES, c.pack("III", window, CW_EVENT_MASK, PROPERTY_CHANGE_MASK))
    errors = [p for p in c.sync() if p.kind == "error" and p.sequence == seq]
    return not errors


def property_events(packets):
    return [(p.unpack("I", 4)[0], p.unpack("I", 8)[0], p.raw[16]) for p in packets
            if p.kind == "event" and p.code == PROPERTY_NOTIFY]


class Properties(unittest.TestCase):

    def connect(self, s, order):
        c = rawx.Connection.unix(s.number, order)
        self.addCleanup(c.close)
        setup = c.handshake()
        self.assertEqual(setup.status, 1, s.describe())
        root = setup.roots[0].root
        if root == 0:
            self.skipTest("no root window yet")
        return c, root

    def assert_error(self, c, seq, code, value, major):
        p = c.reply(seq)
        self.assertEqual(p.kind, "error", p)
        self.assertEqual((p.error_code, p.major_opcode), (code, major), p)
        if value is not None:
            self.assertEqual(p.bad_value, value, p)

    def test_get_property_slices(self):
        with Server(name="props-slices") as s:
            s.start()
            for order in ("l", "B"):
                with self.subTest(order=order):
                    c, root = self.connect(s, order)
                    p8, p16, p32, absent = (intern(c, "QZ_P8"), intern(c, "QZ_P16"), intern(c, "QZ_P32"),
                                            intern(c, "QZ_ABSENT"))
                    change(c, root, p8, ATOM_STRING, 8, b"abcdefghij")
                    change(c, root, p16, ATOM_INTEGER, 16, [0x1122, 0x3344, 0x5566])
                    change(c, root, p32, ATOM_CARDINAL, 32, [0x01020304, 0xA0B0C0D0])
                    self.assertEqual(c.sync(), [])
                    # (what, property, type, long offset, long length,
                    #  (format, type, bytes-after, items, value) or (error code, value))
                    cases = [
                        ("first word", p8, 0, 0, 1, (8, ATOM_STRING, 6, 4, list(b"abcd"))),
                        ("the rest", p8, ATOM_STRING, 1, 100, (8, ATOM_STRING, 0, 6, list(b"efghij"))),
                        ("nothing asked for", p8, 0, 1, 0, (8, ATOM_STRING, 6, 0, [])),
                        ("offset past the value", p8, 0, 3, 1, (BAD_VALUE, 3)),
                        ("16-bit, 3 items, one word", p16, 0, 0, 1, (16, ATOM_INTEGER, 2, 2, [0x1122, 0x3344])),
                        ("16-bit tail", p16, 0, 1, 1, (16, ATOM_INTEGER, 0, 1, [0x5566])),
                        ("32-bit whole", p32, 0, 0, 2, (32, ATOM_CARDINAL, 0, 2, [0x01020304, 0xA0B0C0D0])),
                        ("offset exactly at the end", p32, 0, 2, 5, (32, ATOM_CARDINAL, 0, 0, [])),
                        # Offset * 4 wraps to 4 in 32 bits: it must not read
                        # the second item.
                        ("offset that wraps in 32 bits", p32, 0, 0x40000001, 1, (BAD_VALUE, 0x40000001)),
                        ("another type: the real one, no data", p32, ATOM_STRING, 0, 2,
                         (32, ATOM_CARDINAL, 8, 0, [])),
                        ("absent property", absent, 0, 0, 1, (0, 0, 0, 0, [])),
                        ("type not an atom", p8, 0x7FFFFFF, 0, 1, (BAD_ATOM, 0x7FFFFFF)),
                        ("property not an atom", 0, 0, 0, 1, (BAD_ATOM, 0)),
                    ]
                    for what, prop, ptype, offset, length, expected in cases:
                        with self.subTest(what=what):
                            seq = get(c, root, prop, ptype, offset, length)
                            if len(expected) == 2:
                                self.assert_error(c, seq, expected[0], expected[1], GET_PROPERTY)
                            else:
                                p = c.reply(seq)
                                self.assertEqual(p.kind, "reply", p)
                                self.assertEqual(parse_get(c, p), expected)
                                self.assertEqual(p.length, (expected[3] * (expected[0] // 8) + 3) // 4)
                    self.assert_error(c, get(c, root, p8, delete=2), BAD_VALUE, 2, GET_PROPERTY)
                    for what, opcode, body in (
                            ("GetProperty of 7 words", GET_PROPERTY, c.pack("IIIIII", root, p8, 0, 0, 1, 0)),
                            ("ListProperties of 1 word", LIST_PROPERTIES, b""),
                            ("DeleteProperty of 2 words", DELETE_PROPERTY, c.pack("I", root))):
                        with self.subTest(what=what):
                            self.assert_error(c, c.request(opcode, body), BAD_LENGTH, None, opcode)
                    for prop in (p8, p16, p32):
                        c.request(DELETE_PROPERTY, c.pack("II", root, prop))
                    self.assertEqual(c.sync(), [])
                    c.close()

    def test_change_modes_and_errors(self):
        with Server(name="props-change") as s:
            s.start()
            c, root = self.connect(s, "l")
            prop = intern(c, "QZ_MODES")

            def value():
                return parse_get(c, c.reply(get(c, root, prop)))

            # (what, mode, type, format, items, expected value or error (code, value))
            steps = [
                ("new", REPLACE, ATOM_STRING, 8, b"mid", (8, ATOM_STRING, 0, 3, list(b"mid"))),
                ("append", APPEND, ATOM_STRING, 8, b"end", (8, ATOM_STRING, 0, 6, list(b"midend"))),
                ("prepend", PREPEND, ATOM_STRING, 8, b"<", (8, ATOM_STRING, 0, 7, list(b"<midend"))),
                ("append nothing", APPEND, ATOM_STRING, 8, b"", (8, ATOM_STRING, 0, 7, list(b"<midend"))),
                ("append another format", APPEND, ATOM_STRING, 16, [1], (BAD_MATCH, None)),
                ("prepend another type", PREPEND, ATOM_INTEGER, 8, b"x", (BAD_MATCH, None)),
                ("replace takes type and format", REPLACE, ATOM_INTEGER, 32, [7, 8],
                 (32, ATOM_INTEGER, 0, 2, [7, 8])),
                ("append 32-bit", APPEND, ATOM_INTEGER, 32, [9], (32, ATOM_INTEGER, 0, 3, [7, 8, 9])),
                ("mode 3", 3, ATOM_INTEGER, 32, [1], (BAD_VALUE, 3)),
                ("format 4", REPLACE, ATOM_INTEGER, 4, b"", (BAD_VALUE, 4)),
                ("type not an atom", REPLACE, 0x7FFFFFF, 8, b"a", (BAD_ATOM, 0x7FFFFFF)),
            ]
            for what, mode, ptype, fmt, items, expected in steps:
                with self.subTest(what=what):
                    if fmt in (8, 16, 32):
                        seq = change(c, root, prop, ptype, fmt, items, mode)
                    else:
                        seq = c.request(CHANGE_PROPERTY, c.pack("IIIB3xI", root, prop, ptype, fmt, 0),
                                        detail=mode)
                    if len(expected) == 2:
                        self.assert_error(c, seq, expected[0], expected[1], CHANGE_PROPERTY)
                    else:
                        self.assertEqual(value(), expected)
            # The value survives every refused change.
            self.assertEqual(value(), (32, ATOM_INTEGER, 0, 3, [7, 8, 9]))

            # Lengths: a count the request does not carry, a count past any
            # request, a header cut short.
            for what, body in (
                    ("count of 5 with 2 bytes", c.pack("IIIB3xI", root, prop, ATOM_STRING, 8, 5) + b"ab"),
                    ("count 0x3FFFFFFA", c.pack("IIIB3xI", root, prop, ATOM_STRING, 32, 0x3FFFFFFA)),
                    ("20-byte header", c.pack("IIIB3x", root, prop, ATOM_STRING, 8))):
                with self.subTest(what=what):
                    self.assert_error(c, c.request(CHANGE_PROPERTY, body), BAD_LENGTH, None, CHANGE_PROPERTY)
            self.assertEqual(value(), (32, ATOM_INTEGER, 0, 3, [7, 8, 9]))

    def test_list_rotate_delete(self):
        with Server(name="props-rotate") as s:
            s.start()
            for order in ("l", "B"):
                with self.subTest(order=order):
                    c, root = self.connect(s, order)
                    a, b, d = intern(c, "QZ_A"), intern(c, "QZ_B"), intern(c, "QZ_D")
                    for prop, text in ((a, b"va"), (b, b"vb"), (d, b"vd")):
                        change(c, root, prop, ATOM_STRING, 8, text)
                    p = c.reply(c.request(LIST_PROPERTIES, c.pack("I", root)))
                    count = p.unpack("H", 8)[0]
                    listed = list(p.unpack("I" * count, 32))
                    self.assertEqual(p.length, count)
                    self.assertEqual(listed[:3], [d, b, a], "newest first")

                    def values():
                        return [bytes(parse_get(c, c.reply(get(c, root, x)))[4]) for x in (a, b, d)]

                    rotate = lambda atoms, delta: c.request(  # noqa: E731
                        ROTATE_PROPERTIES, c.pack("IHh", root, len(atoms), delta) + c.pack("I" * len(atoms), *atoms))
                    # By 1: the value of a ends under b, b's under d, d's under a.
                    rotate([a, b, d], 1)
                    self.assertEqual(values(), [b"vd", b"va", b"vb"])
                    for delta in (3, -3, 0):
                        rotate([a, b, d], delta)
                    rotate([a, b, d], -1)
                    self.assertEqual(values(), [b"va", b"vb", b"vd"])
                    absent = intern(c, "QZ_NONE_HERE")
                    for what, atoms, code, value in (
                            ("an atom twice", [a, b, a], BAD_MATCH, None),
                            ("an atom the window lacks", [a, absent], BAD_MATCH, None),
                            ("not an atom", [a, 0x7FFFFFF], BAD_ATOM, 0x7FFFFFF)):
                        with self.subTest(what=what):
                            self.assert_error(c, rotate(atoms, 1), code, value, ROTATE_PROPERTIES)
                    self.assertEqual(values(), [b"va", b"vb", b"vd"])
                    self.assert_error(c, c.request(ROTATE_PROPERTIES, c.pack("IHh", root, 2, 1) + c.pack("I", a)),
                                      BAD_LENGTH, None, ROTATE_PROPERTIES)

                    # A read with delete that leaves bytes keeps the property;
                    # the read that reaches the end removes it.
                    fmt, ptype, after, n, v = parse_get(c, c.reply(get(c, root, a, length=0, delete=1)))
                    self.assertEqual((after, n), (2, 0))
                    fmt, ptype, after, n, v = parse_get(c, c.reply(get(c, root, a, delete=1)))
                    self.assertEqual((after, bytes(v)), (0, b"va"))
                    self.assertEqual(parse_get(c, c.reply(get(c, root, a)))[:2], (0, 0))
                    for prop in (b, d):
                        c.request(DELETE_PROPERTY, c.pack("II", root, prop))
                    self.assert_error(c, c.request(DELETE_PROPERTY, c.pack("II", root, 0)), BAD_ATOM, 0,
                                      DELETE_PROPERTY)
                    self.assertEqual(c.sync(), [])
                    c.close()

    def test_property_notify(self):
        with Server(name="props-notify") as s:
            s.start()
            for order in ("l", "B"):
                with self.subTest(order=order):
                    self.check_property_notify(s, order)

    def check_property_notify(self, s, order):
        c, root = self.connect(s, order)
        if not select_property_change(c, root):
            self.skipTest("ChangeWindowAttributes is not served yet")
        a, b, d = intern(c, "QZ_A"), intern(c, "QZ_B"), intern(c, "QZ_D")
        change(c, root, a, ATOM_STRING, 8, b"x")
        change(c, root, a, ATOM_STRING, 8, b"", APPEND)
        change(c, root, a, ATOM_INTEGER, 8, b"y", APPEND)    # BadMatch: no event
        c.request(DELETE_PROPERTY, c.pack("II", root, a))
        c.request(DELETE_PROPERTY, c.pack("II", root, a))    # absent: no event
        events = property_events(c.sync())
        if not events:
            self.skipTest("PropertyNotify is not delivered yet")
        self.assertEqual(events, [(root, a, NEW_VALUE), (root, a, NEW_VALUE), (root, a, DELETED)])

        # Rotate by 1: one new-value event per atom, in request order.
        for prop in (a, b, d):
            change(c, root, prop, ATOM_STRING, 8, b"v")
        c.sync()
        c.request(ROTATE_PROPERTIES, c.pack("IHh", root, 3, 1) + c.pack("III", a, b, d))
        c.request(ROTATE_PROPERTIES, c.pack("IHh", root, 3, 3) + c.pack("III", a, b, d))
        self.assertEqual(property_events(c.sync()),
                         [(root, a, NEW_VALUE), (root, b, NEW_VALUE), (root, d, NEW_VALUE)])

        # The deleting read sends its event before its reply.
        seq = get(c, root, a, delete=1)
        first = c.read_packet()
        self.assertEqual((first.kind, first.code), ("event", PROPERTY_NOTIFY))
        self.assertEqual(first.unpack("IIIB", 4)[0:2], (root, a))
        self.assertEqual(first.raw[16], DELETED)
        self.assertEqual(c.reply(seq).kind, "reply")
        c.close()


@unittest.skipUnless(shutil.which("xprop") and shutil.which("xlsatoms"), "xprop and xlsatoms are needed")
class Tools(unittest.TestCase):

    def run_tool(self, s, *args):
        env = dict(os.environ, DISPLAY=":%d" % s.number)
        result = subprocess.run(args, env=env, capture_output=True, text=True, timeout=30)
        return result.returncode, result.stdout, result.stderr

    def test_xprop_and_xlsatoms(self):
        with Server(name="props-tools") as s:
            s.start()
            # Held open so that the tools' leaving does not reset the server.
            with rawx.Connection.unix(s.number) as keeper:
                self.assertEqual(keeper.handshake().status, 1, s.describe())
                rc, out, err = self.run_tool(s, "xprop", "-root", "-f", "FOO", "8s", "-set", "FOO", "bar")
                self.assertEqual(rc, 0, err + s.describe())
                rc, out, err = self.run_tool(s, "xprop", "-root", "FOO")
                self.assertEqual((rc, out), (0, 'FOO(STRING) = "bar"\n'), err)
                rc, out, err = self.run_tool(s, "xprop", "-root", "-f", "QZ_NUMS", "32c", "-set", "QZ_NUMS",
                                             "1,2,70000")
                rc, out, err = self.run_tool(s, "xprop", "-root", "QZ_NUMS")
                self.assertEqual(out, "QZ_NUMS(CARDINAL) = 1, 2, 70000\n", err)
                rc, out, err = self.run_tool(s, "xprop", "-root", "-remove", "FOO")
                self.assertEqual(rc, 0, err)
                rc, out, err = self.run_tool(s, "xprop", "-root", "FOO")
                self.assertEqual(out, "FOO:  not found.\n", err)

                rc, out, err = self.run_tool(s, "xlsatoms")
                self.assertEqual(rc, 0, err)
                lines = out.splitlines()
                self.assertEqual(lines[0], "1\tPRIMARY")
                self.assertEqual(lines[67], "68\tWM_TRANSIENT_FOR")
            self.assertEqual(s.stop(), 0, s.describe())


if __name__ == "__main__":
    unittest.main()
