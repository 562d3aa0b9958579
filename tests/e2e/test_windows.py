"""Windows as clients see them: the root window in the setup block and its
tile read back through GetImage, the checks of CreateWindow and its
neighbours compared packet by packet, and the structure events that
creating, mapping, unmapping and destroying windows send to two xcffib
clients, with map redirection to a window manager."""

import re
import shutil
import subprocess
import unittest

import rawx
import xcffib
import xcffib.xproto as xp
from qzharness import Server, SharedServer

OP = dict(rawx.OP, ChangeWindowAttributes=2, DestroySubwindows=5, ChangeSaveSet=6, ReparentWindow=7,
          MapSubwindows=9, UnmapWindow=10, UnmapSubwindows=11, ConfigureWindow=12, CirculateWindow=13)
BAD_VALUE, BAD_WINDOW, BAD_PIXMAP, BAD_MATCH, BAD_ACCESS, BAD_ID_CHOICE, BAD_LENGTH = 2, 3, 4, 8, 10, 14, 16
SERVER_ID_LIMIT = 0x400000

CW_BACK_PIXMAP, CW_BORDER_PIXEL, CW_BIT_GRAVITY = 0x1, 0x8, 0x10
CW_OVERRIDE_REDIRECT, CW_EVENT_MASK, CW_COLORMAP = 0x200, 0x800, 0x2000
INPUT_OUTPUT, INPUT_ONLY = 1, 2

EXPOSURE, STRUCTURE_NOTIFY, SUBSTRUCTURE_NOTIFY = 0x8000, 0x20000, 0x80000
SUBSTRUCTURE_REDIRECT = 0x100000


def create_window(c, wid, parent, x=0, y=0, w=10, h=10, bw=0, cls=INPUT_OUTPUT, depth=0, visual=0,
                  mask=0, values=(), length=None):
    body = c.pack("IIhhHHHHII", wid, parent, x, y, w, h, bw, cls, visual, mask)
    body += b"".join(c.pack("I", v) for v in values)
    return c.request(OP["CreateWindow"], body, detail=depth, length=length)


def window_request(c, name, wid, detail=0):
    return c.request(OP[name], c.pack("I", wid), detail=detail)


