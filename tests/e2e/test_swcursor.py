"""The software cursor as clients see it: it is drawn into the framebuffer,
yet GetImage never shows it and drawing never leaves remains of it. A
pattern is drawn on a window, the pointer warped over it, and images over
and around the cursor must equal the pattern; drawing under the cursor
must read back exactly. WarpPointer gives one MotionNotify and
GetMotionEvents returns the warps."""

import time
import unittest

from qzharness import ServerWithKeeper

W, H = 96, 80


def pattern(x, y):
    return (x * 7 + y * 13 + (x ^ y)) & 0xFF


class SoftwareCursor(ServerWithKeeper):

    server_name = "swcursor"
    keeper_attribute = "d"
    server_end = "stop"

    @classmethod
    def keeper_opened(cls):
        from Xlib import X
        cls.X = X
        cls.root = cls.d.screen().root
        if cls.root.id == 0:
            raise unittest.SkipTest("needs [input]: no root window is served yet")

    @classmethod
    def close_keeper(cls):
        try:
            cls.d.close()
        except (OSError, Exception):
            pass

    def make_window(self, x, y):
        X = self.X
        win = self.root.create_window(x, y, W, H, 0, 8, X.InputOutput, X.CopyFromParent,
                                      background_pixel=0,
                                      event_mask=X.PointerMotionMask)
        win.map()
        gc = win.create_gc(graphics_exposures=False)
        rows = bytes(pattern(i % W, i // W) for i in range(W * H))
        win.put_image(gc, 0, 0, W, H, X.ZPixmap, 8, 0, rows)
        self.d.sync()
        return win, gc

    def image(self, win, x, y, w, h):
        raw = win.get_image(x, y, w, h, self.X.ZPixmap, 0xFFFFFFFF).data
        pad = (w + 3) & ~3
        return [[raw[r * pad + c] for c in range(w)] for r in range(h)]

    def test_get_image_never_shows_the_cursor(self):
        win, gc = self.make_window(200, 150)
        for px, py in ((30, 30), (0, 0), (W - 1, H - 1), (50, 10)):
            with self.subTest(pointer=(px, py)):
                win.warp_pointer(px, py)
                self.d.sync()
                for (x, y, w, h) in ((0, 0, W, H), (px - 3, py - 3, 8, 8), (max(0, px - 20), py, 20, 1)):
                    x, y = max(0, x), max(0, y)
                    w, h = min(w, W - x), min(h, H - y)
                    if w <= 0 or h <= 0:
                        continue
                    got = self.image(win, x, y, w, h)
                    want = [[pattern(x + c, y + r) for c in range(w)] for r in range(h)]
                    self.assertEqual(got, want)
        win.destroy()
        self.d.sync()

    def test_drawing_under_the_cursor_reads_back_exactly(self):
        X = self.X
        win, gc = self.make_window(400, 150)
        win.warp_pointer(40, 40)
        self.d.sync()
        gc.change(foreground=0x5A)
        # Fill, line, text and copy, each over the cursor.
        win.fill_rectangle(gc, 30, 30, 20, 20)
        win.line(gc, 0, 45, W - 1, 45)
        win.copy_area(gc, win, 0, 0, 10, 10, 38, 38)
        self.d.sync()
        model = [[pattern(x, y) for x in range(W)] for y in range(H)]
        for y in range(30, 50):
            for x in range(30, 50):
                model[y][x] = 0x5A
        for x in range(W):
            model[45][x] = 0x5A
        src = [row[0:10] for row in model[0:10]]
        for r in range(10):
            for c in range(10):
                model[38 + r][38 + c] = src[r][c]
        # Several warps with drawing between them: no cursor remains.
        for px, py in ((42, 41), (45, 44), (10, 60), (40, 40)):
            win.warp_pointer(px, py)
            self.d.sync()
        self.assertEqual(self.image(win, 0, 0, W, H), model)
        win.destroy()
        self.d.sync()

    def test_warp_gives_one_motion_and_history(self):
        X = self.X
        win, gc = self.make_window(600, 300)
        win.warp_pointer(5, 5)
        self.d.sync()
        while self.d.pending_events():
            self.d.next_event()
        win.warp_pointer(20, 25)
        self.d.sync()
        motions = []
        while self.d.pending_events():
            e = self.d.next_event()
            if e.type == X.MotionNotify:
                motions.append(e)
        self.assertEqual(len(motions), 1)
        self.assertEqual((motions[0].event_x, motions[0].event_y), (20, 25))
        # The history answers up to the server's current time, exclusive:
        # a later warp moves that time past the one looked for.
        time.sleep(0.05)
        win.warp_pointer(30, 35)
        # A property change brings the server's current time up to date.
        win.change_property(self.d.intern_atom("QZ_SWCURSOR"), 31, 8,
                            b"now")
        self.d.sync()
        events = win.get_motion_events((motions[0].time - 10000) & 0xFFFFFFFF, X.CurrentTime)
        self.assertIn((20, 25), [(e.x, e.y) for e in events], "the warps are in the motion history")
        win.destroy()
        self.d.sync()


if __name__ == "__main__":
    unittest.main()
