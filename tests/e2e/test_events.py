"""The pointer and the keyboard focus as clients see them: the pointer starts
at the centre of the screen, python-xlib warps give the crossing events of
the protocol along the window tree (each row a warp and the events it must
send, in order, with type, window and detail), warps past the edge stop at
the last pixel and a warp whose source window does not hold the pointer
changes nothing; SetInputFocus sends the focus events of each row in order,
refuses an unviewable window and ignores an earlier time.
"""

import os
import shutil
import subprocess
import unittest

import rawx
from qzharness import Server, ServerWithKeeper, SharedServer
from Xlib import X, display, error

OP_CREATE_WINDOW, OP_MAP_WINDOW, OP_CHANGE_ATTRIBUTES = 1, 8, 2
OP_QUERY_POINTER, OP_WARP_POINTER, OP_SET_INPUT_FOCUS, OP_GET_INPUT_FOCUS = 38, 41, 42, 43
CW_EVENT_MASK = 0x800
BAD_VALUE, BAD_WINDOW, BAD_MATCH, BAD_LENGTH = 2, 3, 8, 16

ENTER, LEAVE, FOCUS_IN, FOCUS_OUT = X.EnterNotify, X.LeaveNotify, X.FocusIn, X.FocusOut
ANCESTOR, VIRTUAL, INFERIOR, NONLINEAR, NONLINEAR_VIRTUAL = 0, 1, 2, 3, 4
POINTER, POINTER_ROOT, DETAIL_NONE = 5, 6, 7

NAMES = {ENTER: "Enter", LEAVE: "Leave", FOCUS_IN: "FocusIn", FOCUS_OUT: "FocusOut"}


