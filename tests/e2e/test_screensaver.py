"""The screen saver from the outside: SetScreenSaver, GetScreenSaver and
ForceScreenSaver with their errors in both byte orders, what activation
shows through GetImage of the root (nothing changes while the device
blanks; the root weave with a logo over every window when the saver window
covers the screen), the Expose that its end brings, injected input turning
it off, a saver window destroyed
by a client, the end of a generation with the saver on, and x11perf, which
forces the saver off before it measures.

The logo's place and size are random, so only their bounds are checked.
"""

import os
import shutil
import subprocess
import unittest

import rawx
from qzharness import Server, ServerWithKeeper

BAD_VALUE, BAD_LENGTH = 2, 16
SET_SAVER, GET_SAVER, FORCE_SAVER = 107, 108, 115
DESTROY_SUBWINDOWS = 5
ACTIVATE, RESET = 1, 0
EXPOSE = 12
ORDERS = ("l", "B")
WIDTH, HEIGHT = 1280, 1024


def connect(server, order="l"):
    c = rawx.Connection.unix(server.number, order)
    setup = c.handshake()
    if setup.status != 1:
        raise AssertionError("setup refused: %r" % setup.reason)
    return c


def set_saver(c, timeout, interval, blanking, exposures):
    return c.request(SET_SAVER, c.pack("hhBBxx", timeout, interval, blanking, exposures))


def get_saver(c):
    """(timeout, interval, prefer blanking, allow exposures)."""
    p = c.reply(c.request(GET_SAVER))
    assert p.kind == "reply", p
    return p.unpack("HHBB", 8)


def errors_of(c):
    return [p for p in c.sync() if p.kind == "error"]


def root_image(c, x=0, y=0, w=WIDTH, h=HEIGHT):
    root = c.setup.roots[0].root
    p = c.reply(c.request(rawx.OP["GetImage"], c.pack("IhhHHI", root, x, y, w, h, 0xFFFFFFFF), detail=2),
                timeout=30.0)
    assert p.kind == "reply", p
    return p.raw[32:32 + w * h]


def children_of_root(c):
    p = c.reply(c.request(rawx.OP["QueryTree"], c.pack("I", c.setup.roots[0].root)))
    assert p.kind == "reply", p
    count = p.unpack("H", 16)[0]
    return list(p.unpack("%dI" % count, 32))


