"""InternAtom and GetAtomName, CreatePixmap and FreePixmap, from raw clients
of both byte orders. Every error is compared with the whole 32-byte packet
the protocol lays out: code, the request's sequence number, the value,
minor opcode 0 and the major opcode."""

import struct
import unittest

import qzharness
import rawx
from qzharness import Server

INTERN_ATOM = rawx.OP["InternAtom"]
GET_ATOM_NAME = rawx.OP["GetAtomName"]
CREATE_PIXMAP = rawx.OP["CreatePixmap"]
FREE_PIXMAP = rawx.OP["FreePixmap"]

BAD_VALUE, BAD_PIXMAP, BAD_ATOM, BAD_ALLOC, BAD_ID_CHOICE, BAD_LENGTH = 2, 4, 5, 11, 14, 16


def error_bytes(c, code, sequence, value, major):
    return struct.pack(c.order + "BBHIHB21x", 0, code, sequence & 0xFFFF, value, 0, major)


def assert_error(tc, c, p, code, sequence, value, major):
    """p is the whole error packet; value None: the protocol leaves the
    value field unused (BadLength), so it is not compared."""
    expected = error_bytes(c, code, sequence, value or 0, major)
    got = p.raw
    if value is None:
        got = got[:4] + bytes(4) + got[8:]
    tc.assertEqual(got, expected)


def intern(c, name, only_if_exists=0):
    return c.request(INTERN_ATOM, c.pack("H2x", len(name)) + name, detail=only_if_exists)


def get_atom_name(c, atom):
    return c.request(GET_ATOM_NAME, c.pack("I", atom))


def create_pixmap(c, pid, drawable, width, height, depth):
    return c.request(CREATE_PIXMAP, c.pack("IIHH", pid, drawable, width, height), detail=depth)


def free_pixmap(c, pid):
    return c.request(FREE_PIXMAP, c.pack("I", pid))


