"""XTEST: injected input reaches a logger window, pointer moves clamp to the
screen, delayed events hold their client back, and the requests' errors.

A python-xlib logger window covers the screen, holds the focus and selects
key, button and motion events; xdotool and python-xlib's fake_input drive
it. The error table runs over raw-protocol clients of both byte orders.
"""

import shutil
import subprocess
import time
import unittest

import qzharness
import rawx
from qzharness import ServerWithKeeper

BAD_REQUEST, BAD_VALUE, BAD_WINDOW, BAD_CURSOR, BAD_LENGTH = 1, 2, 3, 6, 16
KEY_PRESS, KEY_RELEASE, BUTTON_PRESS, BUTTON_RELEASE, MOTION = 2, 3, 4, 5, 6
ORDERS = ("l", "B")
WIDTH, HEIGHT = 1280, 1024


def connect(server, order="l"):
    c = rawx.Connection.unix(server.number, order)
    setup = c.handshake()
    if setup.status != 1:
        raise AssertionError("setup refused: %r" % setup.reason)
    return c


def fake_event(c, code, detail=0, delay=0, root=0, x=0, y=0):
    """The 32-byte event of a FakeInput request, in c's byte order."""
    return (bytes([code, detail]) + c.pack("HII", 0, delay, root) + b"\0" * 8 +
            c.pack("hh", x, y) + b"\0" * 8)


def xlib_display(server):
    from Xlib import display
    return display.Display(":%d" % server.number)


class Logger:
    """A screen-sized window with the focus that records its input events."""

    def __init__(self, server):
        from Xlib import X
        self.d = xlib_display(server)
        screen = self.d.screen()
        mask = (X.KeyPressMask | X.KeyReleaseMask | X.ButtonPressMask | X.ButtonReleaseMask |
                X.PointerMotionMask)
        self.window = screen.root.create_window(0, 0, WIDTH, HEIGHT, 0, screen.root_depth,
                                                event_mask=mask)
        self.window.map()
        self.d.sync()
        self.window.set_input_focus(X.RevertToParent, X.CurrentTime)
        self.d.sync()

    def events(self, quiet=0.5, limit=10.0):
        """Events until none came for `quiet` seconds."""
        got, last = [], time.monotonic()
        end = last + limit
        while time.monotonic() < end and time.monotonic() - last < quiet:
            while self.d.pending_events():
                e = self.d.next_event()
                if e.type in (KEY_PRESS, KEY_RELEASE, BUTTON_PRESS, BUTTON_RELEASE, MOTION):
                    got.append(e)
                last = time.monotonic()
            time.sleep(0.02)
        return got

    def close(self):
        self.d.close()