def weave(c):
    """The root's 4x4 tile over the screen, from the test's own model: one
    white pixel per row, at x mod 4 = 3, 1, 2, 0 on rows 0 to 3 (mod 4)."""
    screen = c.setup.roots[0]
    white, black = screen.white_pixel, screen.black_pixel
    rows = []
    for y in range(4):
        row = bytes(white if x % 4 == (3, 1, 2, 0)[y] else black for x in range(4))
        rows.append(row * (WIDTH // 4))
    return b"".join(rows[y % 4] for y in range(HEIGHT))


def differing_box(image, model):
    """The bounding box (x1, y1, x2, y2; exclusive) of the pixels that
    differ, or None."""
    x1 = y1 = None
    x2 = y2 = -1
    for y in range(HEIGHT):
        a = image[y * WIDTH:(y + 1) * WIDTH]
        b = model[y * WIDTH:(y + 1) * WIDTH]
        if a == b:
            continue
        first = next(i for i in range(WIDTH) if a[i] != b[i])
        last = next(i for i in range(WIDTH - 1, -1, -1) if a[i] != b[i])
        x1 = first if x1 is None else min(x1, first)
        x2 = max(x2, last + 1)
        y1 = y if y1 is None else y1
        y2 = y + 1
    return None if x1 is None else (x1, y1, x2, y2)


class ScreenSaver(ServerWithKeeper):

    server_name = "saver"
    keeper_attribute = "holder"
    server_end = "close"

    @classmethod
    def open_keeper(cls):
        return connect(cls.server)

    def setUp(self):
        self.c = connect(self.server)

    def tearDown(self):
        try:
            self.c.request(FORCE_SAVER, detail=RESET)
            set_saver(self.c, -1, -1, 2, 2)
            self.c.sync()
            self.c.close()
        except (OSError, rawx.ConnectionClosed):
            pass
        self.assertTrue(self.server.alive(), self.server.describe())

    def window(self, c, x, y, w, h, pixel, event_mask=0):
        wid = c.setup.resource_id_base | getattr(self, "_next_id", 1)
        self._next_id = getattr(self, "_next_id", 1) + 1
        screen = c.setup.roots[0]
        c.request(rawx.OP["CreateWindow"],
                  c.pack("IIhhHHHHIIII", wid, screen.root, x, y, w, h, 0, 1, 0, 0x802, pixel, event_mask))
        c.request(rawx.OP["MapWindow"], c.pack("I", wid))
        self.assertEqual(errors_of(c), [])
        return wid

    # ---- the requests -----------------------------------------------------------

    def test_request_checks(self):
        # (name, request bytes builder, expected error code, error value)
        cases = [
            ("timeout -2", lambda c: set_saver(c, -2, 5, 0, 0), BAD_VALUE, 0xFFFFFFFE),
            ("interval -5", lambda c: set_saver(c, 5, -5, 0, 0), BAD_VALUE, 0xFFFFFFFB),
            ("prefer-blanking 3 before a bad timeout", lambda c: set_saver(c, -2, -2, 3, 0), BAD_VALUE, 3),
            ("allow-exposures 3 before a bad timeout", lambda c: set_saver(c, -2, 0, 0, 3), BAD_VALUE, 3),
            ("prefer-blanking checked before allow-exposures", lambda c: set_saver(c, 0, 0, 7, 9), BAD_VALUE, 7),
            ("SetScreenSaver of 2 units",
             lambda c: c.request(SET_SAVER, c.pack("hh", 5, 5)), BAD_LENGTH, None),
            ("GetScreenSaver of 2 units", lambda c: c.request(GET_SAVER, b"\0" * 4), BAD_LENGTH, None),
            ("ForceScreenSaver mode 2", lambda c: c.request(FORCE_SAVER, detail=2), BAD_VALUE, 2),
            ("ForceScreenSaver of 2 units", lambda c: c.request(FORCE_SAVER, b"\0" * 4), BAD_LENGTH, None),
        ]
        for order in ORDERS:
            c = connect(self.server, order)
            try:
                before = get_saver(c)
                for name, send, code, value in cases:
                    with self.subTest(order=order, case=name):
                        seq = send(c)
                        errs = errors_of(c)
                        self.assertEqual(len(errs), 1, errs)
                        self.assertEqual(errs[0].error_code, code)
                        self.assertEqual(errs[0].sequence, seq)
                        if value is not None:
                            self.assertEqual(errs[0].bad_value, value)
                        self.assertEqual(get_saver(c), before, "a refused request changes nothing")

                # (timeout, interval, blanking, exposures) sent -> answered
                round_trips = [
                    ((5, -1, 0, 0), (5, 600, 0, 0)),
                    ((-1, 7, 1, 1), (600, 7, 1, 1)),
                    ((0, 0, 2, 2), (0, 0, 1, 1)),
                    ((32767, 1, 0, 2), (32767, 1, 0, 1)),
                    ((-1, -1, 2, 2), (600, 600, 1, 1)),
                ]
                for sent, answered in round_trips:
                    with self.subTest(order=order, set=sent):
                        set_saver(c, *sent)
                        self.assertEqual(errors_of(c), [])
                        self.assertEqual(get_saver(c), answered)
            finally:
                c.close()

    # ---- what activation shows ---------------------------------------------------

    def test_blanking_leaves_screen_and_tree_alone(self):
        c = self.c
        self.window(c, 200, 200, 300, 100, c.setup.roots[0].white_pixel)
        tree, image = children_of_root(c), root_image(c)
        c.request(FORCE_SAVER, detail=ACTIVATE)
        self.assertEqual(errors_of(c), [])
        self.assertEqual(children_of_root(c), tree)
        self.assertEqual(root_image(c), image, "the device blanks nothing")
        c.request(FORCE_SAVER, detail=RESET)
        self.assertEqual(errors_of(c), [])
        self.assertEqual(root_image(c), image)

    def test_saver_window_covers_windows_with_weave_and_logo(self):
        c = self.c
        screen = c.setup.roots[0]
        wid = self.window(c, 200, 200, 300, 100, screen.white_pixel, event_mask=0x8000)  # Exposure
        model = weave(c)
        tree = children_of_root(c)
        set_saver(c, -1, -1, 0, 1)
        for activation in range(2):
            with self.subTest(activation=activation):
                c.request(FORCE_SAVER, detail=ACTIVATE)
                self.assertEqual(errors_of(c), [])
                self.assertEqual(children_of_root(c), tree, "the saver window is hidden from QueryTree")
                image = root_image(c)
                box = differing_box(image, model)
                self.assertIsNotNone(box, "a logo is drawn")
                x1, y1, x2, y2 = box
                self.assertTrue(0 <= x1 < x2 <= WIDTH and 0 <= y1 < y2 <= HEIGHT, box)
                self.assertLessEqual(x2 - x1, 1022, box)
                self.assertLessEqual(y2 - y1, 1022, box)
                window_area = [image[y * WIDTH + 200:y * WIDTH + 500] for y in range(200, 300)]
                if not (x1 < 500 and 200 < x2 and y1 < 300 and 200 < y2):
                    self.assertEqual(window_area, [model[y * WIDTH + 200:y * WIDTH + 500]
                                                   for y in range(200, 300)], "the window is covered")
                c.pending = []
                c.request(FORCE_SAVER, detail=RESET)
                packets = c.sync() + c.pending
                exposes = [p for p in packets if p.kind == "event" and p.code == EXPOSE]
                self.assertTrue(exposes, "the window below is exposed")
                self.assertTrue(all(p.unpack("I", 4)[0] == wid for p in exposes))
                image = root_image(c)
                for y in (200, 250, 299):
                    self.assertEqual(image[y * WIDTH + 200:y * WIDTH + 500], bytes([screen.white_pixel]) * 300)
                self.assertEqual(image[:200 * WIDTH], model[:200 * WIDTH], "the root shows its weave again")

    def test_injected_input_turns_saver_off(self):
        c = self.c
        present, major, _, _ = c.query_extension("XTEST")
        if not present:
            self.skipTest("XTEST is not registered")
        set_saver(c, -1, -1, 0, 1)
        model = weave(c)
        c.request(FORCE_SAVER, detail=ACTIVATE)
        self.assertIsNotNone(differing_box(root_image(c), model))
        motion = (bytes([6, 0]) + c.pack("HII", 0, 0, 0) + b"\0" * 8 + c.pack("hh", 10, 10) + b"\0" * 8)
        c.request(major, motion, detail=2)   # FakeInput
        self.assertEqual(errors_of(c), [])
        self.assertIsNone(differing_box(root_image(c), model), "the saver window is gone")

    def test_destroyed_saver_window(self):
        c = self.c
        root = c.setup.roots[0].root
        # The saver window's id is reserved just before the root's.
        cases = [("DestroyWindow of its id", rawx.OP["DestroyWindow"], root - 1),
                 ("DestroySubwindows of the root", DESTROY_SUBWINDOWS, root)]
        set_saver(c, -1, -1, 0, 1)
        model = weave(c)
        for name, opcode, target in cases:
            with self.subTest(case=name):
                c.request(FORCE_SAVER, detail=ACTIVATE)
                self.assertNotEqual(root_image(c), model)
                c.request(opcode, c.pack("I", target))
                self.assertEqual(errors_of(c), [])
                self.assertIsNone(differing_box(root_image(c), model), "the root shows through")
                c.request(FORCE_SAVER, detail=ACTIVATE)   # still on: nothing happens
                c.request(FORCE_SAVER, detail=RESET)
                self.assertEqual(errors_of(c), [])
                c.request(FORCE_SAVER, detail=ACTIVATE)   # a new saver window
                self.assertEqual(errors_of(c), [])
                self.assertIsNotNone(differing_box(root_image(c), model))
                c.request(FORCE_SAVER, detail=RESET)
                self.assertEqual(errors_of(c), [])
                self.assertTrue(self.server.alive(), self.server.describe())


class GenerationEnd(unittest.TestCase):
    """The last client leaves with the saver window up: the reset turns the
    saver off and the next generation starts with the built-in settings."""

    def test_reset_turns_saver_off(self):
        server = Server(name="saver-reset").start()
        try:
            c = connect(server)
            set_saver(c, 30, 40, 0, 1)
            c.request(FORCE_SAVER, detail=ACTIVATE)
            self.assertEqual(errors_of(c), [])
            c.close()
            fresh = None
            for _ in range(100):
                try:
                    fresh = connect(server)
                    if get_saver(fresh) == (600, 600, 1, 1):
                        break
                except (OSError, rawx.ConnectionClosed, rawx.ProtocolError):
                    pass
                if fresh:
                    fresh.close()
                    fresh = None
            self.assertIsNotNone(fresh, server.describe())
            model = weave(fresh)
            self.assertEqual(children_of_root(fresh), [])
            self.assertEqual(root_image(fresh), model, "no saver window in the new generation")
            # The new generation's saver starts off: activation shows a window.
            set_saver(fresh, -1, -1, 0, 1)
            fresh.request(FORCE_SAVER, detail=ACTIVATE)
            self.assertEqual(errors_of(fresh), [])
            self.assertIsNotNone(differing_box(root_image(fresh), model))
            fresh.close()
            self.assertTrue(server.alive(), server.describe())
        finally:
            server.close()


@unittest.skipUnless(shutil.which("x11perf"), "x11perf is not installed")
class X11perf(unittest.TestCase):

    def test_x11perf_gets_past_force_screen_saver(self):
        server = Server(name="saver-x11perf").start()
        try:
            env = dict(os.environ, DISPLAY=":%d" % server.number)
            # x11perf takes whole seconds only.
            run = subprocess.run(["x11perf", "-repeat", "1", "-time", "1", "-rect1"], env=env,
                                 capture_output=True, text=True, timeout=120)
            self.assertEqual(run.returncode, 0, run.stdout + run.stderr + server.describe())
            self.assertRegex(run.stdout, r"reps @.*1x1 rectangle", run.stdout + run.stderr)
            self.assertTrue(server.alive(), server.describe())
        finally:
            server.close()


if __name__ == "__main__":
    unittest.main()
