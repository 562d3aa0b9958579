"""GCs, drawing and images from raw clients of both byte orders: the whole
root through GetImage, fills and images on a pixmap read back and compared
with a brute-force pixel model, and the GC and drawing error checks."""

import struct
import unittest

import rawx
from qzharness import Server

OP = {"CreatePixmap": 53, "CreateGC": 55, "ChangeGC": 56, "CopyGC": 57, "SetDashes": 58,
      "SetClipRectangles": 59, "CopyArea": 62, "CopyPlane": 63, "PolyPoint": 64, "PolySegment": 66,
      "PolyArc": 68, "FillPoly": 69, "PolyFillRectangle": 70, "PutImage": 72, "GetImage": 73}
NO_EXPOSURE = 14
WHITE_COLUMN = (3, 1, 2, 0)   # the white pixel's column in each row of the root tile
GC_CLIP_MASK, GC_GRAPHICS_EXPOSURES = 0x80000, 0x10000
BAD_REQUEST, BAD_VALUE, BAD_MATCH, BAD_LENGTH = 1, 2, 8, 16
GC_FOREGROUND, GC_FUNCTION, GC_DASHES = 0x4, 0x1, 0x200000
W, H = 10, 6


def get_image(c, drawable, x, y, w, h, fmt=2, mask=0xFFFFFFFF):
    return c.reply(c.request(OP["GetImage"], c.pack("IhhHHI", drawable, x, y, w, h, mask), detail=fmt))