class Atoms(unittest.TestCase):

    def run_atoms(self, s, order):
        with rawx.Connection.unix(s.number, order) as c:
            self.assertEqual(c.handshake().status, 1, s.describe())
            # The first atom a client makes follows the predefined ones and
            # whatever the font library interned at start.
            first = c.first_unused_atom()
            self.assertGreater(first, 68)
            # (what, what is sent, expected: an atom, or (code, value, major))
            cases = [
                ("PRIMARY only if it exists", lambda: intern(c, b"PRIMARY", 1), 1),
                ("WM_TRANSIENT_FOR", lambda: intern(c, b"WM_TRANSIENT_FOR"), 68),
                ("an unknown name only if it exists", lambda: intern(c, b"QZ_NEW", 1), 0),
                ("it made nothing", lambda: get_atom_name(c, first), (BAD_ATOM, first, GET_ATOM_NAME)),
                ("the first new name", lambda: intern(c, b"QZ_NEW"), first),
                ("the next new name", lambda: intern(c, b"QZ_NEXT"), first + 1),
                ("a known name again", lambda: intern(c, b"QZ_NEW", 1), first),
                ("only-if-exists 2", lambda: intern(c, b"PRIMARY", 2), (BAD_VALUE, 2, INTERN_ATOM)),
                ("GetAtomName(0)", lambda: get_atom_name(c, 0), (BAD_ATOM, 0, GET_ATOM_NAME)),
                ("GetAtomName past the last", lambda: get_atom_name(c, first + 2),
                 (BAD_ATOM, first + 2, GET_ATOM_NAME)),
                ("a length that disagrees with the name",
                 lambda: c.request(INTERN_ATOM, c.pack("H2x", 9) + b"PRIMARY"), (BAD_LENGTH, None, INTERN_ATOM)),
                ("GetAtomName of 3 words",
                 lambda: c.request(GET_ATOM_NAME, c.pack("II", 1, 0)), (BAD_LENGTH, None, GET_ATOM_NAME)),
            ]
            for what, send, expected in cases:
                with self.subTest(order=order, what=what):
                    seq = send()
                    p = c.reply(seq)
                    if isinstance(expected, tuple):
                        assert_error(self, c, p, expected[0], seq, expected[1], expected[2])
                    else:
                        self.assertEqual(p.raw, bytes([1, 0]) + c.pack("HII", seq, 0, expected)
                                         + bytes(20))

            # Names round trip; the empty name is an atom too (the font
            # library may have made it already).
            for name, atom in ((b"QZ_NEW", first), (b"WM_TRANSIENT_FOR", 68)):
                p = c.reply(get_atom_name(c, atom))
                self.assertEqual(p.unpack("IH", 4), ((len(name) + 3) // 4, len(name)))
                self.assertEqual(p.raw[32:32 + len(name)], name)
                self.assertEqual(len(p.raw), 32 + 4 * ((len(name) + 3) // 4))
            p = c.reply(intern(c, b""))
            empty = p.unpack("I", 8)[0]
            self.assertGreater(empty, 68)
            self.assertEqual(c.reply(intern(c, b"", 1)).unpack("I", 8)[0], empty)
            p = c.reply(get_atom_name(c, empty))
            self.assertEqual(p.raw, bytes([1, 0]) + c.pack("HIH", p.sequence & 0xFFFF, 0, 0) + bytes(22))
            return first

    def test_intern_and_name_in_both_orders_across_a_reset(self):
        # The first client's leaving resets the server: the second sees its
        # names gone and the numbering start again where it started.
        with Server(name="atoms") as s:
            s.start()
            firsts = [self.run_atoms(s, order) for order in ("l", "B")]
            self.assertEqual(firsts[0], firsts[1])
            self.assertEqual(s.stop(), 0, s.describe())


class Pixmaps(unittest.TestCase):

    def test_create_and_free_errors(self):
        with Server(name="pixmaps") as s:
            s.start()
            for order in ("l", "B"):
                with self.subTest(order=order), rawx.Connection.unix(s.number, order) as c:
                    setup = c.handshake()
                    self.assertEqual(setup.status, 1, s.describe())
                    root = setup.roots[0].root
                    if root == 0:
                        self.skipTest("no root window yet (the window stand-in): needs [gc-draw]")
                    base = setup.resource_id_base
                    made = base | 1
                    create_pixmap(c, made, root, 4, 4, 1)
                    self.assertEqual(c.sync(), [], "CreatePixmap of a legal pixmap")
                    cases = [
                        # (what, pid, drawable, width, height, depth, code, value)
                        ("an id in use before every other check", made, 0, 0, 0, 4,
                         BAD_ID_CHOICE, made),
                        ("another client's id", (base + (1 << 22)) | 5, root, 1, 1, 1,
                         BAD_ID_CHOICE, (base + (1 << 22)) | 5),
                        ("no such drawable", base | 2, base | 99, 1, 1, 1, 9, base | 99),
                        ("width 0", base | 2, root, 0, 4, 1, BAD_VALUE, 0),
                        ("height 0", base | 2, root, 4, 0, 8, BAD_VALUE, 0),
                        ("depth 4", base | 2, root, 4, 4, 4, BAD_VALUE, 4),
                        ("width 32768", base | 2, root, 32768, 1, 8, BAD_ALLOC, base | 2),
                        ("height 65535", base | 2, root, 1, 65535, 1, BAD_ALLOC, base | 2),
                    ]
                    for what, pid, drawable, width, height, depth, code, value in cases:
                        with self.subTest(what=what):
                            seq = create_pixmap(c, pid, drawable, width, height, depth)
                            self.assertEqual(c.reply(seq).raw,
                                             error_bytes(c, code, seq, value, CREATE_PIXMAP))
                    # Nothing was kept of the refused ones.
                    seq = free_pixmap(c, base | 2)
                    self.assertEqual(c.reply(seq).raw, error_bytes(c, BAD_PIXMAP, seq, base | 2, FREE_PIXMAP))
                    seq = free_pixmap(c, root)
                    self.assertEqual(c.reply(seq).raw, error_bytes(c, BAD_PIXMAP, seq, root, FREE_PIXMAP))
                    # The pixmap that was made goes, once.
                    free_pixmap(c, made)
                    self.assertEqual(c.sync(), [])
                    seq = free_pixmap(c, made)
                    self.assertEqual(c.reply(seq).raw, error_bytes(c, BAD_PIXMAP, seq, made, FREE_PIXMAP))
                    seq = c.request(FREE_PIXMAP, c.pack("II", made, 0))
                    assert_error(self, c, c.reply(seq), BAD_LENGTH, seq, None, FREE_PIXMAP)
            self.assertTrue(s.alive(), s.describe())
            self.assertEqual(s.stop(), 0, s.describe())


if __name__ == "__main__":
    qzharness.main()
