"""The screen as clients see it, across one server reset: the setup
block's formats, geometry, resolution, depths and visuals with their
server-made identifiers; xdpyinfo's report of the same facts; and
CreatePixmap at the sizes a 16-bit box can hold, refused beyond it."""

import os
import re
import subprocess
import unittest

import qzharness
import rawx
from qzharness import Server

BAD_REQUEST, BAD_ALLOC = 1, 11
QUERY_EXTENSION = rawx.OP["QueryExtension"]
STATIC_GRAY, GRAY_SCALE, STATIC_COLOR, PSEUDO_COLOR, TRUE_COLOR, DIRECT_COLOR = range(6)

# (class, colormap entries, red, green, blue masks) in announcement order.
VISUALS = [
    (PSEUDO_COLOR, 256, 0, 0, 0),
    (DIRECT_COLOR, 8, 0x07, 0x38, 0xC0),
    (GRAY_SCALE, 256, 0, 0, 0),
    (STATIC_COLOR, 256, 0x07, 0x38, 0xC0),
    (TRUE_COLOR, 8, 0x07, 0x38, 0xC0),
    (STATIC_GRAY, 256, 0, 0, 0),
]


def setup_of(s, order="l"):
    with rawx.Connection.unix(s.number, order) as c:
        setup = c.handshake()
    return setup


def setup_after_reset(s, order="l"):
    """The setup block of the next generation: the last client has left,
    so the server resets; a connection made meanwhile is served by the new
    generation."""
    result = []

    def answered():
        try:
            result.append(setup_of(s, order))
            return True
        except (rawx.ProtocolError, OSError):
            return False

    if not qzharness.wait_until(answered, 10):
        raise AssertionError("no setup after the reset\n" + s.describe())
    return result[-1]


def ids_of(setup):
    root = setup.roots[0]
    eight = [d for d in root.depths if d.depth == 8][0]
    return root.default_colormap, root.root_visual, [v.id for v in eight.visuals]


class SetupBlock(unittest.TestCase):

    def check_block(self, setup):
        self.assertEqual(setup.status, 1)
        self.assertEqual(setup.formats, [(1, 1, 32), (8, 8, 32)])
        self.assertEqual(setup.image_byte_order, 0)
        self.assertEqual(setup.bitmap_bit_order, 0)
        self.assertEqual(setup.bitmap_scanline_unit, 32)
        self.assertEqual(setup.bitmap_scanline_pad, 32)
        self.assertEqual(len(setup.roots), 1)
        root = setup.roots[0]
        self.assertEqual((root.width, root.height), (1280, 1024))
        self.assertEqual((root.width_mm, root.height_mm), (325, 260))
        # xdpyinfo's resolution: pixels per inch from pixels and millimetres.
        self.assertEqual(round(root.width * 25.4 / root.width_mm), 100)
        self.assertEqual(round(root.height * 25.4 / root.height_mm), 100)
        self.assertEqual(root.root_depth, 8)
        self.assertEqual((root.min_installed_maps, root.max_installed_maps), (1, 1))
        self.assertEqual(root.backing_stores, 2)
        self.assertEqual((root.white_pixel, root.black_pixel), (0, 1))
        self.assertEqual([d.depth for d in root.depths], [1, 8])
        self.assertEqual(root.depths[0].visuals, [])
        got = [(v.visual_class, v.colormap_entries, v.red_mask, v.green_mask, v.blue_mask)
               for v in root.depths[1].visuals]
        self.assertEqual(got, VISUALS)
        self.assertTrue(all(v.bits_per_rgb == 8 for v in root.depths[1].visuals))
        cmap, root_visual, visual_ids = ids_of(setup)
        self.assertEqual(root_visual, visual_ids[0], "the default visual is the PseudoColor one")
        # The generation's first server-made ids, the colormap's first and
        # the visuals' right after it. The depth-1 visual, announced by no
        # screen here, may take the very first one.
        self.assertIn(cmap, (0x20, 0x21))
        self.assertEqual(visual_ids, list(range(cmap + 1, cmap + 7)))

    def test_block_describes_the_screen_and_survives_a_reset(self):
        with Server().start() as s:
            first = setup_of(s)
            self.check_block(first)
            second = setup_after_reset(s, "B")
            self.check_block(second)
            self.assertEqual(ids_of(second), ids_of(first))
            self.assertTrue(s.alive(), s.describe())