class EventsTest(ServerWithKeeper):
    """One server for the class; each test builds its own tree of windows:

        root > A (100,100 600x600) > B (0,0 200x200)   > C (50,50 100x100)
                                   > D (300,300 200x200) > E (0,0 100x100)
             > F (800,100 100x100)

    Absolute positions: A 100..700, B 100..300, C 150..250, D 400..600,
    E 400..500, F 800..900 (x and y alike).
    """

    POINTS = {"A": (650, 650), "B": (120, 120), "C": (200, 200), "D": (550, 550), "E": (450, 450),
              "F": (850, 150), "root": (20, 20)}

    # The keeper keeps the generation alive between tests, so that no test
    # connects during the reset that the previous test's last close would start.
    server_name = "events"

    def setUp(self):
        self.d = display.Display(":%d" % self.server.number)
        self.addCleanup(self.d.close)
        self.root = self.d.screen().root
        mask = X.EnterWindowMask | X.LeaveWindowMask | X.FocusChangeMask
        self.w = {"root": self.root}
        for name, parent, x, y, size in (("A", "root", 100, 100, 600), ("B", "A", 0, 0, 200),
                                         ("C", "B", 50, 50, 100), ("D", "A", 300, 300, 200),
                                         ("E", "D", 0, 0, 100), ("F", "root", 800, 100, 100)):
            self.w[name] = self.w[parent].create_window(x, y, size, size, 0, X.CopyFromParent,
                                                        event_mask=mask)
        for name in "ABCDEF":
            self.w[name].map()
        self.root.change_attributes(event_mask=X.FocusChangeMask)
        self.d.sync()
        self.addCleanup(self.cleanup_tree)
        self.names = {win.id: name for name, win in self.w.items()}

    def cleanup_tree(self):
        self.d.set_input_focus(X.PointerRoot, X.RevertToNone, X.CurrentTime)
        self.w["A"].destroy()
        self.w["F"].destroy()
        self.d.sync()

    def events(self):
        """Everything that arrived by the end of two round trips, as
        (type name, window name, detail)."""
        self.d.sync()
        self.d.sync()
        out = []
        while self.d.pending_events():
            e = self.d.next_event()
            if e.type in NAMES:
                out.append((NAMES[e.type], self.names.get(e.window.id, hex(e.window.id)), e.detail))
        return out

    def warp(self, where):
        self.root.warp_pointer(*self.POINTS[where])

    def pointer(self):
        p = self.root.query_pointer()
        return p.root_x, p.root_y

    def test_pointer_starts_at_the_centre(self):
        # On a server of its own, before any warp.
        server = Server(name="events_start").start()
        try:
            d = display.Display(":%d" % server.number)
            p = d.screen().root.query_pointer()
            self.assertEqual((p.root_x, p.root_y, p.child, p.mask), (640, 512, 0, 0))
            # xdotool's library needs XTEST and XKEYBOARD to start at all
            # (without the keyboard extension it crashes on start-up), and
            # this server offers no XKEYBOARD.
            usable = d.has_extension("XTEST") and d.has_extension("XKEYBOARD")
            d.close()
            if usable and shutil.which("xdotool"):
                out = subprocess.run(["xdotool", "getmouselocation"], capture_output=True, text=True,
                                     timeout=30, env=dict(os.environ, DISPLAY=":%d" % server.number))
                self.assertEqual(out.returncode, 0, out.stderr)
                self.assertTrue(out.stdout.startswith("x:640 y:512 "), out.stdout)
        finally:
            self.assertEqual(server.stop(), 0, server.describe())

    def test_warps_give_the_crossing_events_of_the_path(self):
        cases = [
            ("into a child", "A", "B", [("Leave", "A", INFERIOR), ("Enter", "B", ANCESTOR)]),
            ("two levels down", "A", "C",
             [("Leave", "A", INFERIOR), ("Enter", "B", VIRTUAL), ("Enter", "C", ANCESTOR)]),
            ("out to an ancestor", "C", "A",
             [("Leave", "C", ANCESTOR), ("Leave", "B", VIRTUAL), ("Enter", "A", INFERIOR)]),
            ("siblings", "B", "D", [("Leave", "B", NONLINEAR), ("Enter", "D", NONLINEAR)]),
            ("cousins", "C", "E",
             [("Leave", "C", NONLINEAR), ("Leave", "B", NONLINEAR_VIRTUAL),
              ("Enter", "D", NONLINEAR_VIRTUAL), ("Enter", "E", NONLINEAR)]),
            ("to another top-level window", "E", "F",
             [("Leave", "E", NONLINEAR), ("Leave", "D", NONLINEAR_VIRTUAL),
              ("Leave", "A", NONLINEAR_VIRTUAL), ("Enter", "F", NONLINEAR)]),
            ("within one window", "C", "C", []),
        ]
        for name, start, end, expected in cases:
            with self.subTest(name):
                self.warp(start)
                self.events()
                self.warp(end)
                self.assertEqual(self.events(), expected)
                self.assertEqual(self.pointer(), self.POINTS[end])

    def test_warp_past_the_edge_stops_at_the_last_pixel(self):
        cases = [
            ("absolute", None, 5000, 5000, (1279, 1023)),
            ("negative", None, -50, -7, (0, 0)),
            ("relative to a window", "F", 1000, -1000, (1279, 0)),
        ]
        for name, dest, x, y, expected in cases:
            with self.subTest(name):
                (self.w[dest] if dest else self.root).warp_pointer(x, y)
                self.d.sync()
                self.assertEqual(self.pointer(), expected)

    def test_warp_needs_the_pointer_in_the_source_window(self):
        self.warp("C")
        self.events()
        # D does not hold the pointer: nothing moves, nothing is sent.
        self.root.warp_pointer(10, 10, src_window=self.w["D"])
        self.assertEqual(self.events(), [])
        self.assertEqual(self.pointer(), self.POINTS["C"])
        # C does, and a source rectangle that holds the pointer lets the warp go.
        self.root.warp_pointer(20, 20, src_window=self.w["C"], src_x=0, src_y=0, src_width=60,
                               src_height=60)
        self.d.sync()
        self.assertEqual(self.pointer(), (20, 20))
        self.warp("C")
        self.root.warp_pointer(20, 20, src_window=self.w["C"], src_x=0, src_y=0, src_width=10,
                               src_height=10)
        self.d.sync()
        self.assertEqual(self.pointer(), self.POINTS["C"])

    def test_focus_changes_give_the_focus_events_in_order(self):
        self.warp("C")
        self.events()
        cases = [
            ("PointerRoot to a window above the pointer", "A",
             [("FocusOut", "C", POINTER), ("FocusOut", "B", POINTER), ("FocusOut", "A", POINTER),
              ("FocusOut", "root", POINTER), ("FocusOut", "root", POINTER_ROOT),
              ("FocusIn", "root", NONLINEAR_VIRTUAL), ("FocusIn", "A", NONLINEAR),
              ("FocusIn", "B", POINTER), ("FocusIn", "C", POINTER)]),
            ("down to a descendant off the pointer's path", "E",
             [("FocusOut", "C", POINTER), ("FocusOut", "B", POINTER), ("FocusOut", "A", INFERIOR),
              ("FocusIn", "D", VIRTUAL), ("FocusIn", "E", ANCESTOR)]),
            ("up to the ancestor of the pointer", "A",
             [("FocusOut", "E", ANCESTOR), ("FocusOut", "D", VIRTUAL), ("FocusIn", "A", INFERIOR),
              ("FocusIn", "B", POINTER), ("FocusIn", "C", POINTER)]),
            ("to an unrelated window", "F",
             [("FocusOut", "C", POINTER), ("FocusOut", "B", POINTER), ("FocusOut", "A", NONLINEAR),
              ("FocusIn", "F", NONLINEAR)]),
            ("back to PointerRoot", X.PointerRoot,
             [("FocusOut", "F", NONLINEAR), ("FocusOut", "root", NONLINEAR_VIRTUAL),
              ("FocusIn", "root", POINTER_ROOT), ("FocusIn", "root", POINTER), ("FocusIn", "A", POINTER),
              ("FocusIn", "B", POINTER), ("FocusIn", "C", POINTER)]),
            ("to None", X.NONE,
             [("FocusOut", "C", POINTER), ("FocusOut", "B", POINTER), ("FocusOut", "A", POINTER),
              ("FocusOut", "root", POINTER), ("FocusOut", "root", POINTER_ROOT),
              ("FocusIn", "root", DETAIL_NONE)]),
        ]
        for name, target, expected in cases:
            with self.subTest(name):
                focus = self.w[target] if isinstance(target, str) else target
                self.d.set_input_focus(focus, X.RevertToParent, X.CurrentTime)
                self.assertEqual(self.events(), expected)
                got = self.d.get_input_focus().focus
                got = got if isinstance(got, int) else got.id
                self.assertEqual(got, focus if isinstance(focus, int) else focus.id)

    def test_focus_refuses_unviewable_windows_and_earlier_times(self):
        hidden = self.w["A"].create_window(0, 0, 10, 10, 0, X.CopyFromParent)
        catch = error.CatchError(error.BadMatch)
        self.d.set_input_focus(hidden, X.RevertToParent, X.CurrentTime, onerror=catch)
        self.d.sync()
        self.assertIsNotNone(catch.get_error())
        self.d.set_input_focus(self.w["B"], X.RevertToParent, X.CurrentTime)
        self.events()
        # A time of 1 ms lies before the change just made: nothing happens.
        self.d.set_input_focus(self.w["F"], X.RevertToNone, 1)
        self.assertEqual(self.events(), [])
        focus = self.d.get_input_focus()
        self.assertEqual((focus.focus.id, focus.revert_to), (self.w["B"].id, X.RevertToParent))


