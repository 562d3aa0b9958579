"""Cursors through the real binary from raw clients of both byte orders:
glyph cursors from the "cursor" alias, bitmap cursors and their checks,
FreeCursor and QueryBestSize, each error with its value and major opcode.

The byte-swapped forms come with the byte-order work: until they are in the
swapped request vector, the "B" client skips itself (the server answers
BadRequest).
"""

import unittest

import rawx
from qzharness import Server

OPEN_FONT, CREATE_PIXMAP, CREATE_GC, POLY_FILL_RECTANGLE = 45, 53, 55, 70
CREATE_CURSOR, CREATE_GLYPH_CURSOR, FREE_CURSOR, QUERY_BEST_SIZE = 93, 94, 95, 97
BAD_REQUEST, BAD_VALUE, BAD_PIXMAP, BAD_CURSOR, BAD_FONT, BAD_MATCH, BAD_DRAWABLE, BAD_LENGTH = \
    1, 2, 4, 6, 7, 8, 9, 16
COLOURS = (0, 0, 0, 0xFFFF, 0xFFFF, 0xFFFF)


class Cursors(unittest.TestCase):

    def session(self, s, order):
        """A client with the cursor font open as base|1 and the root's id,
        or a skip when the cursor requests are not served for this order."""
        c = rawx.Connection.unix(s.number, order)
        setup = c.handshake()
        self.assertEqual(setup.status, 1, s.describe())
        base = setup.resource_id_base
        name = b"cursor"
        c.request(OPEN_FONT, c.pack("IH2x", base | 1, len(name)) + name)
        self.glyph_cursor(c, base | 2, base | 1, base | 1, 68, 69)
        errors = [p for p in c.sync() if p.kind == "error"]
        if errors and errors[0].error_code == BAD_REQUEST:
            c.close()
            self.skipTest("cursor requests not in the %r request vector yet" % order)
        self.assertEqual(errors, [], s.log())
        return c, setup.roots[0].root, base

    @staticmethod
    def glyph_cursor(c, cid, source, mask, source_char, mask_char):
        return c.request(CREATE_GLYPH_CURSOR,
                         c.pack("IIIHH6H", cid, source, mask, source_char, mask_char, *COLOURS))

    @staticmethod
    def bitmap_cursor(c, cid, source, mask, x, y):
        return c.request(CREATE_CURSOR, c.pack("III6HHH", cid, source, mask, *COLOURS, x, y))

    def expect_error(self, c, sequence, code, value, major):
        """value None: an error that carries no value of its own."""
        packet = c.reply(sequence)
        self.assertEqual(packet.kind, "error", packet)
        self.assertEqual((packet.error_code, packet.major_opcode), (code, major))
        if value is not None:
            self.assertEqual(packet.bad_value, value)

    def expect_no_errors(self, c, s):
        self.assertEqual([p for p in c.sync() if p.kind == "error"], [], s.log())

    def test_glyph_cursors(self):
        with Server(name="cursors-glyph") as s:
            s.start()
            for order in ("l", "B"):
                with self.subTest(order=order):
                    c, root, base = self.session(s, order)
                    # Equal glyph pairs share an image; freeing both is clean.
                    self.glyph_cursor(c, base | 3, base | 1, base | 1, 68, 69)
                    self.glyph_cursor(c, base | 4, base | 1, base | 1, 152, 153)
                    self.glyph_cursor(c, base | 5, base | 1, 0, 42, 0)
                    self.expect_no_errors(c, s)
                    for cid in (2, 3, 4, 5):
                        c.request(FREE_CURSOR, c.pack("I", base | cid))
                    self.expect_no_errors(c, s)
                    cases = [
                        ("source glyph outside the font", (base | 6, base | 1, base | 1, 200, 201),
                         BAD_VALUE, 200),
                        ("mask glyph outside the font", (base | 6, base | 1, base | 1, 68, 200), BAD_VALUE, 200),
                        ("unknown source font", (base | 6, base | 9, base | 1, 68, 69), BAD_FONT, base | 9),
                        ("unknown mask font", (base | 6, base | 1, base | 9, 68, 69), BAD_FONT, base | 9),
                    ]
                    for name, args, code, value in cases:
                        with self.subTest(name):
                            self.expect_error(c, self.glyph_cursor(c, *args), code, value, CREATE_GLYPH_CURSOR)
                    seq = c.request(CREATE_GLYPH_CURSOR, c.pack("IIIHH", base | 6, base | 1, base | 1, 68, 69))
                    self.expect_error(c, seq, BAD_LENGTH, None, CREATE_GLYPH_CURSOR)
                    c.close()

    def test_bitmap_cursors_free_cursor_and_best_size(self):
        with Server(name="cursors-bitmap") as s:
            s.start()
            for order in ("l", "B"):
                with self.subTest(order=order):
                    c, root, base = self.session(s, order)
                    source, mask, small = base | 10, base | 11, base | 12
                    c.request(CREATE_PIXMAP, c.pack("IIHH", source, root, 16, 16), detail=1)
                    c.request(CREATE_PIXMAP, c.pack("IIHH", mask, root, 16, 16), detail=1)
                    c.request(CREATE_PIXMAP, c.pack("IIHH", small, root, 8, 16), detail=1)
                    self.expect_no_errors(c, s)
                    cases = [
                        ("hot spot on the right edge", (base | 20, source, mask, 16, 0), None, 0),
                        ("hot spot on the bottom edge", (base | 21, source, 0, 0, 16), None, 0),
                        ("hot spot past the right edge", (base | 22, source, mask, 17, 0), BAD_MATCH, None),
                        ("mask of another size", (base | 22, source, small, 0, 0), BAD_MATCH, None),
                        ("unknown source", (base | 22, base | 30, 0, 0, 0), BAD_PIXMAP, base | 30),
                        ("a window is no pixmap", (base | 22, root, 0, 0, 0), BAD_PIXMAP, root),
                    ]
                    for name, args, code, value in cases:
                        with self.subTest(name):
                            seq = self.bitmap_cursor(c, *args)
                            if code is None:
                                self.expect_no_errors(c, s)
                            else:
                                self.expect_error(c, seq, code, value, CREATE_CURSOR)
                    # FreeCursor of a window, a pixmap or a freed cursor.
                    c.request(FREE_CURSOR, c.pack("I", base | 20))
                    self.expect_no_errors(c, s)
                    for cid in (root, source, base | 20):
                        self.expect_error(c, c.request(FREE_CURSOR, c.pack("I", cid)), BAD_CURSOR, cid,
                                          FREE_CURSOR)

                    best = [
                        ("cursor clamped to the screen", 0, root, 2000, 30, (1280, 30)),
                        ("tile width to a power of two", 1, root, 17, 5, (32, 5)),
                        ("stipple width 0 stays 0", 2, source, 0, 7, (0, 7)),
                    ]
                    for name, shape, drawable, w, h, want in best:
                        with self.subTest(name):
                            reply = c.reply(c.request(QUERY_BEST_SIZE, c.pack("IHH", drawable, w, h),
                                                      detail=shape))
                            self.assertEqual(reply.kind, "reply", reply)
                            self.assertEqual(reply.unpack("HH", 8), want)
                    self.expect_error(c, c.request(QUERY_BEST_SIZE, c.pack("IHH", root, 1, 1), detail=3),
                                      BAD_VALUE, 3, QUERY_BEST_SIZE)
                    self.expect_error(c, c.request(QUERY_BEST_SIZE, c.pack("IHH", base | 31, 1, 1)),
                                      BAD_DRAWABLE, base | 31, QUERY_BEST_SIZE)
                    c.close()


if __name__ == "__main__":
    unittest.main()