class GcDraw(unittest.TestCase):

    def session(self, s, order):
        c = rawx.Connection.unix(s.number, order)
        setup = c.handshake()
        self.assertEqual(setup.status, 1, s.describe())
        root = setup.roots[0].root
        self.assertNotEqual(root, 0, "the setup block names the root window")
        base = setup.resource_id_base
        # CreateGC has no reply: only an error would come before the sync's.
        c.request(OP["CreateGC"], c.pack("III", base | 1, root, 0))
        errors = [p for p in c.sync() if p.kind == "error"]
        if errors and errors[0].error_code == BAD_REQUEST:
            c.close()
            self.skipTest("GC requests not in the request vector yet")
        self.assertEqual(errors, [])
        return c, setup, root, base

    def test_pixmap_fill_and_image_match_the_model(self):
        with Server(name="gcdraw") as s:
            s.start()
            for order in ("l", "B"):
                with self.subTest(order=order):
                    c, setup, root, base = self.session(s, order)
                    pix, gc = base | 2, base | 3
                    c.request(OP["CreatePixmap"], c.pack("IIHH", pix, root, W, H), detail=8)
                    c.request(OP["CreateGC"], c.pack("IIII", gc, pix, GC_FOREGROUND, 0))
                    model = [[0] * W for _ in range(H)]
                    c.request(OP["PolyFillRectangle"], c.pack("IIhhHH", pix, gc, 0, 0, W, H))
                    c.request(OP["ChangeGC"], c.pack("III", gc, GC_FOREGROUND, 9))
                    # A fill past the bottom-right corner, clipped there.
                    c.request(OP["PolyFillRectangle"], c.pack("IIhhHH", pix, gc, 7, 4, 500, 500))
                    for y in range(4, H):
                        for x in range(7, W):
                            model[y][x] = 9
                    # A 3 x 2 ZPixmap at (-1, 1): rows of 4 bytes.
                    data = bytes([1, 2, 3, 0, 4, 5, 6, 0])
                    c.request(OP["PutImage"], c.pack("IIHHhhBB2x", pix, gc, 3, 2, -1, 1, 0, 8) + data,
                              detail=2)
                    model[1][0:2] = [2, 3]
                    model[2][0:2] = [5, 6]
                    p = get_image(c, pix, 0, 0, W, H)
                    self.assertEqual(p.kind, "reply", repr(p))
                    row = (W + 3) & ~3
                    self.assertEqual(p.unpack("I", 4)[0], row * H // 4)
                    got = [list(p.raw[32 + y * row:32 + y * row + W]) for y in range(H)]
                    self.assertEqual(got, model)
                    c.close()
            self.assertEqual(s.stop(), 0, s.describe())

    def test_whole_root_image_is_the_weave(self):
        with Server(name="gcdraw-root") as s:
            s.start()
            for order in ("l", "B"):
                with self.subTest(order=order):
                    c, setup, root, base = self.session(s, order)
                    p = get_image(c, root, 0, 0, 1280, 1024)
                    self.assertEqual(p.kind, "reply", repr(p))
                    depth, visual = p.detail, p.unpack("I", 8)[0]
                    self.assertEqual((depth, visual), (8, setup.roots[0].root_visual))
                    self.assertEqual(p.length, 327680)
                    data = p.raw[32:]
                    self.assertEqual(len(data), 1310720)
                    # White (0) at (3,0), (1,1), (2,2), (0,3) of every 4x4 cell, black (1) elsewhere.
                    cell = [bytes(0 if x == WHITE_COLUMN[y] else 1 for x in range(4)) for y in range(4)]
                    rows = [cell[y % 4] * 320 for y in range(4)]
                    for y in range(1024):
                        if data[y * 1280:(y + 1) * 1280] != rows[y % 4]:
                            self.fail("root row %d is not the weave" % y)
                    c.close()
            self.assertEqual(s.stop(), 0, s.describe())

    def test_copy_from_a_visible_root_area_sends_one_no_expose(self):
        with Server(name="gcdraw-noexpose") as s:
            s.start()
            c, setup, root, base = self.session(s, "l")
            gc = base | 1   # graphics exposures are on by default
            c.request(OP["CopyArea"], c.pack("IIIhhhhHH", root, root, gc, 10, 10, 20, 20, 30, 30))
            events = [p for p in c.sync() if p.kind == "event"]
            self.assertEqual([(e.code, e.unpack("I", 4)[0], e.unpack("B", 10)[0]) for e in events],
                             [(NO_EXPOSURE, root, OP["CopyArea"])])
            c.close()
            self.assertEqual(s.stop(), 0, s.describe())

    def test_errors(self):
        with Server(name="gcdraw-errors") as s:
            s.start()
            c, setup, root, base = self.session(s, "l")
            gc = base | 1
            bitmap, pix8, gc1 = base | 10, base | 11, base | 12
            c.request(OP["CreatePixmap"], c.pack("IIHH", bitmap, root, 8, 8), detail=1)
            c.request(OP["CreatePixmap"], c.pack("IIHH", pix8, root, 8, 8), detail=8)
            c.request(OP["CreateGC"], c.pack("III", gc1, bitmap, 0))
            self.assertEqual([p for p in c.sync() if p.kind == "error"], [])

            def copy_plane(plane):
                return c.pack("IIIhhhhHHI", bitmap, root, gc, 0, 0, 0, 0, 8, 8, plane)
            cases = [
                ("clip mask of depth 8", OP["ChangeGC"], c.pack("III", gc, GC_CLIP_MASK, pix8), 0, BAD_MATCH,
                 None),
                ("YXBanded clip with unequal heights in a band", OP["SetClipRectangles"],
                 c.pack("Ihh", gc, 0, 0) + c.pack("hhHH", 0, 0, 5, 5) + c.pack("hhHH", 10, 0, 5, 6), 3, BAD_MATCH,
                 None),
                ("SetClipRectangles of an even length", OP["SetClipRectangles"],
                 c.pack("Ihh", gc, 0, 0) + c.pack("hh", 0, 0), 0, BAD_LENGTH, None),
                ("CopyGC between depths 1 and 8", OP["CopyGC"], c.pack("III", gc1, gc, GC_FOREGROUND), 0,
                 BAD_MATCH, None),
                ("a depth-1 GC on the root", OP["PolyFillRectangle"], c.pack("IIhhHH", root, gc1, 0, 0, 1, 1), 0,
                 BAD_MATCH, None),
                ("PolyArc of length 5", OP["PolyArc"], c.pack("IIhh", root, gc, 0, 0), 0, BAD_LENGTH, None),
                ("CopyArea from a bitmap to the root", OP["CopyArea"],
                 c.pack("IIIhhhhHH", bitmap, root, gc, 0, 0, 0, 0, 8, 8), 0, BAD_MATCH, root),
                ("CopyPlane bit plane 0", OP["CopyPlane"], copy_plane(0), 0, BAD_VALUE, 0),
                ("CopyPlane bit plane 3", OP["CopyPlane"], copy_plane(3), 0, BAD_VALUE, 3),
                ("CopyPlane bit plane 0x100", OP["CopyPlane"], copy_plane(0x100), 0, BAD_VALUE, 0x100),
                ("PutImage XYBitmap at depth 8", OP["PutImage"],
                 c.pack("IIHHhhBB2x", root, gc, 8, 1, 0, 0, 0, 8) + bytes(4), 0, BAD_MATCH, None),
                ("PutImage XYBitmap with left pad 32", OP["PutImage"],
                 c.pack("IIHHhhBB2x", bitmap, gc1, 8, 1, 0, 0, 32, 1) + bytes(8), 0, BAD_MATCH, None),
                ("PutImage ZPixmap 3x2 one word short", OP["PutImage"],
                 c.pack("IIHHhhBB2x", root, gc, 3, 2, 0, 0, 0, 8) + bytes(4), 2, BAD_LENGTH, None),
                ("GetImage of a pixmap past its edge", OP["GetImage"], c.pack("IhhHHI", pix8, 4, 4, 8, 8, 0xFFFFFFFF),
                 2, BAD_MATCH, None),
            ]
            for what, major, body, detail, code, value in cases:
                with self.subTest(what=what):
                    p = c.reply(c.request(major, body, detail=detail))
                    self.assertEqual((p.kind, p.error_code, p.major_opcode), ("error", code, major))
                    if value is not None:
                        self.assertEqual(p.unpack("I", 4)[0], value)
            # CopyPlane with bit plane 1 from the bitmap to the root succeeds.
            c.request(OP["CopyPlane"], copy_plane(1))
            self.assertEqual([p for p in c.sync() if p.kind == "error"], [])
            # GetImage: width 0 answers length 0; plane mask 0x100 sends no data;
            # XYPixmap with plane mask 0x81 sends plane 0x80 then plane 0x01.
            self.assertEqual(get_image(c, root, 0, 0, 0, 4).length, 0)
            self.assertEqual(get_image(c, root, 0, 0, 8, 4, 1, 0x100).length, 0)
            p = get_image(c, root, 0, 100, 32, 4, 1, 0x81)   # away from the plane copy above
            self.assertEqual(p.length, 2 * 4)   # two planes of 4 rows of one word
            high, low = p.raw[32:48], p.raw[48:64]
            self.assertEqual(high, bytes(16))   # the weave holds only 0 and 1
            # Bit 0 of the weave: 1 except at each row's white column (LSBFirst bit order).
            want = bytes(sum(1 << b for b in range(8) if b % 4 != WHITE_COLUMN[y]) for y in range(4) for _ in range(4))
            self.assertEqual(low, want)
            c.close()
            self.assertEqual(s.stop(), 0, s.describe())

    def test_errors_of_gc_values(self):
        with Server(name="gcdraw-gcvalues") as s:
            s.start()
            c, setup, root, base = self.session(s, "l")
            gc = base | 1
            cases = [
                ("function 16", OP["ChangeGC"], c.pack("III", gc, GC_FUNCTION, 16), 0, BAD_VALUE, 16),
                ("dashes 0", OP["ChangeGC"], c.pack("III", gc, GC_DASHES, 0), 0, BAD_VALUE, 0),
                ("mask bit 23", OP["ChangeGC"], c.pack("III", gc, 0x800000, 0), 0, BAD_VALUE, 0x800000),
                ("SetDashes n 0 with a bad GC", OP["SetDashes"], c.pack("IHH", base | 99, 0, 0), 0, BAD_VALUE, 0),
                ("PolyPoint mode 2 with a bad drawable", OP["PolyPoint"], c.pack("II", base | 99, gc), 2,
                 BAD_VALUE, 2),
                ("PolySegment of length 4", OP["PolySegment"], c.pack("III", root, gc, 0), 0, BAD_LENGTH, None),
                ("FillPoly shape 3", OP["FillPoly"], c.pack("IIBB2x", root, gc, 3, 0), 0, BAD_VALUE, 3),
            ]
            for what, major, body, detail, code, value in cases:
                with self.subTest(what=what):
                    p = c.reply(c.request(major, body, detail=detail))
                    self.assertEqual((p.kind, p.error_code, p.major_opcode), ("error", code, major))
                    if value is not None:
                        self.assertEqual(p.unpack("I", 4)[0], value)
            c.close()
            self.assertEqual(s.stop(), 0, s.describe())


if __name__ == "__main__":
    unittest.main()