class RawEvents(SharedServer):
    """The same requests from raw clients of both byte orders: field by field
    replies and events, and the request checks."""

    server_name = "events_raw"

    def window(self, c, setup, root, x, y, size, mask):
        wid = setup.resource_id_base | 1
        body = c.pack("IIhhHHHHII", wid, root, x, y, size, size, 0, 1, 0, CW_EVENT_MASK) + c.pack("I", mask)
        c.request(OP_CREATE_WINDOW, body)
        c.request(OP_MAP_WINDOW, c.pack("I", wid))
        return wid

    def warp(self, c, x, y, src=0, dst=0, sx=0, sy=0, sw=0, sh=0):
        return c.request(OP_WARP_POINTER, c.pack("IIhhHHhh", src, dst, sx, sy, sw, sh, x, y))

    def test_crossing_and_pointer_replies_in_both_byte_orders(self):
        for order in ("l", "B"):
            with self.subTest(order=order), rawx.Connection.unix(self.server.number, order) as c:
                setup = c.handshake()
                root = setup.roots[0].root
                wid = self.window(c, setup, root, 100, 100, 600, X.EnterWindowMask | X.LeaveWindowMask)
                self.warp(c, 20, 20, dst=root)
                c.sync()
                self.warp(c, 50, 60, dst=wid)
                events = [p for p in c.sync() if p.kind == "event"]
                self.assertEqual([(p.code, p.detail) for p in events], [(ENTER, ANCESTOR)])
                e = events[0]
                # time, root, event, child, root x/y, event x/y, state, mode, flags
                fields = e.unpack("IIIIhhhhHBB", 4)
                self.assertEqual(fields[1:], (root, wid, 0, 150, 160, 50, 60, 0, 0, 3))
                p = c.reply(c.request(OP_QUERY_POINTER, c.pack("I", wid)))
                self.assertEqual(p.kind, "reply", p)
                self.assertEqual(p.raw[1], 1)
                self.assertEqual(p.unpack("IIhhhhH", 8), (root, 0, 150, 160, 50, 60, 0))
                p = c.reply(c.request(OP_QUERY_POINTER, c.pack("I", root)))
                self.assertEqual(p.unpack("II", 8), (root, wid))
                # Without a destination window the warp moves by the offsets.
                self.warp(c, -30, 5)
                c.sync()
                p = c.reply(c.request(OP_QUERY_POINTER, c.pack("I", root)))
                self.assertEqual(p.unpack("hh", 16), (120, 165))
                c.request(OP_SET_INPUT_FOCUS, c.pack("II", wid, 0), detail=X.RevertToPointerRoot)
                p = c.reply(c.request(OP_GET_INPUT_FOCUS))
                self.assertEqual((p.raw[1], p.unpack("I", 8)[0]), (X.RevertToPointerRoot, wid))
                c.request(OP_SET_INPUT_FOCUS, c.pack("II", X.PointerRoot, 0), detail=X.RevertToNone)
                p = c.reply(c.request(OP_GET_INPUT_FOCUS))
                self.assertEqual((p.raw[1], p.unpack("I", 8)[0]), (X.RevertToNone, X.PointerRoot))

    def test_request_checks(self):
        with rawx.Connection.unix(self.server.number, "l") as c:
            setup = c.handshake()
            root = setup.roots[0].root
            hidden = setup.resource_id_base | 2
            c.request(OP_CREATE_WINDOW, c.pack("IIhhHHHHII", hidden, root, 0, 0, 5, 5, 0, 1, 0, 0))
            missing = setup.resource_id_base | 0x77
            cases = [
                ("QueryPointer too long", OP_QUERY_POINTER, c.pack("II", root, 0), 0, BAD_LENGTH, None),
                ("QueryPointer of no window", OP_QUERY_POINTER, c.pack("I", missing), 0, BAD_WINDOW, missing),
                ("WarpPointer too short", OP_WARP_POINTER, c.pack("IIhhHH", 0, 0, 0, 0, 0, 0), 0, BAD_LENGTH,
                 None),
                ("WarpPointer to no window", OP_WARP_POINTER, c.pack("IIhhHHhh", 0, missing, 0, 0, 0, 0, 0, 0), 0,
                 BAD_WINDOW, missing),
                ("WarpPointer from no window", OP_WARP_POINTER, c.pack("IIhhHHhh", missing, 0, 0, 0, 0, 0, 0, 0),
                 0, BAD_WINDOW, missing),
                ("focus on an unmapped window", OP_SET_INPUT_FOCUS, c.pack("II", hidden, 0), 0, BAD_MATCH, None),
                ("focus on no window", OP_SET_INPUT_FOCUS, c.pack("II", missing, 0), 0, BAD_WINDOW, missing),
                ("bad revert-to", OP_SET_INPUT_FOCUS, c.pack("II", root, 0), 3, BAD_VALUE, 3),
                ("GetInputFocus too long", OP_GET_INPUT_FOCUS, c.pack("I", 0), 0, BAD_LENGTH, None),
            ]
            for name, opcode, body, detail, code, value in cases:
                with self.subTest(name):
                    p = c.reply(c.request(opcode, body, detail=detail))
                    self.assertEqual(p.kind, "error", p)
                    self.assertEqual((p.error_code, p.major_opcode), (code, opcode))
                    if value is not None:
                        self.assertEqual(p.bad_value, value)


if __name__ == "__main__":
    unittest.main()
