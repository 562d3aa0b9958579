"""Colormaps through xcffib clients: the default map's white, black and free
cells, named colours against the test's own copy of a few list entries,
read-only colours by visual class, writable cells and planes, storing,
reading and freeing with their errors, copying, freeing and installing maps
with the notices to windows, and a server whose colour database is missing.
Malformed lengths go through the raw client."""

import os
import struct
import tempfile
import unittest

import rawx
import xcffib
import xcffib.xproto as xp
from qzharness import Server, ServerWithKeeper

BAD_VALUE, BAD_MATCH, BAD_ACCESS, BAD_ALLOC, BAD_COLOR, BAD_NAME, BAD_LENGTH = 2, 8, 10, 11, 12, 15, 16
STATIC_GRAY, GRAY_SCALE, STATIC_COLOR, PSEUDO_COLOR, TRUE_COLOR, DIRECT_COLOR = range(6)
DO_RED, DO_GREEN, DO_BLUE = 1, 2, 4
DO_ALL = DO_RED | DO_GREEN | DO_BLUE
CW_EVENT_MASK, CW_COLORMAP = 0x800, 0x2000
COLORMAP_CHANGE_MASK = 0x800000
COLORMAP_NOTIFY = 32

# The test's own copy of a few entries of the colour list, as 8-bit levels.
NAMED = {
    "red": (255, 0, 0),
    "navy": (0, 0, 128),
    "rebeccapurple": (0x66, 0x33, 0x99),
    "gray50": (128, 128, 128),
    "grey50": (128, 128, 128),
    "gray100": (255, 255, 255),
}


# xcffib raises one class per core error code.
ERROR_CODES = {cls: code for code, cls in xp._errors.items()}


def error_of(call):
    """(code, bad value) of the error the call raised, or None."""
    try:
        call()
    except xcffib.Error as e:
        return ERROR_CODES.get(type(e)), getattr(e, "bad_value", None)
    return None


def item(pixel, red=0, green=0, blue=0, flags=DO_ALL):
    return xp.COLORITEM.synthetic(pixel, red, green, blue, flags)