def serves_query_extension(s):
    with rawx.Connection.unix(s.number) as c:
        c.handshake()
        p = c.reply(c.request(QUERY_EXTENSION, c.pack("H2x", 5) + b"SHAPE\0\0\0"))
        return p.kind == "reply"


class Xdpyinfo(unittest.TestCase):

    def report(self, s):
        env = dict(os.environ, DISPLAY=":%d" % s.number)
        out = subprocess.run(["xdpyinfo"], env=env, capture_output=True, text=True, timeout=60)
        if out.returncode != 0 and ("BadRequest" in out.stderr or "BadDrawable" in out.stderr):
            # xdpyinfo also needs the root window, properties, the keyboard
            # and the input focus, which later issues serve ([gc-draw],
            # [events], [input]).
            self.skipTest("xdpyinfo needs what is not served yet: [gc-draw], [events], [input]")
        self.assertEqual(out.returncode, 0, out.stderr + s.describe())
        return out.stdout

    def check_report(self, text):
        expected = [
            r"dimensions:\s+1280x1024 pixels \(325x260 millimeters\)",
            r"resolution:\s+100x100 dots per inch",
            r"depths \(2\):\s+1, 8",
            r"depth of root window:\s+8 planes",
            r"number of colormaps:\s+minimum 1, maximum 1",
            r"preallocated pixels:\s+black 1, white 0",
            r"options:\s+backing-store YES",
            r"image byte order:\s+LSBFirst",
            r"bitmap unit, bit order, padding:\s+32, LSBFirst, 32",
            r"number of visuals:\s+6",
        ]
        for pattern in expected:
            self.assertRegex(text, pattern)
        formats = re.findall(r"depth (\d+), bits_per_pixel (\d+), scanline_pad (\d+)", text)
        self.assertEqual(formats, [("1", "1", "32"), ("8", "8", "32")])
        classes = re.findall(r"class:\s+(\w+)", text)
        self.assertEqual(classes, ["PseudoColor", "DirectColor", "GrayScale", "StaticColor",
                                   "TrueColor", "StaticGray"])
        self.assertEqual(len(re.findall(r"significant bits in color \w+:\s+8 bits",
                                        text)), 6)
        masks = re.findall(r"red, green, blue masks:\s+(\S+), (\S+), (\S+)", text)
        decomposed = [m for m in masks if m != ("0x0", "0x0", "0x0")]
        self.assertEqual(decomposed, [("0x7", "0x38", "0xc0")] * 3)

    def test_xdpyinfo_reports_the_screen_across_a_reset(self):
        with Server().start() as s:
            if not serves_query_extension(s):
                self.skipTest("xdpyinfo opens with QueryExtension, ListExtensions and "
                              "GetProperty, not served yet")
            self.check_report(self.report(s))
            self.check_report(self.report(s))


class CreatePixmap(unittest.TestCase):

    def sizes(self, s):
        import xcffib
        import xcffib.xproto
        conn = xcffib.connect(display=":%d" % s.number)
        try:
            root = conn.get_setup().roots[0].root
            if root == 0:
                self.skipTest("no root window to name the screen yet: needs [gc-draw]")
            good = [(w, 1) for w in list(range(1, 10)) + [32767]] + [(1, 32767)]
            for depth in (1, 8):
                for width, height in good:
                    with self.subTest(depth=depth, width=width, height=height):
                        pid = conn.generate_id()
                        conn.core.CreatePixmapChecked(depth, pid, root, width, height).check()
                        conn.core.FreePixmapChecked(pid).check()
                for width, height in [(32768, 1), (1, 32768), (65535, 1), (1, 65535)]:
                    with self.subTest(depth=depth, width=width, height=height):
                        pid = conn.generate_id()
                        with self.assertRaises(xcffib.xproto.AllocError):
                            conn.core.CreatePixmapChecked(depth, pid, root, width, height).check()
            conn.core.GetInputFocus().reply()
        finally:
            conn.disconnect()

    def test_sizes_up_to_32767_succeed_and_beyond_are_refused(self):
        with Server().start() as s:
            self.sizes(s)
            self.sizes(s)
            self.assertTrue(s.alive(), s.describe())


if __name__ == "__main__":
    qzharness.main()