class XTest(ServerWithKeeper):

    server_name = "xtest"
    keeper_attribute = "holder"
    server_end = "close"

    @classmethod
    def open_keeper(cls):
        return connect(cls.server)

    @classmethod
    def keeper_opened(cls):
        present, cls.major, _, _ = cls.holder.query_extension("XTEST")
        if not present:
            raise unittest.SkipTest("XTEST is not registered")

    def check_alive(self):
        self.assertTrue(self.server.alive(), self.server.describe())

    def keycode_of(self, d, keysym_name):
        from Xlib import XK
        codes = list(d.keysym_to_keycodes(XK.string_to_keysym(keysym_name)))
        self.assertTrue(codes, keysym_name)
        return min(codes, key=lambda pair: (pair[1], pair[0]))

    # ---- a script of input against the logger ---------------------------------------

    def run_script(self, drive):
        """Runs drive(display number) against the logger and checks what
        the logger saw: keys A, 1 and Escape (with Shift around a keysym
        that is its key's second), buttons 1-3 clicked, motion to (100, 200)
        and then by (+30, -20)."""
        logger = Logger(self.server)
        try:
            d = logger.d
            shift = [k for k in d.get_modifier_mapping()[0] if k]
            logger.events(quiet=0.3)
            drive(self.server.number)
            got = [(e.type, e.detail, e.root_x, e.root_y) for e in logger.events()]
            keys = [(t, k) for t, k, _, _ in got if t in (KEY_PRESS, KEY_RELEASE)]
            expect_keys = []
            for name in ("A", "1", "Escape"):
                code, index = self.keycode_of(d, name)
                if index == 1:
                    expect_keys.append(("shift", KEY_PRESS))
                expect_keys += [(KEY_PRESS, code), (KEY_RELEASE, code)]
                if index == 1:
                    expect_keys.append(("shift", KEY_RELEASE))
            self.assertEqual(len(keys), len(expect_keys), keys)
            for (t, k), want in zip(keys, expect_keys):
                if want[0] == "shift":
                    self.assertEqual(t, want[1])
                    self.assertIn(k, shift)
                else:
                    self.assertEqual((t, k), want)
            buttons = [(t, b) for t, b, _, _ in got if t in (BUTTON_PRESS, BUTTON_RELEASE)]
            self.assertEqual(buttons, [(t, b) for b in (1, 2, 3) for t in (BUTTON_PRESS, BUTTON_RELEASE)])
            motions = [(x, y) for t, _, x, y in got if t == MOTION]
            self.assertIn((100, 200), motions)
            self.assertEqual(motions[-1], (130, 180))
        finally:
            logger.close()
        self.check_alive()

    @unittest.skipUnless(shutil.which("xdotool"), "xdotool is not installed")
    def test_xdotool_script_reaches_the_logger(self):
        # xdotool's library reads the keymap through XKEYBOARD only and
        # crashes on a server without it.
        if b"XKEYBOARD" not in self.holder.list_extensions():
            self.skipTest("xdotool needs the XKEYBOARD extension, which this server does not offer")

        def drive(number):
            env = {"DISPLAY": ":%d" % number, "PATH": "/usr/bin:/bin"}
            subprocess.run(["xdotool", "mousemove", "100", "200", "sleep", "0.1",
                            "key", "A", "key", "1", "key", "Escape",
                            "click", "1", "click", "2", "click", "3",
                            "mousemove_relative", "--", "30", "-20"],
                           check=True, env=env, timeout=60, capture_output=True)
        self.run_script(drive)

    def test_xlib_script_reaches_the_logger(self):
        """The xdotool script, sent through python-xlib's fake_input the way
        xdotool sends it."""
        from Xlib import X, XK
        from Xlib.ext import xtest

        def drive(number):
            d = xlib_display(self.server)
            try:
                shift = [k for k in d.get_modifier_mapping()[0] if k][0]
                xtest.fake_input(d, X.MotionNotify, x=100, y=200)
                for name in ("A", "1", "Escape"):
                    code, index = self.keycode_of(d, name)
                    if index == 1:
                        xtest.fake_input(d, X.KeyPress, detail=shift)
                    xtest.fake_input(d, X.KeyPress, detail=code)
                    xtest.fake_input(d, X.KeyRelease, detail=code)
                    if index == 1:
                        xtest.fake_input(d, X.KeyRelease, detail=shift)
                for button in (1, 2, 3):
                    xtest.fake_input(d, X.ButtonPress, detail=button)
                    xtest.fake_input(d, X.ButtonRelease, detail=button)
                xtest.fake_input(d, X.MotionNotify, detail=1, x=30, y=-20)
                d.sync()
            finally:
                d.close()
        self.run_script(drive)

    # ---- python-xlib fake_input: positions ----------------------------------------

    def test_motion_is_clamped_to_the_screen(self):
        from Xlib import X
        from Xlib.ext import xtest
        d = xlib_display(self.server)
        try:
            root = d.screen().root
            cases = [
                # (name, start, relative, (x, y), expected end)
                ("absolute beyond both edges", None, False, (-5, 2000), (0, 1023)),
                ("relative past right and top", (1275, 5), True, (10, -10), (1279, 0)),
                ("relative sum beyond 16 bits", (1275, 5), True, (32767, 0), (1279, 5)),
                ("relative far negative", (3, 1000), True, (-32768, 32767), (0, 1023)),
                ("absolute inside", None, False, (640, 512), (640, 512)),
            ]
            for name, start, relative, (x, y), end in cases:
                with self.subTest(name):
                    if start:
                        xtest.fake_input(d, X.MotionNotify, x=start[0], y=start[1])
                    xtest.fake_input(d, X.MotionNotify, detail=1 if relative else 0, x=x, y=y)
                    p = root.query_pointer()
                    self.assertEqual((p.root_x, p.root_y), end)
        finally:
            d.close()
        self.check_alive()

    # ---- delays ---------------------------------------------------------------------

    def test_delayed_key_holds_its_client_back_and_goes_first(self):
        from Xlib import X
        from Xlib.ext import xtest
        logger = Logger(self.server)
        d = xlib_display(self.server)
        try:
            code, _ = self.keycode_of(d, "B")
            logger.events(quiet=0.2)
            start = time.monotonic()
            xtest.fake_input(d, X.KeyPress, detail=code, time=500)
            # The client's next request waits for the delayed one.
            xtest.fake_input(d, X.KeyRelease, detail=code)
            d.screen().root.query_pointer()
            waited = time.monotonic() - start
            self.assertGreaterEqual(waited, 0.45)
            self.assertLess(waited, 3.0)
            got = [(e.type, e.detail, e.time) for e in logger.events(quiet=0.3)]
            self.assertEqual([g[:2] for g in got], [(KEY_PRESS, code), (KEY_RELEASE, code)])
            # Stamped when it took effect, not when it was sent.
            self.assertGreaterEqual(got[1][2], got[0][2])
            self.assertLess((got[1][2] - got[0][2]) & 0xFFFFFFFF, 200)
        finally:
            d.close()
            logger.close()
        self.check_alive()

    def test_two_sleepers_wake_in_request_order(self):
        from Xlib import X
        from Xlib.ext import xtest
        logger = Logger(self.server)
        first, second = xlib_display(self.server), xlib_display(self.server)
        try:
            codes = [self.keycode_of(first, k)[0] for k in ("C", "D")]
            logger.events(quiet=0.2)
            # The same delay, the second asked for 100 ms later: its revive
            # time is never the earlier one, however late a loaded server
            # reads either request. (Aiming both at one revive time races
            # the server's reading; the pause keeps the two requests from
            # being read in one pass, where descriptor order would decide.)
            xtest.fake_input(first, X.KeyPress, detail=codes[0], time=300)
            first.flush()
            time.sleep(0.1)
            xtest.fake_input(second, X.KeyPress, detail=codes[1], time=300)
            second.flush()
            for conn, code in ((first, codes[0]), (second, codes[1])):
                xtest.fake_input(conn, X.KeyRelease, detail=code)
                conn.sync()
            got = [(e.type, e.detail) for e in logger.events(quiet=0.3)]
            presses = [k for t, k in got if t == KEY_PRESS]
            self.assertEqual(presses, codes)
        finally:
            first.close()
            second.close()
            logger.close()
        self.check_alive()

    def test_client_closed_while_asleep_leaves_nothing_behind(self):
        logger = Logger(self.server)
        try:
            code, _ = self.keycode_of(logger.d, "E")
            logger.events(quiet=0.2)
            with connect(self.server) as c:
                c.request(self.major, fake_event(c, KEY_PRESS, code, delay=400), detail=2)
                time.sleep(0.1)
            time.sleep(0.8)
            self.assertEqual(logger.events(quiet=0.3), [])
            keymap = logger.d.query_keymap()
            self.assertFalse(keymap[code // 8] & (1 << (code % 8)), "the key was left down")
        finally:
            logger.close()
        self.check_alive()

    # ---- raw protocol: error table ------------------------------------------------------

    def test_fake_input_error_table(self):
        for order in ORDERS:
            with self.subTest(order=order), connect(self.server, order) as c:
                root = c.setup.roots[0].root
                min_key, max_key = c.setup.min_keycode, c.setup.max_keycode
                child = c.setup.resource_id_base + 1
                c.request(rawx.OP["CreateWindow"],
                          c.pack("IIhhHHHHII", child, root, 0, 0, 10, 10, 0, 1, 0, 0), detail=0)
                self.assertEqual(c.sync(), [])
                ev = lambda *a, **k: fake_event(c, *a, **k)
                cases = [
                    # (name, body, error code or None, error value)
                    ("two events", ev(KEY_PRESS, min_key) * 2, BAD_LENGTH, None),
                    ("no event", b"", BAD_LENGTH, None),
                    ("half an event", ev(KEY_PRESS, min_key)[:16], BAD_LENGTH, None),
                    ("EnterNotify", ev(7), BAD_VALUE, 7),
                    ("code 0x87", ev(0x87), BAD_VALUE, 0x87),
                    ("keycode below minimum", ev(KEY_PRESS, min_key - 1), BAD_VALUE, min_key - 1),
                    ("keycode above maximum", ev(KEY_PRESS, max_key + 1), BAD_VALUE, max_key + 1)
                    if max_key < 255 else None,
                    ("button 0", ev(BUTTON_PRESS, 0), BAD_VALUE, 0),
                    ("button 4", ev(BUTTON_PRESS, 4), BAD_VALUE, 4),
                    ("motion detail 2", ev(MOTION, 2), BAD_VALUE, 2),
                    ("motion root not a root", ev(MOTION, 0, root=child), BAD_VALUE, child),
                    ("motion root unknown", ev(MOTION, 0, root=0x7654321), BAD_WINDOW, 0x7654321),
                    ("code 0x82 is a KeyPress", ev(0x82, min_key), None, None),
                    ("its release", ev(KEY_RELEASE, min_key), None, None),
                    ("motion to the root", ev(MOTION, 0, root=root, x=10, y=10), None, None),
                ]
                for case in filter(None, cases):
                    name, body, code, value = case
                    with self.subTest(name):
                        seq = c.request(self.major, body, detail=2)
                        packets = c.sync()
                        if code is None:
                            self.assertEqual([p for p in packets if p.kind == "error"], [])
                            continue
                        self.assertEqual(len(packets), 1, packets)
                        p = packets[0]
                        self.assertEqual((p.kind, p.error_code, p.sequence, p.major_opcode, p.minor_opcode),
                                         ("error", code, seq, self.major, 2))
                        if value is not None:
                            self.assertEqual(p.bad_value, value)
                # A delayed event with a bad keycode is refused when it runs,
                # under its own sequence number.
                seq = c.request(self.major, ev(KEY_PRESS, 0, delay=100), detail=2)
                p = c.reply(seq)
                self.assertEqual((p.kind, p.error_code, p.bad_value), ("error", BAD_VALUE, 0))
        self.check_alive()

    def test_other_requests(self):
        for order in ORDERS:
            with self.subTest(order=order), connect(self.server, order) as c:
                root = c.setup.roots[0].root
                p = c.reply(c.request(self.major, c.pack("BxH", 1, 0), detail=0))
                self.assertEqual((p.kind, p.detail, p.unpack("H", 8)[0]), ("reply", 2, 2))
                cases = [
                    # (name, minor, body, error code, error value)
                    ("GetVersion long", 0, b"\0" * 8, BAD_LENGTH, None),
                    ("CompareCursor short", 1, c.pack("I", root), BAD_LENGTH, None),
                    ("CompareCursor unknown window", 1, c.pack("II", 0x7654321, 0), BAD_WINDOW, 0x7654321),
                    ("CompareCursor unknown cursor", 1, c.pack("II", root, 0x7654321), BAD_CURSOR, 0x7654321),
                    ("GrabControl 2", 3, c.pack("B3x", 2), BAD_VALUE, 2),
                    ("GrabControl long", 3, c.pack("B7x", 1), BAD_LENGTH, None),
                    ("minor 4", 4, b"", BAD_REQUEST, None),
                ]
                for name, minor, body, code, value in cases:
                    with self.subTest(name):
                        p = c.reply(c.request(self.major, body, detail=minor))
                        self.assertEqual((p.kind, p.error_code), ("error", code))
                        if value is not None:
                            self.assertEqual(p.bad_value, value)
                # CompareCursor: the root's cursor against None and the
                # pointer's current cursor (the root cursor under the pointer).
                c.request(self.major, fake_event(c, MOTION, 0, x=5, y=5), detail=2)
                none = c.reply(c.request(self.major, c.pack("II", root, 0), detail=1))
                current = c.reply(c.request(self.major, c.pack("II", root, 1), detail=1))
                self.assertEqual((none.kind, current.kind), ("reply", "reply"))
                self.assertEqual(none.detail + current.detail, 1)
        self.check_alive()

    def test_compare_cursor_follows_the_window_tree(self):
        for order in ORDERS:
            with self.subTest(order=order), connect(self.server, order) as c:
                root = c.setup.roots[0].root
                base = c.setup.resource_id_base
                font, cursor, other, child, grandchild = base + 1, base + 2, base + 3, base + 4, base + 5
                name = b"cursor"
                c.request(45, c.pack("IH2x", font, len(name)) + name)   # OpenFont
                for cid, glyph in ((cursor, 68), (other, 2)):
                    c.request(94, c.pack("IIIHHHHHHHH", cid, font, font, glyph, glyph + 1,
                                         0, 0, 0, 0xFFFF, 0xFFFF, 0xFFFF))   # CreateGlyphCursor
                cw_cursor = 1 << 14
                c.request(rawx.OP["CreateWindow"],
                          c.pack("IIhhHHHHIII", child, root, 0, 0, 20, 20, 0, 1, 0, cw_cursor, cursor))
                # Without a cursor of its own a window's cursor is None (the
                # sprite looks further up); given its parent's cursor, it keeps
                # no record of its own and inherits it.
                c.request(rawx.OP["CreateWindow"],
                          c.pack("IIhhHHHHII", grandchild, child, 0, 0, 5, 5, 0, 1, 0, 0))
                inheritor = base + 6
                c.request(rawx.OP["CreateWindow"],
                          c.pack("IIhhHHHHIII", inheritor, child, 5, 5, 5, 5, 0, 1, 0, cw_cursor, cursor))
                self.assertEqual(c.sync(), [])
                cases = [
                    # (window, cursor asked, same)
                    (child, cursor, 1),
                    (child, other, 0),
                    (child, 0, 0),
                    (grandchild, 0, 1),
                    (grandchild, cursor, 0),
                    (inheritor, cursor, 1),
                    (inheritor, other, 0),
                    (inheritor, 0, 0),
                ]
                for window, asked, same in cases:
                    with self.subTest(window=window - base, cursor=asked):
                        p = c.reply(c.request(self.major, c.pack("II", window, asked), detail=1))
                        self.assertEqual((p.kind, p.detail), ("reply", same))
        self.check_alive()

    def test_impervious_client_is_served_during_a_server_grab(self):
        with connect(self.server) as grabber, connect(self.server) as immune, connect(self.server) as plain:
            immune.request(self.major, immune.pack("B3x", 1), detail=3)
            self.assertEqual(immune.sync(), [])
            grabber.request(36)   # GrabServer
            self.assertEqual(grabber.sync(), [])
            try:
                self.assertEqual(immune.sync(timeout=5.0), [])
                seq = plain.request(rawx.OP["GetInputFocus"])
                with self.assertRaises(rawx.ProtocolError):
                    plain.reply(seq, timeout=0.5)
            finally:
                grabber.request(37)   # UngrabServer
                grabber.sync()
            self.assertEqual(plain.reply(seq).kind, "reply")
        self.check_alive()


if __name__ == "__main__":
    unittest.main()
