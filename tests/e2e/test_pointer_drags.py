"""Pointer motion driven through XTEST and WarpPointer, the way test robots
and xdotool scripts drive the server. MotionNotify is for motion that stays
in one window: a motion that ends in another window is reported by its
LeaveNotify and EnterNotify events alone, so a robot that drags by one jump
adds a motion inside the target.

A client holding the implicit grab of a press in its window A receives the
motion inside A, only the LeaveNotify of a jump into window B, the next
motion inside B reported on A, and nothing for a jump onto the root; a
client watching a window receives EnterNotify and no MotionNotify when the
pointer is warped in from outside, and MotionNotify for the next motion
inside. Both run for a python-xlib client and for a raw 'B' client. twm
moves a window whose title bar is dragged 300 pixels by one jump and a short
motion inside the target. The injecting python-xlib client stays connected
throughout (the server would reset between the programs otherwise) and is
impervious to server grabs, since twm grabs the server while it moves a
window."""

import collections
import contextlib
import os
import shutil
import subprocess
import unittest

import rawx
from Xlib import X, display, error
from Xlib.ext import xtest

from qzharness import ServerWithKeeper, wait_until

CROSSING = X.EnterWindowMask | X.LeaveWindowMask
# Cleared from a program's environment, so LANG alone picks its locale.
LOCALE_VARIABLES = ("LANG", "LANGUAGE", "LC_ALL", "LC_CTYPE", "LC_MESSAGES")
OP_CREATE_WINDOW, OP_MAP_WINDOW, OP_WARP_POINTER = 1, 8, 41
CW_EVENT_MASK = 0x800

# What a test compares of a pointer or crossing event.
Seen = collections.namedtuple("Seen", "type window detail root_x root_y event_x event_y state")


class XlibClient:
    """A python-xlib client, in the machine's own byte order."""

    def __init__(self, name):
        self.d = display.Display(name)
        self.root = self.d.screen().root

    def window(self, x, y, width, height, mask):
        w = self.root.create_window(x, y, width, height, 0, X.CopyFromParent, event_mask=mask)
        w.map()
        self.d.sync()
        return w.id

    def warp_into(self, window, x, y):
        self.d.create_resource_object("window", window).warp_pointer(x, y)

    def events(self):
        """The events received up to now."""
        self.d.sync()
        got = []
        while self.d.pending_events():
            e = self.d.next_event()
            got.append(Seen(e.type, e.window.id, e.detail, e.root_x, e.root_y, e.event_x, e.event_y, e.state))
        return got

    def close(self):
        self.d.close()


class RawClient:
    """A raw client of the given byte order."""

    def __init__(self, number, order):
        self.c = rawx.Connection.unix(number, order)
        setup = self.c.handshake()
        self.root = setup.roots[0].root
        self.ids = iter(range(setup.resource_id_base + 1, setup.resource_id_base + 100))

    def window(self, x, y, width, height, mask):
        wid = next(self.ids)
        self.c.request(OP_CREATE_WINDOW, self.c.pack("IIhhHHHHIII", wid, self.root, x, y, width, height, 0, 1, 0,
                                                     CW_EVENT_MASK, mask))
        self.c.request(OP_MAP_WINDOW, self.c.pack("I", wid))
        assert [p for p in self.c.sync() if p.kind == "error"] == []
        return wid

    def warp_into(self, window, x, y):
        self.c.request(OP_WARP_POINTER, self.c.pack("IIhhHHhh", 0, window, 0, 0, 0, 0, x, y))

    def events(self):
        got = []
        for p in self.c.sync():
            assert p.kind == "event", p
            _, _, event, _, root_x, root_y, event_x, event_y, state = p.unpack("IIIIhhhhH", 4)
            got.append(Seen(p.code, event, p.detail, root_x, root_y, event_x, event_y, state))
        return got

    def close(self):
        self.c.close()