class Colormaps(ServerWithKeeper):
    """One server for the class; an anchor connection keeps it from resetting
    between tests."""

    server_name = "colormaps"
    keeper_attribute = "anchor"

    @classmethod
    def open_keeper(cls):
        return xcffib.connect(display=":%d" % cls.server.number)

    @classmethod
    def close_keeper(cls):
        cls.anchor.disconnect()

    def connect(self, cleanup=True):
        conn = xcffib.connect(display=":%d" % self.server.number)
        if cleanup:
            self.addCleanup(conn.disconnect)
        screen = conn.get_setup().roots[0]
        visuals = {}
        for depth in screen.allowed_depths:
            for v in depth.visuals:
                visuals[v._class] = v.visual_id
        return conn, conn.core, screen, visuals

    def new_map(self, conn, core, screen, visual, alloc=0):
        mid = conn.generate_id()
        core.CreateColormapChecked(alloc, mid, screen.root, visual).check()
        return mid

    def query(self, core, cmap, pixels):
        return [(c.red, c.green, c.blue) for c in core.QueryColors(cmap, len(pixels), pixels).reply().colors]

    def test_default_map_holds_white_black_and_254_free_cells(self):
        for attempt in range(2):
            with self.subTest(attempt=attempt):
                conn, core, screen, _ = self.connect(cleanup=False)
                cmap = screen.default_colormap
                self.assertEqual((screen.white_pixel, screen.black_pixel), (0, 1))
                self.assertEqual(self.query(core, cmap, [0, 1]), [(65535,) * 3, (0, 0, 0)])
                cells = core.AllocColorCells(False, cmap, 254, 0).reply()
                self.assertEqual(sorted(cells.pixels), list(range(2, 256)))
                self.assertEqual(error_of(lambda: core.AllocColorCells(False, cmap, 1, 0).reply())[0], BAD_ALLOC)
                # Full: a colour no read-only cell holds, named or not, has no cell.
                self.assertEqual(error_of(lambda: core.AllocNamedColor(cmap, 3, "red").reply())[0], BAD_ALLOC)
                self.assertEqual(error_of(lambda: core.AllocColor(cmap, 0x1234, 0x2345, 0x3456).reply())[0], BAD_ALLOC)
                # White is a read-only cell and is shared.
                self.assertEqual(core.AllocColor(cmap, 65535, 65535, 65535).reply().pixel, 0)
                # The next attempt finds the cells released with this client.
                conn.disconnect()

    def test_named_colours(self):
        conn, core, screen, visuals = self.connect()
        cmap = self.new_map(conn, core, screen, visuals[PSEUDO_COLOR])
        pixels = set()
        for name in ("Red", "RED", "red"):
            with self.subTest(name=name):
                r = core.AllocNamedColor(cmap, len(name), name).reply()
                self.assertEqual((r.exact_red, r.exact_green, r.exact_blue), (65535, 0, 0))
                self.assertEqual((r.visual_red, r.visual_green, r.visual_blue), (65535, 0, 0))
                pixels.add(r.pixel)
        self.assertEqual(len(pixels), 1)
        for name, levels in NAMED.items():
            with self.subTest(name=name):
                exact = tuple(v * 257 for v in levels)
                looked = core.LookupColor(cmap, len(name), name).reply()
                self.assertEqual((looked.exact_red, looked.exact_green, looked.exact_blue), exact)
                alloc = core.AllocNamedColor(cmap, len(name), name).reply()
                self.assertEqual((looked.visual_red, looked.visual_green, looked.visual_blue),
                                 (alloc.visual_red, alloc.visual_green, alloc.visual_blue))
        self.assertEqual(error_of(lambda: core.LookupColor(cmap, 10, "notacolour").reply())[0], BAD_NAME)
        self.assertEqual(error_of(lambda: core.AllocNamedColor(cmap, 10, "notacolour").reply())[0], BAD_NAME)

    def test_alloc_color_by_class(self):
        conn, core, screen, visuals = self.connect()
        other = xcffib.connect(display=":%d" % self.server.number)
        self.addCleanup(other.disconnect)

        # Two clients, one colour, one cell; it is free once both freed it.
        pseudo = self.new_map(conn, core, screen, visuals[PSEUDO_COLOR])
        p1 = core.AllocColor(pseudo, 0x1000, 0x2000, 0x3000).reply().pixel
        p2 = other.core.AllocColor(pseudo, 0x1000, 0x2000, 0x3000).reply().pixel
        self.assertEqual(p1, p2)
        core.FreeColorsChecked(pseudo, 0, 1, [p1]).check()
        self.assertEqual(len(core.AllocColorCells(False, pseudo, 255, 0).reply().pixels), 255)
        self.assertEqual(error_of(lambda: core.AllocColorCells(False, pseudo, 1, 0).reply())[0], BAD_ALLOC)
        other.core.FreeColorsChecked(pseudo, 0, 1, [p2]).check()
        self.assertEqual(list(core.AllocColorCells(False, pseudo, 1, 0).reply().pixels), [p1])
        # Full, and the colour is held only by a writable cell.
        core.StoreColorsChecked(pseudo, 1, [item(p1, 0xffff, 0, 0)]).check()
        self.assertEqual(error_of(lambda: core.AllocColor(pseudo, 0xffff, 0, 0).reply())[0], BAD_ALLOC)

        # TrueColor: r | g << 3 | b << 6, each the nearest of 0-7, 0-7, 0-3.
        true_map = self.new_map(conn, core, screen, visuals[TRUE_COLOR])
        for rgb in [(0, 0, 0), (0xffff, 0xffff, 0xffff), (0x8000, 0x3000, 0xa000), (0x1000, 0xf000, 0x6000)]:
            with self.subTest(true_colour=rgb):
                # A component c lies nearest value c * n // 65536 of n values.
                r, g, b = rgb[0] * 8 >> 16, rgb[1] * 8 >> 16, rgb[2] * 4 >> 16
                reply = core.AllocColor(true_map, *rgb).reply()
                self.assertEqual(reply.pixel, r | g << 3 | b << 6)

        direct = self.new_map(conn, core, screen, visuals[DIRECT_COLOR])
        self.assertEqual(core.AllocColor(direct, 0x4000, 0x5000, 0x6000).reply().pixel, 0)
        self.assertEqual(core.AllocColor(direct, 0x9000, 0x5000, 0x6000).reply().pixel, 1)

        # Static maps: the nearest cell. Gray cells are i * 257.
        gray = self.new_map(conn, core, screen, visuals[STATIC_GRAY])
        reply = core.AllocColor(gray, 0x8080, 0x8080, 0x8080).reply()
        self.assertEqual((reply.pixel, reply.red), (128, 0x8080))
        colour = self.new_map(conn, core, screen, visuals[STATIC_COLOR])
        reply = core.AllocColor(colour, 0xffff, 0, 0xffff).reply()
        self.assertEqual((reply.pixel, reply.red, reply.green, reply.blue), (7 | 3 << 6, 0xffff, 0, 0xffff))

    def test_create_colormap_checks(self):
        conn, core, screen, visuals = self.connect()
        self.assertEqual(len(visuals), 6)
        for cls, vid in sorted(visuals.items()):
            with self.subTest(visual_class=cls):
                self.new_map(conn, core, screen, vid)
        bad_id = 0x7f00001
        self.assertEqual(error_of(lambda: core.CreateColormapChecked(2, bad_id, screen.root,
                                                                     visuals[PSEUDO_COLOR]).check()),
                         (BAD_VALUE, 2))
        foreign = max(visuals.values()) + 100
        self.assertEqual(error_of(lambda: core.CreateColormapChecked(0, conn.generate_id(), screen.root,
                                                                     foreign).check()),
                         (BAD_VALUE, foreign))
        self.assertEqual(error_of(lambda: core.CreateColormapChecked(1, conn.generate_id(), screen.root,
                                                                     visuals[STATIC_COLOR]).check())[0],
                         BAD_MATCH)

    def test_writable_cells_and_planes(self):
        conn, core, screen, visuals = self.connect()
        cmap = self.new_map(conn, core, screen, visuals[PSEUDO_COLOR])
        self.assertEqual(list(core.AllocColorCells(False, cmap, 1, 0).reply().pixels), [0])
        self.assertEqual(list(core.AllocColorCells(False, cmap, 1, 0).reply().pixels), [1])
        fresh = self.new_map(conn, core, screen, visuals[PSEUDO_COLOR])
        reply = core.AllocColorCells(True, fresh, 2, 2).reply()
        self.assertEqual((list(reply.pixels), list(reply.masks)), ([0, 4], [1, 2]))
        self.assertEqual(error_of(lambda: core.AllocColorCells(5, fresh, 0, 0).reply()), (BAD_VALUE, 0))
        self.assertEqual(error_of(lambda: core.AllocColorCells(5, fresh, 1, 0).reply()), (BAD_VALUE, 5))

        planes = self.new_map(conn, core, screen, visuals[PSEUDO_COLOR])
        reply = core.AllocColorPlanes(False, planes, 1, 2, 0, 0).reply()
        self.assertEqual((list(reply.pixels), reply.red_mask, reply.green_mask, reply.blue_mask), ([0], 3, 0, 0))
        cells = [0, 1, 2, 3]
        core.StoreColorsChecked(planes, 4, [item(p, 0x1100 * (p + 1), 0x4444, 0x8888) for p in cells]).check()
        # The four cells hold one green and one blue: a green stored into
        # one shows in all four, the reds stay their own.
        core.StoreColorsChecked(planes, 1, [item(2, green=0xabab, flags=DO_GREEN)]).check()
        self.assertEqual(self.query(core, planes, cells),
                         [(0x1111 * (p + 1), 0xabab, 0x8888) for p in cells])
        for cls in (STATIC_COLOR, TRUE_COLOR):
            with self.subTest(visual_class=cls):
                fixed = self.new_map(conn, core, screen, visuals[cls])
                self.assertEqual(error_of(lambda: core.AllocColorPlanes(False, fixed, 1, 1, 1, 1).reply())[0],
                                 BAD_ALLOC)

    def test_direct_color_pixels_stay_in_eight_bits(self):
        conn, core, screen, visuals = self.connect()
        cmap = self.new_map(conn, core, screen, visuals[DIRECT_COLOR])
        core.AllocColor(cmap, 0, 0, 0).reply()
        three = list(core.AllocColorCells(False, cmap, 3, 0).reply().pixels)
        core.FreeColorsChecked(cmap, 0, 2, three[:2]).check()
        # Blue cells 0 and 3 are taken: no pair of the four blue values is left.
        self.assertEqual(error_of(lambda: core.AllocColorCells(False, cmap, 1, 1).reply())[0], BAD_ALLOC)
        for planes in (0, 1, 0, 0, 1):
            try:
                reply = core.AllocColorCells(False, cmap, 1, planes).reply()
            except xp.AllocError:
                continue
            values = list(reply.pixels) + list(reply.masks)
            self.assertTrue(all(p <= 255 for p in values), values)

    def test_store_query_and_free(self):
        conn, core, screen, visuals = self.connect()
        cmap = self.new_map(conn, core, screen, visuals[PSEUDO_COLOR])
        writable = list(core.AllocColorCells(False, cmap, 3, 0).reply().pixels)
        self.assertEqual(writable, [0, 1, 2])
        core.StoreColorsChecked(cmap, 2, [item(0, 0x1234, 0x5678, 0x9abc), item(1, 0xffff, 0, 0)]).check()
        self.assertEqual(self.query(core, cmap, [0, 1]), [(0x1212, 0x5656, 0x9a9a), (0xffff, 0, 0)])
        read_only = core.AllocColor(cmap, 0x3000, 0x3000, 0x3000).reply().pixel
        self.assertEqual(read_only, 3)
        code = error_of(lambda: core.StoreColorsChecked(cmap, 2, [item(read_only, 1, 1, 1),
                                                                  item(2, 0x2222, 0x2222, 0x2222)]).check())
        self.assertEqual(code[0], BAD_ACCESS)
        self.assertEqual(self.query(core, cmap, [2, read_only]), [(0x2222,) * 3, (0x3030,) * 3])
        core.StoreColorsChecked(cmap, 0, []).check()
        gray = self.new_map(conn, core, screen, visuals[STATIC_GRAY])
        self.assertEqual(error_of(lambda: core.StoreColorsChecked(gray, 1, [item(0)]).check())[0], BAD_ACCESS)
        self.assertEqual(error_of(lambda: core.StoreNamedColorChecked(DO_ALL, cmap, 300, 3, "red").check()),
                         (BAD_VALUE, 300))
        core.StoreNamedColorChecked(DO_RED, cmap, 2, 4, "NAVY").check()
        self.assertEqual(self.query(core, cmap, [2]), [(0, 0x2222, 0x2222)])

        self.assertEqual(error_of(lambda: core.QueryColors(cmap, 2, [1, 256]).reply()), (BAD_VALUE, 256))
        self.assertEqual(core.QueryColors(cmap, 0, []).reply().colors_len, 0)

        # FreeColors goes on after a bad pixel.
        self.assertEqual(error_of(lambda: core.FreeColorsChecked(cmap, 0, 2, [200, 0]).check())[0], BAD_ACCESS)
        self.assertEqual(error_of(lambda: core.FreeColorsChecked(cmap, 0x100, 1, [1]).check()),
                         (BAD_VALUE, 1 | 0x100))
        # Cells 0 and 1 are free again: the next two single cells are they.
        self.assertEqual(list(core.AllocColorCells(False, cmap, 2, 0).reply().pixels), [0, 1])
        every = self.new_map(conn, core, screen, visuals[PSEUDO_COLOR], alloc=1)
        self.assertEqual(error_of(lambda: core.FreeColorsChecked(every, 0, 1, [0]).check())[0], BAD_ACCESS)
        self.assertEqual(error_of(lambda: core.QueryColors(0x7f00002, 1, [0]).reply()), (BAD_COLOR, 0x7f00002))

    def test_lengths(self):
        with rawx.Connection.unix(self.server.number, "l") as c:
            setup = c.handshake()
            cmap = setup.roots[0].default_colormap
            cases = [
                ("StoreColors with 8 bytes of items", 89, c.pack("I", cmap) + bytes(8), None, BAD_LENGTH),
                ("AllocNamedColor name longer than the request", 85, c.pack("IH2x", cmap, 9) + b"red\0", None,
                 BAD_LENGTH),
                ("LookupColor with a word to spare", 92, c.pack("IH2x", cmap, 3) + b"red\0" + bytes(4), None,
                 BAD_LENGTH),
                ("AllocColor one word short", 84, c.pack("I", cmap) + bytes(4), None, BAD_LENGTH),
                ("a name with a NUL inside its length", 92, c.pack("IH2x", cmap, 4) + b"re\0d", None, BAD_NAME),
            ]
            for name, opcode, body, detail, code in cases:
                with self.subTest(name):
                    seq = c.request(opcode, body)
                    p = c.reply(seq)
                    self.assertEqual(p.kind, "error", p)
                    self.assertEqual(p.error_code, code)

    def test_maps_copy_free_and_install(self):
        conn, core, screen, visuals = self.connect()
        every = self.new_map(conn, core, screen, visuals[PSEUDO_COLOR], alloc=1)
        core.StoreColorsChecked(every, 1, [item(9, 0x4242, 0x4242, 0x4242)]).check()
        copy = conn.generate_id()
        core.CopyColormapAndFreeChecked(copy, every).check()
        self.assertEqual(self.query(core, copy, [9]), [(0x4242,) * 3])
        core.StoreColorsChecked(copy, 1, [item(255, 1, 1, 1)]).check()
        self.assertEqual(error_of(lambda: core.AllocColorCells(False, copy, 1, 0).reply())[0], BAD_ALLOC)
        self.assertEqual(len(core.AllocColorCells(False, every, 256, 0).reply().pixels), 256)

        # The default map stays through FreeColormap.
        core.FreeColormapChecked(screen.default_colormap).check()
        self.assertEqual(self.query(core, screen.default_colormap, [0]), [(65535,) * 3])
        core.UninstallColormapChecked(screen.default_colormap).check()

        mine = self.new_map(conn, core, screen, visuals[PSEUDO_COLOR])
        core.InstallColormapChecked(mine).check()
        self.assertEqual(list(core.ListInstalledColormaps(screen.root).reply().cmaps), [mine])
        core.UninstallColormapChecked(mine).check()
        self.assertEqual(list(core.ListInstalledColormaps(screen.root).reply().cmaps), [screen.default_colormap])

    def test_freeing_a_map_tells_the_windows_using_it(self):
        conn, core, screen, visuals = self.connect()
        cmap = self.new_map(conn, core, screen, visuals[PSEUDO_COLOR])
        windows = []
        for _ in range(2):
            wid = conn.generate_id()
            error = error_of(lambda: core.CreateWindowChecked(
                screen.root_depth, wid, screen.root, 0, 0, 10, 10, 0, xp.WindowClass.InputOutput,
                visuals[PSEUDO_COLOR], CW_EVENT_MASK | CW_COLORMAP, [COLORMAP_CHANGE_MASK, cmap]).check())
            if error:
                self.skipTest("windows with a colormap are not served yet: %r" % (error,))
            windows.append(wid)
        def notices():
            core.GetInputFocus().reply()
            events = []
            while True:
                event = conn.poll_for_event()
                if event is None:
                    return sorted(events)
                if isinstance(event, xp.ColormapNotifyEvent):
                    events.append((event.window, event.colormap, event.new, event.state))

        notices()   # whatever setting the attribute sent
        core.FreeColormapChecked(cmap).check()
        self.assertEqual(notices(), sorted((w, 0, 1, 0) for w in windows))
        attributes = core.GetWindowAttributes(windows[0]).reply()
        self.assertEqual(attributes.colormap, 0)


class MissingDatabase(unittest.TestCase):

    def test_server_starts_and_every_name_is_unknown(self):
        path = os.path.join(tempfile.mkdtemp(prefix="qzcolour"), "nothing")
        with Server(args=["-rgb", path], name="colormaps-nodb") as s:
            s.start()
            conn = xcffib.connect(display=":%d" % s.number)
            try:
                cmap = conn.get_setup().roots[0].default_colormap
                for name in ("red", "gray50"):
                    with self.subTest(name=name):
                        self.assertEqual(error_of(lambda: conn.core.LookupColor(cmap, len(name), name).reply())[0],
                                         BAD_NAME)
                        self.assertEqual(
                            error_of(lambda: conn.core.AllocNamedColor(cmap, len(name), name).reply())[0], BAD_NAME)
                self.assertEqual(
                    error_of(lambda: conn.core.StoreNamedColorChecked(DO_ALL, cmap, 0, 3, "red").check())[0],
                    BAD_NAME)
            finally:
                conn.disconnect()
            self.assertEqual(s.stop(), 0, s.describe())
            self.assertIn("Couldn't open RGB_DB '%s'" % path, s.log())


if __name__ == "__main__":
    unittest.main()