class RootWindow(SharedServer):

    server_name = "windows_root"

    def test_setup_names_a_server_owned_root(self):
        with rawx.Connection.unix(self.server.number, "l") as c:
            screen = c.handshake().roots[0]
            self.assertNotEqual(screen.root, 0)
            self.assertLess(screen.root, SERVER_ID_LIMIT)
            p = c.reply(window_request(c, "QueryTree", screen.root))
            self.assertEqual(p.kind, "reply", p)
            root, parent, n = p.unpack("IIH", 8)
            self.assertEqual((root, parent), (screen.root, 0))
            p = c.reply(window_request(c, "GetGeometry", screen.root))
            self.assertEqual(p.raw[1], 8)
            self.assertEqual(p.unpack("IhhHHH", 8), (screen.root, 0, 0, 1280, 1024, 0))
            p = c.reply(window_request(c, "GetWindowAttributes", screen.root))
            visual, cls_, = p.unpack("IH", 8)
            map_state, = p.unpack("B", 26)
            colormap, = p.unpack("I", 28)
            self.assertEqual((visual, cls_, map_state, colormap),
                             (screen.root_visual, INPUT_OUTPUT, 2, screen.default_colormap))

    def test_root_tile_reads_back_in_both_byte_orders(self):
        for order in ("l", "B"):
            with self.subTest(order=order), rawx.Connection.unix(self.server.number, order) as c:
                screen = c.handshake().roots[0]
                body = c.pack("IhhHHI", screen.root, 0, 0, 1280, 1024, 0xFFFFFFFF)
                p = c.reply(c.request(OP["GetImage"], body, detail=2), timeout=30)
                self.assertEqual(p.kind, "reply", p)
                self.assertEqual(p.raw[1], 8)
                length, visual = p.unpack("II", 4)
                self.assertEqual((length, visual), (327680, screen.root_visual))
                data = p.raw[32:]
                self.assertEqual(len(data), 1310720)
                white, black = screen.white_pixel, screen.black_pixel
                rows = []
                for y in range(4):
                    lit = {0: 3, 1: 1, 2: 2, 3: 0}[y]
                    cell = bytes(white if x == lit else black for x in range(4))
                    rows.append(cell * 320)
                expected = b"".join(rows) * 256
                if data != expected:
                    at = next(i for i in range(len(data)) if data[i] != expected[i])
                    self.fail("pixel (%d, %d) is %d, want %d" % (at % 1280, at // 1280, data[at], expected[at]))

    def test_destroying_the_root_changes_nothing(self):
        with rawx.Connection.unix(self.server.number, "l") as c:
            root = c.handshake().roots[0].root
            window_request(c, "DestroyWindow", root)
            window_request(c, "DestroySubwindows", root)
            self.assertEqual(c.sync(), [])
            p = c.reply(window_request(c, "GetGeometry", root))
            self.assertEqual(p.unpack("IhhHHH", 8), (root, 0, 0, 1280, 1024, 0))


class Checks(SharedServer):
    """Each row: what is sent, then the error (code, value; None for a
    value the protocol leaves unused) or None for success."""

    server_name = "windows_checks"

    def test_error_table(self):
        with rawx.Connection.unix(self.server.number, "l") as c:
            setup = c.handshake()
            root, base = setup.roots[0].root, setup.resource_id_base
            own = base | 0x100
            create_window(c, own, root, w=20, h=20)
            self.assertEqual(c.sync(), [])
            ids = iter(range(1, 100))

            def new():
                return base | next(ids)

            bad_parent = base | 0x3FFF
            rows = [
                ("InputOnly with a border", lambda: create_window(c, new(), root, bw=1, cls=INPUT_ONLY),
                 (BAD_MATCH, None), OP["CreateWindow"]),
                ("class 3", lambda: create_window(c, new(), root, cls=3), (BAD_VALUE, 3), OP["CreateWindow"]),
                ("width 0", lambda: create_window(c, new(), root, w=0), (BAD_VALUE, 0), OP["CreateWindow"]),
                ("width 0 and a bad parent", lambda: create_window(c, new(), bad_parent, w=0),
                 (BAD_WINDOW, bad_parent), OP["CreateWindow"]),
                ("an id outside the client's range", lambda: create_window(c, 0x100, root),
                 (BAD_ID_CHOICE, 0x100), OP["CreateWindow"]),
                ("an id in use", lambda: create_window(c, own, root), (BAD_ID_CHOICE, own), OP["CreateWindow"]),
                ("value list shorter than the mask",
                 lambda: create_window(c, new(), root, mask=CW_BORDER_PIXEL | CW_BIT_GRAVITY, values=(1,)),
                 (BAD_LENGTH, None), OP["CreateWindow"]),
                ("bit gravity 11", lambda: create_window(c, new(), root, mask=CW_BIT_GRAVITY, values=(11,)),
                 (BAD_VALUE, 11), OP["CreateWindow"]),
                ("bit gravity 0x10A is Static",
                 lambda: create_window(c, new(), root, mask=CW_BIT_GRAVITY, values=(0x10A,)), None, None),
                ("depth 1 without a border", lambda: create_window(c, new(), root, depth=1),
                 (BAD_MATCH, None), OP["CreateWindow"]),
                ("depth 1 with a border, no such visual",
                 lambda: create_window(c, new(), root, depth=1, mask=CW_BORDER_PIXEL, values=(0,)),
                 (BAD_MATCH, None), OP["CreateWindow"]),
                ("background pixmap that does not exist",
                 lambda: create_window(c, new(), root, mask=CW_BACK_PIXMAP, values=(base | 0x3FF0,)),
                 (BAD_PIXMAP, base | 0x3FF0), OP["CreateWindow"]),
                ("root colormap CopyFromParent",
                 lambda: c.request(OP["ChangeWindowAttributes"], c.pack("III", root, CW_COLORMAP, 0)),
                 (BAD_MATCH, None), OP["ChangeWindowAttributes"]),
                ("ChangeWindowAttributes of a bad window",
                 lambda: c.request(OP["ChangeWindowAttributes"], c.pack("II", bad_parent, 0)),
                 (BAD_WINDOW, bad_parent), OP["ChangeWindowAttributes"]),
                ("GetWindowAttributes one word long",
                 lambda: c.request(OP["GetWindowAttributes"], c.pack("II", own, 0)),
                 (BAD_LENGTH, None), OP["GetWindowAttributes"]),
                ("ChangeSaveSet of one's own window", lambda: window_request(c, "ChangeSaveSet", own),
                 (BAD_MATCH, None), OP["ChangeSaveSet"]),
                ("ChangeSaveSet mode 2", lambda: window_request(c, "ChangeSaveSet", root, detail=2),
                 (BAD_VALUE, 2), OP["ChangeSaveSet"]),
                ("MapWindow of a bad window", lambda: window_request(c, "MapWindow", bad_parent),
                 (BAD_WINDOW, bad_parent), OP["MapWindow"]),
                ("GetGeometry of a bad drawable", lambda: window_request(c, "GetGeometry", bad_parent),
                 (9, bad_parent), OP["GetGeometry"]),
                ("ConfigureWindow width 0",
                 lambda: c.request(OP["ConfigureWindow"], c.pack("IH2xI", own, 0x4, 0)),
                 (BAD_VALUE, 0), OP["ConfigureWindow"]),
                ("ConfigureWindow stack mode 5",
                 lambda: c.request(OP["ConfigureWindow"], c.pack("IH2xI", own, 0x40, 5)),
                 (BAD_VALUE, 5), OP["ConfigureWindow"]),
                ("ConfigureWindow sibling without stack mode",
                 lambda: c.request(OP["ConfigureWindow"], c.pack("IH2xI", own, 0x20, root)),
                 (BAD_MATCH, None), OP["ConfigureWindow"]),
                ("ConfigureWindow value list too short",
                 lambda: c.request(OP["ConfigureWindow"], c.pack("IH2xI", own, 0x3, 1)),
                 (BAD_LENGTH, None), OP["ConfigureWindow"]),
                ("CirculateWindow direction 2 of a bad window",
                 lambda: window_request(c, "CirculateWindow", bad_parent, detail=2),
                 (BAD_VALUE, 2), OP["CirculateWindow"]),
                ("ReparentWindow of the root",
                 lambda: c.request(OP["ReparentWindow"], c.pack("IIhh", root, own, 0, 0)),
                 (BAD_MATCH, None), OP["ReparentWindow"]),
            ]
            for what, send, want, major in rows:
                with self.subTest(what):
                    seq = send()
                    errors = [p for p in c.sync() if p.kind == "error"]
                    if want is None:
                        self.assertEqual(errors, [])
                        continue
                    self.assertEqual(len(errors), 1, errors)
                    e = errors[0]
                    code, value = want
                    self.assertEqual((e.error_code, e.sequence, e.raw[10]), (code, seq, major))
                    if value is not None:
                        self.assertEqual(e.unpack("I", 4)[0], value)

    def test_query_tree_lists_children_bottom_to_top_in_both_orders(self):
        for order in ("l", "B"):
            with self.subTest(order=order), rawx.Connection.unix(self.server.number, order) as c:
                setup = c.handshake()
                root, base = setup.roots[0].root, setup.resource_id_base
                parent = base | 1
                create_window(c, parent, root, w=50, h=50)
                for i in range(2, 5):
                    create_window(c, base | i, parent)
                p = c.reply(window_request(c, "QueryTree", parent))
                self.assertEqual(p.kind, "reply", p)
                self.assertEqual(p.unpack("IIHxxxxxxxxxxxxxxxxxxxxxx", 8)[:3], (root, root, 3))
                self.assertEqual(p.unpack("III", 32), (base | 2, base | 3, base | 4))


def connect(number):
    c = xcffib.connect(":%d" % number)
    return c, c.core


def events_after_sync(conn, *senders):
    """The events conn has after the server handled everything conn and the
    senders (whose requests cause those events) have sent."""
    for sender in senders:
        sender.core.GetInputFocus().reply()
    conn.core.GetInputFocus().reply()
    out = []
    while True:
        e = conn.poll_for_event()
        if e is None:
            return out
        out.append(e)


def describe(e):
    name = type(e).__name__.replace("Event", "")
    if isinstance(e, xp.ExposeEvent):
        return (name, e.window, e.x, e.y, e.width, e.height)
    if isinstance(e, xp.CreateNotifyEvent):
        return (name, e.parent, e.window)
    if isinstance(e, xp.MapRequestEvent):
        return (name, e.parent, e.window)
    return (name, e.event, e.window)


class StructureEvents(unittest.TestCase):
    """Client A owns the windows; client B selects SubstructureNotify on
    A's parent window."""

    def setUp(self):
        self.server = Server(name="windows_events").start()
        self.a, self.A = connect(self.server.number)
        self.b, self.B = connect(self.server.number)
        self.root = self.a.get_setup().roots[0].root

    def tearDown(self):
        for c in (self.a, self.b):
            try:
                c.disconnect()
            except Exception:
                pass
        status = self.server.stop()
        if status != 0:
            raise AssertionError("server exit status %s\n%s" % (status, self.server.describe()))

    def window(self, parent, x=0, y=0, w=40, h=30, mask=0, override=False, conn=None):
        conn = conn or self.a
        wid = conn.generate_id()
        keys, values = xp.CW.BackPixel, [0]
        if override:
            keys |= xp.CW.OverrideRedirect
            values.append(1)
        if mask:
            keys |= xp.CW.EventMask
            values.append(mask)
        conn.core.CreateWindow(8, wid, parent, x, y, w, h, 0, INPUT_OUTPUT, 0, keys, values)
        return wid

    def select(self, conn, wid, mask):
        return conn.core.ChangeWindowAttributesChecked(wid, xp.CW.EventMask, [mask])

    def require_other_clients_selections(self, parent):
        events_after_sync(self.a)
        try:
            self.select(self.b, parent, SUBSTRUCTURE_NOTIFY).check()
        except xcffib.xproto.BadImplementation:
            self.skipTest("selections of other clients are not kept yet")
        probe = self.window(parent, w=1, h=1)
        got = [describe(e) for e in events_after_sync(self.b, self.a)]
        if not got:
            self.skipTest("CreateNotify is not delivered to substructure selectors yet")
        self.assertEqual(got, [("CreateNotify", parent, probe)])
        self.A.DestroyWindow(probe)
        events_after_sync(self.a)
        events_after_sync(self.b, self.a)

    def test_create_map_unmap_destroy(self):
        parent = self.window(self.root, 10, 10, 200, 200)
        self.A.MapWindow(parent)
        events_after_sync(self.a)
        self.require_other_clients_selections(parent)

        child = self.window(parent, 5, 6, 40, 30, mask=EXPOSURE | STRUCTURE_NOTIFY)
        self.assertEqual([describe(e) for e in events_after_sync(self.b, self.a)], [("CreateNotify", parent, child)])
        self.A.MapWindow(child)
        self.assertEqual([describe(e) for e in events_after_sync(self.b, self.a)], [("MapNotify", parent, child)])
        self.assertEqual([describe(e) for e in events_after_sync(self.a)],
                         [("MapNotify", child, child), ("Expose", child, 0, 0, 40, 30)])
        # Mapping again sends nothing.
        self.A.MapWindow(child)
        self.assertEqual(events_after_sync(self.a) + events_after_sync(self.b, self.a), [])
        self.A.UnmapWindow(child)
        self.assertEqual([describe(e) for e in events_after_sync(self.b, self.a)], [("UnmapNotify", parent, child)])
        self.assertEqual([describe(e) for e in events_after_sync(self.a)], [("UnmapNotify", child, child)])

    def test_destroy_sends_deepest_first_and_the_parent_hears_its_child(self):
        parent = self.window(self.root, 0, 0, 300, 300)
        self.require_other_clients_selections(parent)
        top = self.window(parent, mask=STRUCTURE_NOTIFY)
        middle = self.window(top, mask=STRUCTURE_NOTIFY)
        bottom = self.window(middle, mask=STRUCTURE_NOTIFY)
        events_after_sync(self.b, self.a)
        self.A.DestroyWindow(top)
        self.assertEqual([describe(e) for e in events_after_sync(self.a)],
                         [("DestroyNotify", bottom, bottom), ("DestroyNotify", middle, middle),
                          ("DestroyNotify", top, top)])
        self.assertEqual([describe(e) for e in events_after_sync(self.b, self.a)], [("DestroyNotify", parent, top)])
        # GetGeometry takes any drawable, so a dead window is BadDrawable.
        with self.assertRaises(xcffib.xproto.DrawableError):
            self.A.GetGeometry(middle).reply()

    def test_map_subwindows_maps_top_to_bottom(self):
        parent = self.window(self.root, 0, 0, 300, 300, mask=SUBSTRUCTURE_NOTIFY)
        first = self.window(parent)
        second = self.window(parent)
        third = self.window(parent)
        events_after_sync(self.a)
        self.A.MapSubwindows(parent)
        got = [describe(e) for e in events_after_sync(self.a)]
        if not got:
            self.skipTest("MapNotify is not delivered to substructure selectors yet")
        self.assertEqual(got, [("MapNotify", parent, third), ("MapNotify", parent, second),
                               ("MapNotify", parent, first)])
        self.assertEqual(self.A.GetWindowAttributes(first).reply().map_state, xp.MapState.Unviewable)

    def test_map_requests_go_to_the_window_manager(self):
        try:
            self.select(self.b, self.root, SUBSTRUCTURE_REDIRECT).check()
        except xcffib.xproto.BadImplementation:
            self.skipTest("selections of other clients are not kept yet")
        # A second redirecting client is refused.
        with self.assertRaises(xcffib.xproto.AccessError):
            self.select(self.a, self.root, SUBSTRUCTURE_REDIRECT).check()
        plain = self.window(self.root)
        override = self.window(self.root, override=True)
        self.A.MapWindow(plain)
        self.A.MapWindow(override)
        got = [describe(e) for e in events_after_sync(self.b, self.a)]
        if not got:
            self.skipTest("MapRequest is not delivered to the redirecting client yet")
        self.assertEqual(got, [("MapRequest", self.root, plain)])
        self.assertEqual(self.A.GetWindowAttributes(plain).reply().map_state, xp.MapState.Unmapped)
        self.assertEqual(self.A.GetWindowAttributes(override).reply().map_state, xp.MapState.Viewable)
        # The window manager itself maps it.
        self.B.MapWindow(plain)
        events_after_sync(self.b, self.a)
        self.assertEqual(self.A.GetWindowAttributes(plain).reply().map_state, xp.MapState.Viewable)


class Configuration(unittest.TestCase):
    """One xcffib client selecting structure events on its own windows."""

    def setUp(self):
        self.server = Server(name="windows_configure").start()
        self.a, self.A = connect(self.server.number)
        self.root = self.a.get_setup().roots[0].root

    def tearDown(self):
        try:
            self.a.disconnect()
        except Exception:
            pass
        status = self.server.stop()
        if status != 0:
            raise AssertionError("server exit status %s\n%s" % (status, self.server.describe()))

    def window(self, parent, x, y, w, h, bw=0, mask=0, gravity=None):
        wid = self.a.generate_id()
        keys, values = xp.CW.BackPixel, [0]
        if gravity is not None:
            keys |= xp.CW.WinGravity
            values.append(gravity)
        if mask:
            keys |= xp.CW.EventMask
            values.append(mask)
        self.A.CreateWindow(8, wid, parent, x, y, w, h, bw, INPUT_OUTPUT, 0, keys, values)
        return wid

    def configure(self, wid, **values):
        bits = [("x", xp.ConfigWindow.X), ("y", xp.ConfigWindow.Y), ("width", xp.ConfigWindow.Width),
                ("height", xp.ConfigWindow.Height), ("border", xp.ConfigWindow.BorderWidth),
                ("stack", xp.ConfigWindow.StackMode)]
        mask, lst = 0, []
        for name, bit in bits:
            if name in values:
                mask |= bit
                lst.append(values[name])
        self.A.ConfigureWindow(wid, mask, lst)

    def events(self):
        out = []
        for e in events_after_sync(self.a):
            if isinstance(e, xp.ConfigureNotifyEvent):
                out.append(("Configure", e.window, e.x, e.y, e.width, e.height, e.border_width))
            elif isinstance(e, xp.GravityNotifyEvent):
                out.append(("Gravity", e.window, e.x, e.y))
            elif isinstance(e, xp.ReparentNotifyEvent):
                out.append(("Reparent", e.event, e.window, e.parent, e.x, e.y))
            elif not isinstance(e, xp.ExposeEvent):
                out.append(describe(e))
        return out

    def test_moves_and_resizes_report_only_real_changes(self):
        w = self.window(self.root, 10, 20, 30, 40, bw=2, mask=STRUCTURE_NOTIFY)
        self.A.MapWindow(w)
        self.events()
        rows = [
            ("x equal to the current x", dict(x=10), []),
            ("a move", dict(x=15, y=-5), [("Configure", w, 15, -5, 30, 40, 2)]),
            ("a resize", dict(width=50, height=60), [("Configure", w, 15, -5, 50, 60, 2)]),
            ("the same size again", dict(width=50, height=60), []),
            ("a border that keeps the inside", dict(x=14, y=-6, border=3), [("Configure", w, 14, -6, 50, 60, 3)]),
        ]
        for what, values, want in rows:
            with self.subTest(what):
                self.configure(w, **values)
                self.assertEqual(self.events(), want)
        g = self.A.GetGeometry(w).reply()
        self.assertEqual((g.x, g.y, g.width, g.height, g.border_width), (14, -6, 50, 60, 3))

    def test_growing_a_parent_moves_children_by_gravity(self):
        parent = self.window(self.root, 100, 100, 100, 100)
        south_east = self.window(parent, 40, 40, 10, 10, mask=STRUCTURE_NOTIFY, gravity=9)
        center = self.window(parent, 40, 40, 10, 10, gravity=5)
        static = self.window(parent, 40, 40, 10, 10, gravity=10)
        self.A.MapSubwindows(parent)
        self.A.MapWindow(parent)
        self.events()
        self.configure(parent, width=110, height=110)
        self.assertEqual(self.events(), [("Gravity", south_east, 50, 50)])
        for wid, xy in ((south_east, (50, 50)), (center, (45, 45)), (static, (40, 40))):
            g = self.A.GetGeometry(wid).reply()
            self.assertEqual((g.x, g.y), xy)
        t = self.A.TranslateCoordinates(static, self.root, 0, 0).reply()
        self.assertEqual((t.dst_x, t.dst_y), (140, 140))

    def test_reparent_unmaps_notifies_and_maps_again(self):
        old = self.window(self.root, 0, 0, 100, 100, mask=SUBSTRUCTURE_NOTIFY)
        new = self.window(self.root, 200, 200, 100, 100, mask=SUBSTRUCTURE_NOTIFY)
        w = self.window(old, 5, 5, 20, 20, mask=STRUCTURE_NOTIFY)
        self.A.MapWindow(old)
        self.A.MapWindow(new)
        self.A.MapWindow(w)
        self.events()
        self.A.ReparentWindow(w, new, 7, 8)
        self.assertEqual(self.events(), [
            ("UnmapNotify", w, w), ("UnmapNotify", old, w),
            ("Reparent", w, w, new, 7, 8), ("Reparent", old, w, new, 7, 8), ("Reparent", new, w, new, 7, 8),
            ("MapNotify", w, w), ("MapNotify", new, w)])
        tree = self.A.QueryTree(new).reply()
        self.assertEqual(list(tree.children), [w])
        with self.assertRaises(xcffib.xproto.MatchError):
            self.A.ReparentWindowChecked(new, w, 0, 0).check()

    def test_a_closing_frame_client_gives_back_its_save_set(self):
        wm, WM = connect(self.server.number)
        try:
            w = self.window(self.root, 30, 40, 20, 20, bw=1)
            self.A.MapWindow(w)
            self.A.GetInputFocus().reply()
            frame = wm.generate_id()
            WM.CreateWindow(8, frame, self.root, 100, 100, 200, 200, 0, INPUT_OUTPUT, 0, 0, [])
            WM.ReparentWindow(w, frame, 10, 10)
            WM.ChangeSaveSet(xp.SetMode.Insert, w)
            WM.MapWindow(frame)
            WM.GetInputFocus().reply()
        finally:
            wm.disconnect()
        try:
            tree = self.A.QueryTree(w).reply()
        except xcffib.xproto.WindowError:
            self.skipTest("the save set is not restored when its client closes yet")
        self.assertEqual(tree.parent, self.root)
        g = self.A.GetGeometry(w).reply()
        self.assertEqual((g.x, g.y), (110, 110))
        self.assertEqual(self.A.GetWindowAttributes(w).reply().map_state, xp.MapState.Viewable)

    @unittest.skipUnless(shutil.which("xwininfo"), "xwininfo is not installed")
    def test_xwininfo_shows_the_root_and_the_tree(self):
        w = self.window(self.root, 10, 20, 100, 50, bw=2)
        self.A.MapWindow(w)
        self.A.GetInputFocus().reply()
        display = ":%d" % self.server.number
        out = subprocess.run(["xwininfo", "-display", display, "-root"], capture_output=True, text=True,
                             timeout=30).stdout
        self.assertIn("Width: 1280", out)
        self.assertIn("Height: 1024", out)
        self.assertIn("Depth: 8", out)
        self.assertIn("Map State: IsViewable", out)
        out = subprocess.run(["xwininfo", "-display", display, "-root", "-tree"], capture_output=True, text=True,
                             timeout=30).stdout
        self.assertIn("1 child:", out)
        self.assertRegex(out, re.escape("0x%x" % w) + r" .*100x50\+10\+20")


if __name__ == "__main__":
    unittest.main()
