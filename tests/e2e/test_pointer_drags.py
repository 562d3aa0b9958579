"""Drags driven through XTEST in single jumps, the way test robots and
xdotool scripts drive the server: every motion reaches the client that
wants it, also the one that ends in another window.

A python-xlib client with a press in its window A sees each motion of a
drag across window B and onto the root, and a client watching B alone sees
the pointer enter B and then move there. twm moves a window whose title bar
is dragged 300 pixels in one motion. The injecting python-xlib client stays
connected throughout (the server would reset between the programs
otherwise) and is impervious to server grabs, since twm grabs the server
while it moves a window."""

import os
import shutil
import subprocess
import time
import unittest

from Xlib import X, display, error
from Xlib.ext import xtest

from qzharness import ServerWithKeeper, wait_until

ENTER, LEAVE = X.EnterNotify, X.LeaveNotify
CROSSING = X.EnterWindowMask | X.LeaveWindowMask
# Cleared from a program's environment, so LANG alone picks its locale.
LOCALE_VARIABLES = ("LANG", "LANGUAGE", "LC_ALL", "LC_CTYPE", "LC_MESSAGES")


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

    @staticmethod
    def events(d, until, timeout=10.0):
        """d's events up to and including the first one of type `until`."""
        d.sync()
        got, deadline = [], time.monotonic() + timeout
        while time.monotonic() < deadline:
            while d.pending_events():
                e = d.next_event()
                got.append(e)
                if e.type == until:
                    return got
            time.sleep(0.02)
            d.sync()
        return got

    @staticmethod
    def describe(events):
        return [(e.type, e.window.id, getattr(e, "root_x", None), getattr(e, "root_y", None)) for e in events]

    # -- python-xlib windows ---------------------------------------------------

    def test_every_motion_of_a_drag_reaches_the_grabbing_client(self):
        # A: 100..299 x 50..249; B beside it: 340..539; (800, 600) is the root.
        app = display.Display(self.name)
        watcher = display.Display(self.name)
        try:
            root = app.screen().root
            a = root.create_window(100, 50, 200, 200, 0, X.CopyFromParent,
                                   event_mask=X.ButtonPressMask | X.ButtonReleaseMask | X.ButtonMotionMask |
                                   CROSSING)
            b = root.create_window(340, 50, 200, 200, 0, X.CopyFromParent)
            a.map()
            b.map()
            app.sync()
            path = [(120, 100), (130, 100), (350, 100), (360, 110), (800, 600)]
            with self.subTest("under the press's grab"):
                self.inject([("move", 110, 100), ("press", 1)] + [("move", x, y) for x, y in path] +
                            [("release", 1)])
                got = self.events(app, X.ButtonRelease)
                kinds = [(e.type, e.window.id) for e in got]
                want = ([(X.EnterNotify, a.id), (X.ButtonPress, a.id)] + [(X.MotionNotify, a.id)] * 2 +
                        [(X.LeaveNotify, a.id)] + [(X.MotionNotify, a.id)] * 3 + [(X.ButtonRelease, a.id)])
                self.assertEqual(kinds, want, self.describe(got))
                motions = [e for e in got if e.type == X.MotionNotify]
                self.assertEqual([(e.root_x, e.root_y) for e in motions], path)
                self.assertEqual([(e.event_x, e.event_y) for e in motions], [(x - 100, y - 50) for x, y in path])
                self.assertEqual({e.state & X.Button1Mask for e in motions}, {X.Button1Mask})
            with self.subTest("without a grab, the window entered"):
                # The pointer now rests on the root: into A, then across to B.
                watcher_b = watcher.create_resource_object("window", b.id)
                watcher_b.change_attributes(event_mask=X.EnterWindowMask | X.PointerMotionMask)
                watcher.sync()
                self.inject([("move", 130, 100), ("move", 350, 100)])
                got = self.events(watcher, X.MotionNotify)
                self.assertEqual([(e.type, e.window.id) for e in got], [(X.EnterNotify, b.id), (X.MotionNotify, b.id)],
                                 self.describe(got))
                motion = got[-1]
                self.assertEqual((motion.root_x, motion.root_y, motion.event_x, motion.event_y), (350, 100, 10, 50))
                self.assertEqual(motion.state, 0)
        finally:
            watcher.close()
            app.close()
        self.assertTrue(self.server.alive(), self.server.describe())

    # -- twm ---------------------------------------------------------------------

    @unittest.skipUnless(shutil.which("twm") and shutil.which("xterm"), "twm and xterm are not installed")
    def test_twm_moves_a_window_dragged_by_its_title_in_one_jump(self):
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
            # twm moves the frame at the release only if it has seen a motion
            # of the drag by itself first (a motion it reads together with
            # the release is dropped), so the release waits, as a robot's
            # next command does, until twm draws its outline at the target.
            width = before.width + 2 * before.border_width
            target = lambda: self.root.get_image(before.x + 300, before.y, width, 1, X.ZPixmap, 0xff).data
            untouched = target()
            self.inject([("move", x + 300, y)])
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