class PointerDrags(ServerWithKeeper):

    server_name = "pointer-drags"

    @classmethod
    def server_started(cls):
        cls.name = ":%d" % cls.server.number

    @classmethod
    def keeper_opened(cls):
        cls.root = cls.keeper.screen().root
        xtest.grab_control(cls.keeper, True)
        cls.keeper.sync()

    # -- helpers -------------------------------------------------------------

    def inject(self, steps):
        """Injects ("move", x, y), ("press", button) and ("release", button)
        in order, then waits until the server has handled them."""
        for step in steps:
            if step[0] == "move":
                xtest.fake_input(self.keeper, X.MotionNotify, x=step[1], y=step[2])
            else:
                kind = X.ButtonPress if step[0] == "press" else X.ButtonRelease
                xtest.fake_input(self.keeper, kind, detail=step[1])
        self.keeper.sync()

    def clients(self):
        """(name, maker) of a python-xlib client and of a raw client of the
        other byte order."""
        return [("python-xlib", lambda: XlibClient(self.name)),
                ("raw 'B'", lambda: RawClient(self.server.number, "B"))]

    # -- crossings and motion ------------------------------------------------

    def test_a_drag_by_jumps_under_the_press_grab(self):
        # A: 100..299 x 50..249; B beside it: 340..539; (800, 600) is the root.
        b1 = X.Button1Mask
        steps = [
            ("into A", ("move", 110, 100), [(X.EnterNotify, X.NotifyAncestor, 110, 100, 0)]),
            ("the press", ("press", 1), [(X.ButtonPress, 1, 110, 100, 0)]),
            ("a motion inside A", ("move", 120, 100), [(X.MotionNotify, X.NotifyNormal, 120, 100, b1)]),
            ("a jump into B: its crossing alone", ("move", 350, 100),
             [(X.LeaveNotify, X.NotifyNonlinear, 350, 100, b1)]),
            ("a motion inside B, reported on A", ("move", 360, 110),
             [(X.MotionNotify, X.NotifyNormal, 360, 110, b1)]),
            ("a jump onto the root: nothing", ("move", 800, 600), []),
            ("the release, and the ungrab's crossing", ("release", 1),
             [(X.ButtonRelease, 1, 800, 600, b1), (X.LeaveNotify, X.NotifyAncestor, 800, 600, 0)]),
        ]
        for kind, make in self.clients():
            with self.subTest(kind), contextlib.closing(make()) as app:
                self.inject([("move", 800, 600)])
                a = app.window(100, 50, 200, 200,
                               X.ButtonPressMask | X.ButtonReleaseMask | X.ButtonMotionMask | CROSSING)
                app.window(340, 50, 200, 200, 0)
                self.assertEqual(app.events(), [])
                for name, step, want in steps:
                    self.inject([step])
                    got = app.events()
                    self.assertEqual([(e.type, e.detail, e.root_x, e.root_y, e.state) for e in got], want, name)
                    # Every event is reported on A, relative to A.
                    self.assertEqual([(e.window, e.event_x, e.event_y) for e in got],
                                     [(a, x - 100, y - 50) for _, _, x, y, _ in want], name)
        self.assertTrue(self.server.alive(), self.server.describe())

    def test_a_warp_into_a_window_enters_it_without_a_motion(self):
        for kind, make in self.clients():
            with self.subTest(kind), contextlib.closing(make()) as app:
                self.inject([("move", 800, 600)])
                w = app.window(600, 300, 100, 100, X.EnterWindowMask | X.PointerMotionMask)
                self.assertEqual(app.events(), [])
                app.warp_into(w, 50, 50)
                self.assertEqual(app.events(), [Seen(X.EnterNotify, w, X.NotifyAncestor, 650, 350, 50, 50, 0)])
                app.warp_into(w, 60, 55)
                self.assertEqual(app.events(), [Seen(X.MotionNotify, w, X.NotifyNormal, 660, 355, 60, 55, 0)])
        self.assertTrue(self.server.alive(), self.server.describe())

    # -- twm ---------------------------------------------------------------------

    @unittest.skipUnless(shutil.which("twm") and shutil.which("xterm"), "twm and xterm are not installed")
    def test_twm_moves_a_window_dragged_by_its_title_by_a_jump_and_a_motion(self):
        env = {k: v for k, v in os.environ.items() if k not in LOCALE_VARIABLES}
        env.update(DISPLAY=self.name, LANG="C", HOME=self.server.tmpdir)
        programs = []

        def start(argv):
            program = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                       stderr=subprocess.PIPE, text=True)
            programs.append(program)
            return program

        try:
            twm = start(["twm"])
            managed = wait_until(lambda: twm.poll() is not None or
                                 self.root.get_attributes().all_event_masks & X.SubstructureRedirectMask, 20)
            if twm.poll() is not None:
                self.fail("twm exited: %s" % twm.communicate()[1])
            self.assertTrue(managed, "twm did not take the root's substructure redirect")
            start(["xterm", "-geometry", "20x2+40+40", "-T", "dragged", "-e", "sleep", "60"])
            frame, bar = wait_until(self.framed_xterm, 20) or (None, None)
            self.assertTrue(frame, "twm did not frame the xterm with a title bar")
            before = frame.get_geometry()
            # The middle of the title bar, between its buttons.
            inside = bar.get_geometry()
            x = before.x + before.border_width + inside.x + inside.border_width + inside.width // 2
            y = before.y + before.border_width + inside.y + inside.border_width + inside.height // 2
            # The move starts when twm's pointer grab puts up its move
            # cursor in place of the title bar's.
            shows_bar_cursor = lambda: xtest.compare_cursor(bar, xtest.CurrentCursor)
            self.inject([("move", x, y)])
            self.assertTrue(shows_bar_cursor(), "the pointer is not on the title bar")
            self.inject([("press", 1)])
            self.assertTrue(wait_until(lambda: not shows_bar_cursor(), 20), "twm did not start the move")
            # The jump off the title bar is a crossing alone; the short motion
            # after it, inside the window the jump ended in, is the drag's
            # motion. twm moves the frame at the release only if it has seen
            # that motion by itself first (a motion it reads together with
            # the release is dropped), so the release waits, as a robot's
            # next command does, until twm draws its outline at the target.
            width = before.width + 2 * before.border_width
            target = lambda: self.root.get_image(before.x + 300, before.y, width, 1, X.ZPixmap, 0xff).data
            untouched = target()
            self.inject([("move", x + 298, y), ("move", x + 300, y)])
            self.assertTrue(wait_until(lambda: target() != untouched, 20), "twm drew no outline at the target")
            self.inject([("release", 1)])
            moved = wait_until(lambda: (lambda g: (g.x, g.y) if g.x != before.x else None)(frame.get_geometry()), 10)
            self.assertEqual(moved, (before.x + 300, before.y))
            self.assertIsNone(twm.poll(), "twm exited")
        finally:
            for program in programs:
                if program.poll() is None:
                    program.terminate()
                try:
                    program.communicate(timeout=20)
                except subprocess.TimeoutExpired:
                    program.kill()
                    program.communicate()
        self.assertTrue(self.server.alive(), self.server.describe())

    def framed_xterm(self):
        """(frame, title bar) once twm has reparented the xterm and mapped
        the frame's other child, else None."""
        for frame in self.root.query_tree().children:
            try:
                children = frame.query_tree().children
                xterm = [c for c in children if c.get_wm_class() == ("xterm", "XTerm")]
                bars = [c for c in children if c.get_wm_class() is None and
                        c.get_attributes().map_state == X.IsViewable]
                if xterm and bars and frame.get_attributes().map_state == X.IsViewable:
                    return frame, bars[0]
            except error.BadWindow:
                continue
        return None


if __name__ == "__main__":
    unittest.main()
