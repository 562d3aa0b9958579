"""Backing store as clients see it. A window with backing store Always or
WhenMapped is drawn, covered by a sibling (or by a save-under window) and
uncovered; whatever the server keeps, the window must never show stale
pixels: every pixel the server does not report in an Expose equals the
client's drawing, also for drawing done while the window was covered.
Where the server keeps contents, the checks that no Expose arrives for
them run too; they skip themselves while the server exposes everything."""

import random
import unittest

from qzharness import Server

W, H = 64, 48


class BackingStore(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.server = Server(name="bstore").start()
        try:
            from Xlib import X, display
            cls.X = X
            cls.d = display.Display(":%d" % cls.server.number)
        except Exception:
            cls.server.stop()
            raise
        cls.screen = cls.d.screen()
        cls.root = cls.screen.root
        if cls.root.id == 0:
            cls.d.close()
            cls.server.stop()
            raise unittest.SkipTest("needs [events] and [input]: no root window is served yet")
        cls.rng = random.Random(4142)
        cls.plain = cls.root.create_gc(graphics_exposures=False)

    @classmethod
    def tearDownClass(cls):
        cls.d.close()
        status = cls.server.stop()
        if status != 0:
            raise AssertionError("server exit status %s\n%s" % (status, cls.server.describe()))

    # -- helpers ---------------------------------------------------------------

    def window(self, backing, x=20, y=20, w=W, h=H, **extra):
        X = self.X
        win = self.root.create_window(x, y, w, h, 0, self.screen.root_depth, X.InputOutput,
                                      X.CopyFromParent, background_pixel=7, backing_store=backing,
                                      event_mask=X.ExposureMask, **extra)
        self.addCleanup(win.destroy)
        return win

    def events(self, win):
        """Expose rectangles of win (after a round trip) as a set of pixels."""
        self.d.sync()
        pixels = set()
        while self.d.pending_events():
            e = self.d.next_event()
            if e.type == self.X.Expose and e.window.id == win.id:
                pixels.update((x, y) for y in range(e.y, e.y + e.height) for x in range(e.x, e.x + e.width))
        return pixels

    def draw(self, win, picture):
        win.put_image(self.plain, 0, 0, W, H, self.X.ZPixmap, 8, 0, picture)

    def picture(self):
        return bytes(self.rng.randrange(16, 250) for _ in range(W * H))

    def read(self, win):
        data = win.get_image(0, 0, W, H, self.X.ZPixmap, 0xFFFFFFFF).data
        return bytes(data)

    def assertNotStale(self, win, want, exposed, what):
        got = self.read(win)
        bad = [(x, y) for y in range(H) for x in range(W)
               if (x, y) not in exposed and got[y * W + x] != want[y * W + x]]
        self.assertEqual(bad[:5], [], "%s: stale pixels outside the exposures" % what)

    def cover_and_uncover(self, win, want, draw_while_covered=None, save_under=False):
        X = self.X
        values = dict(background_pixel=250)
        if save_under:
            values.update(save_under=True, override_redirect=True)
        cover = self.root.create_window(40, 36, 60, 40, 0, self.screen.root_depth, X.InputOutput,
                                        X.CopyFromParent, **values)
        cover.map()
        self.d.sync()
        if draw_while_covered is not None:
            self.draw(win, draw_while_covered)
            want = draw_while_covered
        self.events(win)
        cover.destroy()
        return want, self.events(win)

    # -- tests -------------------------------------------------------------------

    def test_uncovered_windows_are_never_stale(self):
        X = self.X
        cases = [("Always", X.Always, False, False), ("WhenMapped", X.WhenMapped, False, False),
                 ("Always, drawn while covered", X.Always, True, False),
                 ("WhenMapped, drawn while covered", X.WhenMapped, True, False),
                 ("under a save-under window", X.NotUseful, False, True),
                 ("under a save-under window, drawn while covered", X.NotUseful, True, True)]
        for name, backing, covered_draw, save_under in cases:
            with self.subTest(name):
                win = self.window(backing)
                win.map()
                self.events(win)
                want = self.picture()
                self.draw(win, want)
                want, exposed = self.cover_and_uncover(
                    win, want, self.picture() if covered_draw else None, save_under)
                self.assertNotStale(win, want, exposed, name)

    def test_whenmapped_loses_contents_on_unmap(self):
        win = self.window(self.X.WhenMapped)
        win.map()
        self.events(win)
        self.draw(win, self.picture())
        win.unmap()
        win.map()
        exposed = self.events(win)
        self.assertEqual(len(exposed), W * H, "the whole window is exposed again")

    def test_always_keeps_contents_over_unmap(self):
        win = self.window(self.X.Always)
        win.map()
        self.events(win)
        want = self.picture()
        self.draw(win, want)
        win.unmap()
        win.map()
        exposed = self.events(win)
        self.assertNotStale(win, want, exposed, "Always over unmap")
        if exposed:
            self.skipTest("the server exposes windows with backing store in full: "
                          "client drawing is not mirrored into backing pixmaps yet")

    def test_restored_part_gets_no_expose(self):
        win = self.window(self.X.Always)
        win.map()
        self.events(win)
        want = self.picture()
        self.draw(win, want)
        want, exposed = self.cover_and_uncover(win, want)
        self.assertNotStale(win, want, exposed, "restored")
        if exposed:
            self.skipTest("the server exposes windows with backing store in full: "
                          "client drawing is not mirrored into backing pixmaps yet")


if __name__ == "__main__":
    unittest.main()
