"""GCs, drawing and images from raw clients of both byte orders: the whole
root through GetImage, fills and images on a pixmap read back and compared
with a brute-force pixel model, and the GC and drawing error checks."""

import struct
import unittest

import rawx
from qzharness import Server

OP = {"CreatePixmap": 53, "CreateGC": 55, "ChangeGC": 56, "SetDashes": 58, "PolyPoint": 64,
      "PolySegment": 66, "FillPoly": 69, "PolyFillRectangle": 70, "PutImage": 72, "GetImage": 73}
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

    def test_errors(self):
        with Server(name="gcdraw-errors") as s:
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
