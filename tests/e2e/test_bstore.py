"""Backing store as clients see it. A window with backing store Always or
WhenMapped is drawn, covered by a sibling (or by a save-under window) and
uncovered; the window must never show stale pixels: every pixel the server
does not report in an Expose equals the client's drawing, also for drawing
done while the window was covered. Restored parts get no Expose; resizes
with Forget expose the obscured part while NorthWest keeps it; a copy from
a partly obscured window reports GraphicsExpose only for what is neither
visible nor saved; asking for Always on a partly obscured window exposes
the obscured part so the client fills it."""

import math
import random
import unittest

from qzharness import ServerWithKeeper

W, H = 64, 48


class BackingStore(ServerWithKeeper):

    server_name = "bstore"
    keeper_attribute = "d"

    @classmethod
    def keeper_opened(cls):
        from Xlib import X
        cls.X = X
        cls.screen = cls.d.screen()
        cls.root = cls.screen.root
        if cls.root.id == 0:
            raise unittest.SkipTest("needs [events] and [input]: no root window is served yet")
        cls.rng = random.Random(4142)
        cls.plain = cls.root.create_gc(graphics_exposures=False)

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
        self.assertEqual(exposed, set(), "the kept contents come back without Expose")

    def test_restored_part_gets_no_expose(self):
        win = self.window(self.X.Always)
        win.map()
        self.events(win)
        want = self.picture()
        self.draw(win, want)
        want, exposed = self.cover_and_uncover(win, want)
        self.assertNotStale(win, want, exposed, "restored")
        self.assertEqual(exposed, set(), "the restored part gets no Expose")

    def test_drawing_while_covered_is_kept(self):
        win = self.window(self.X.Always)
        win.map()
        self.events(win)
        self.draw(win, self.picture())
        want, exposed = self.cover_and_uncover(win, None, draw_while_covered=self.picture())
        self.assertNotStale(win, want, exposed, "drawn while covered")
        self.assertEqual(exposed, set(), "the drawing reached the saved part: nothing to expose")

    # The cover used below lies over the window's part (20, 16)-(64, 48).
    OBSCURED = {(x, y) for y in range(16, H) for x in range(20, W)}

    def covered(self, win):
        X = self.X
        cover = self.root.create_window(40, 36, 60, 40, 0, self.screen.root_depth, X.InputOutput,
                                        X.CopyFromParent, background_pixel=250)
        cover.map()
        self.d.sync()
        self.events(win)
        return cover

    def test_resize_forgets_or_keeps_the_obscured_part(self):
        X = self.X
        for name, gravity in (("Forget", X.ForgetGravity), ("NorthWest", X.NorthWestGravity)):
            with self.subTest(name):
                win = self.window(X.Always, bit_gravity=gravity)
                win.map()
                self.events(win)
                want = self.picture()
                self.draw(win, want)
                cover = self.covered(win)
                win.configure(width=W + 6, height=H + 2)
                exposed = self.events(win)
                cover.destroy()
                exposed |= self.events(win)
                if gravity == X.ForgetGravity:
                    self.assertTrue(self.OBSCURED <= exposed, "forgotten contents are exposed")
                else:
                    self.assertEqual(self.OBSCURED & exposed, set(), "kept contents are not exposed")
                    self.assertNotStale(win, want, exposed, name)
                win.configure(width=W, height=H)
                self.events(win)

    def test_copy_reports_only_what_is_neither_visible_nor_saved(self):
        X = self.X
        win = self.window(X.Always)
        win.map()
        self.events(win)
        want = self.picture()
        self.draw(win, want)
        cover = self.covered(win)
        self.addCleanup(cover.destroy)
        gc = win.create_gc(graphics_exposures=True)
        # The source runs 16 columns past the window's right edge; its part
        # under the cover is saved.
        win.copy_area(gc, win, 40, 10, 40, 30, 0, 0)
        self.d.sync()
        reported = set()
        while self.d.pending_events():
            e = self.d.next_event()
            if e.type == X.GraphicsExpose:
                reported.update((x, y) for y in range(e.y, e.y + e.height)
                                for x in range(e.x, e.x + e.width))
        self.assertEqual(reported, {(x, y) for y in range(30) for x in range(24, 40)})
        got = self.read(win)
        visible = [(x, y) for y in range(30) for x in range(24) if (x, y) not in self.OBSCURED]
        bad = [(x, y) for x, y in visible if got[y * W + x] != want[(y + 10) * W + x + 40]]
        self.assertEqual(bad[:5], [], "copied pixels")

    def test_asking_for_always_exposes_the_obscured_part(self):
        win = self.window(self.X.NotUseful)
        win.map()
        self.events(win)
        cover = self.covered(win)
        self.addCleanup(cover.destroy)
        win.change_attributes(backing_store=self.X.Always)
        self.assertEqual(self.events(win), self.OBSCURED)

    def test_random_sequences_never_show_stale_pixels(self):
        """Random draws, covers, uncovers, unmaps, maps and resizes under every
        bit gravity: the client repaints what each Expose names from its own
        model, and then every pixel of the window that no cover hides equals
        the model."""
        X = self.X
        gravities = [X.ForgetGravity, X.NorthWestGravity, X.NorthGravity, X.NorthEastGravity, X.WestGravity,
                     X.CenterGravity, X.EastGravity, X.SouthWestGravity, X.SouthGravity, X.SouthEastGravity]
        for backing, seed in ((X.Always, 1), (X.WhenMapped, 2), (X.Always, 3)):
            with self.subTest(backing=backing, seed=seed):
                rng = random.Random(seed)
                ox, oy = 30, 30
                w, h = 48, 36
                win = self.window(backing, x=ox, y=oy, w=w, h=h)
                model = [[7] * w for _ in range(h)]
                covers = []
                mapped = False

                def repaint(rects):
                    for (x, y, rw, rh) in rects:
                        x2, y2 = min(x + rw, w), min(y + rh, h)
                        if x >= x2 or y >= y2:
                            continue
                        pad = -(x2 - x) % 4    # image rows are padded to 32 bits
                        data = b"".join(bytes(model[r][x:x2]) + bytes(pad) for r in range(y, y2))
                        win.put_image(self.plain, x, y, x2 - x, y2 - y, X.ZPixmap, 8, 0, data)

                def settle():
                    self.d.sync()
                    rects = []
                    while self.d.pending_events():
                        e = self.d.next_event()
                        if e.type == X.Expose and e.window.id == win.id:
                            rects.append((e.x, e.y, e.width, e.height))
                    repaint(rects)
                    self.d.sync()

                trace = []
                for step in range(40):
                    op = rng.choice(["draw", "draw", "cover", "uncover", "unmap", "resize"])
                    trace.append(op)
                    if op == "draw" and (mapped or backing == X.Always):
                        x, y = rng.randrange(w), rng.randrange(h)
                        rw, rh = rng.randrange(1, w - x + 1), rng.randrange(1, h - y + 1)
                        v = rng.randrange(16, 240)
                        gc = win.create_gc(foreground=v, graphics_exposures=False)
                        win.fill_rectangle(gc, x, y, rw, rh)
                        gc.free()
                        for r in range(y, y + rh):
                            for c in range(x, x + rw):
                                model[r][c] = v
                    elif op == "cover" and len(covers) < 3:
                        cx, cy = rng.randrange(ox - 10, ox + w), rng.randrange(oy - 10, oy + h)
                        cw, ch = rng.randrange(4, 40), rng.randrange(4, 30)
                        cover = self.root.create_window(cx, cy, cw, ch, 0, self.screen.root_depth,
                                                        X.InputOutput, X.CopyFromParent,
                                                        background_pixel=250)
                        cover.map()
                        covers.append((cover, cx, cy, cw, ch))
                    elif op == "uncover" and covers:
                        cover = covers.pop(rng.randrange(len(covers)))
                        cover[0].destroy()
                    elif op == "unmap":
                        if mapped:
                            win.unmap()
                        else:
                            win.map()
                        mapped = not mapped
                    elif op == "resize":
                        nw, nh = rng.randrange(24, 64), rng.randrange(18, 48)
                        g = rng.choice(gravities)
                        win.change_attributes(bit_gravity=g)
                        fx = {X.NorthWestGravity: 0, X.WestGravity: 0, X.SouthWestGravity: 0,
                              X.NorthGravity: 1, X.CenterGravity: 1, X.SouthGravity: 1}.get(g, 2)
                        fy = {X.NorthWestGravity: 0, X.NorthGravity: 0, X.NorthEastGravity: 0,
                              X.WestGravity: 1, X.CenterGravity: 1, X.EastGravity: 1}.get(g, 2)
                        dx = (nw - w) if fx == 2 else math.trunc((nw - w) / 2) if fx == 1 else 0
                        dy = (nh - h) if fy == 2 else math.trunc((nh - h) / 2) if fy == 1 else 0
                        fresh = rng.randrange(16, 240)   # never the background: a missed exposure shows
                        model = [[(model[r - dy][c - dx] if 0 <= r - dy < h and 0 <= c - dx < w
                                   and g != X.ForgetGravity else fresh)
                                  for c in range(nw)] for r in range(nh)]
                        w, h = nw, nh
                        win.configure(width=w, height=h)
                        trace[-1] += " %dx%d gravity %d" % (w, h, g)
                    elif op in ("draw", "cover", "uncover"):
                        trace[-1] += " (nothing)"
                    if op == "unmap":
                        trace[-1] = "map" if mapped else "unmap"
                    settle()
                    if not mapped:
                        continue
                    got = self.d.create_resource_object("window", win.id).get_image(
                        0, 0, w, h, X.ZPixmap, 0xFFFFFFFF).data
                    hidden = lambda c, r: any(cx <= ox + c < cx + cw and cy <= oy + r < cy + ch
                                              for (_, cx, cy, cw, ch) in covers)
                    stride = (w + 3) & ~3
                    bad = [(c, r) for r in range(h) for c in range(w)
                           if not hidden(c, r) and got[r * stride + c] != model[r][c]]
                    self.assertEqual([(c, r, got[r * stride + c], model[r][c]) for c, r in bad[:5]], [],
                                     "step %d: stale pixels after %s" % (step, ", ".join(trace)))
                for cover in covers:
                    cover[0].destroy()
                win.destroy()
                self.d.sync()
                self.events(win)


if __name__ == "__main__":
    unittest.main()
