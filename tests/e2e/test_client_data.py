"""The colour names and fonts that X programs ask for, through the real
programs: python-xlib's AllocNamedColor on the default colormap, xterm in
the C locale printing ANSI colours, xterm in UTF-8 mode with its default
font printing Latin-1 and box-drawing characters, twm framing a window in
a UTF-8 locale, Xlib's XCreateFontSet for twm's title pattern, and the
ISO 10646 forms of the text fonts as ListFonts and QueryFont see them.

Pixels are judged by GetImage against glyphs read from the generated font
files with the font-file test's BDF reader. A python-xlib client stays connected
throughout, so the server keeps its generation between the programs."""

import json
import os
import shutil
import subprocess
import sys
import textwrap
import time
import unittest

from Xlib import X, display, error
from Xlib.protocol import request

from qzharness import Server
from test_fontfiles import FONT_DIR, read_bdf, read_fonts_alias, read_fonts_dir

# Named colours as 8-bit levels: the values X programs expect.
NAMED = {
    "red3": 0xCD0000, "green3": 0x00CD00, "blue2": 0x0000EE, "cyan3": 0x00CDCD,
    "magenta3": 0xCD00CD, "yellow3": 0xCDCD00, "SlateGray3": 0x9FB6CD,
    "LightGoldenrod": 0xEEDD82, "light yellow": 0xFFFFE0, "navajo white": 0xFFDEAD,
    "Light Goldenrod Yellow": 0xFAFAD2, "green": 0x00FF00, "gray": 0xBEBEBE,
    "web gray": 0x808080, "gray50": 0x808080,
}
TITLE_PATTERN = "-adobe-helvetica-bold-r-normal--*-120-*-*-*-*-*-*"
XTERM_BORDER = 2  # xterm's default internal border
XTERM_CLASS = ("xterm", "XTerm")
# Cleared from a program's environment, so LANG alone picks its locale.
LOCALE_VARIABLES = ("LANG", "LANGUAGE", "LC_ALL", "LC_CTYPE", "LC_MESSAGES")


def font_of(name):
    """The parsed BDF file of a font listed in fonts.dir, or of an alias."""
    files = dict((n, f) for f, n in read_fonts_dir()[1])
    name = read_fonts_alias().get(name, name)
    return read_bdf(os.path.join(FONT_DIR, files[name]))


def image(window, width, height):
    """The rows of pixel bytes of a ZPixmap GetImage of an 8-bit window."""
    data = window.get_image(0, 0, width, height, X.ZPixmap, 0xFFFFFFFF).data
    stride = (width + 3) // 4 * 4
    return [data[y * stride:y * stride + width] for y in range(height)]


def cell_pixels(rows, font, column, value=None, background=None):
    """Pixels of one xterm cell, as the set of (x, y) relative to the glyph
    origin that hold `value` (or anything but `background`)."""
    ascent, descent = font.properties["FONT_ASCENT"], font.properties["FONT_DESCENT"]
    width = font.glyphs[ord("M")].advance
    left = XTERM_BORDER + column * width
    found = set()
    for y in range(-ascent, descent):
        row = rows[XTERM_BORDER + ascent + y]
        for x in range(width):
            pixel = row[left + x]
            if (value is not None and pixel == value) or (background is not None and pixel != background):
                found.add((x, y))
    return found


def find_text(rows, font, text):
    """Origins (x, baseline) where `text` is drawn in the font: every ink
    pixel holds one value and every other pixel of the glyphs' ink boxes
    one other value."""
    ink, box, pen = set(), set(), 0
    for ch in text:
        glyph = font.glyphs[ord(ch)]
        ink |= {(pen + x, y) for x, y in glyph.pixels}
        box |= {(pen + glyph.xoff + x, y - glyph.ascent) for x in range(glyph.width) for y in range(glyph.height)}
        pen += glyph.advance
    paper = box - ink
    left, right = min(x for x, _ in box), max(x for x, _ in box)
    top, bottom = min(y for _, y in box), max(y for _, y in box)
    found = []
    for oy in range(-top, len(rows) - bottom):
        for ox in range(-left, len(rows[0]) - right):
            inks = {rows[oy + y][ox + x] for x, y in ink}
            if len(inks) != 1:
                continue
            papers = {rows[oy + y][ox + x] for x, y in paper}
            if len(papers) == 1 and papers != inks:
                found.append((ox, oy))
    return found


def program_environment(server, locale):
    env = {k: v for k, v in os.environ.items() if k not in LOCALE_VARIABLES}
    env.update(DISPLAY=":%d" % server.number, LANG=locale, HOME=env.get("HOME", "/tmp"))
    return env


class ClientData(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        # The setup script installs both; a missing one is a failure, not a skip.
        for program in ("xterm", "twm"):
            if not shutil.which(program):
                raise AssertionError("%s is not installed: run scripts/setup-deps.sh" % program)
        cls.server = Server(name="client-data").start()
        cls.keeper = display.Display(":%d" % cls.server.number)
        cls.root = cls.keeper.screen().root
        cls.colormap = cls.keeper.screen().default_colormap
        cls.programs = []

    @classmethod
    def tearDownClass(cls):
        for program in cls.programs:
            if program.poll() is None:
                program.kill()
                program.wait()
        cls.keeper.close()
        status = cls.server.stop()
        if status != 0:
            raise AssertionError("server exit status %s\n%s" % (status, cls.server.describe()))

    # -- helpers -------------------------------------------------------------

    def start(self, argv, locale):
        program = subprocess.Popen(argv, env=program_environment(self.server, locale),
                                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.PIPE, text=True)
        self.programs.append(program)
        return program

    def finish(self, program):
        """Stops a program that still runs and gives its standard error, once
        the server has let go of its xterm windows (the next test looks a
        window up by its class)."""
        if program.poll() is None:
            program.terminate()
        try:
            _, err = program.communicate(timeout=20)
        except subprocess.TimeoutExpired:
            program.kill()
            _, err = program.communicate()
        self.wait_for(lambda: not self.windows_of(XTERM_CLASS))
        return err

    def windows_of(self, wm_class):
        """The viewable windows of that class anywhere in the tree."""
        found, pending = [], list(self.root.query_tree().children)
        while pending:
            window = pending.pop()
            try:
                if window.get_wm_class() == wm_class and window.get_attributes().map_state == X.IsViewable:
                    found.append(window)
                pending.extend(window.query_tree().children)
            except error.BadWindow:
                continue
        return found

    def top_level(self, wm_class, timeout=20.0):
        """The one viewable client window of that class."""
        windows = self.wait_for(lambda: self.windows_of(wm_class), timeout)
        self.assertEqual(len(windows), 1, "no single %s window within %.0f s" % (wm_class[1], timeout))
        return windows[0]

    def wait_for(self, probe, timeout=20.0):
        """Polls probe() until it gives a true value; the last value."""
        deadline = time.monotonic() + timeout
        value = probe()
        while not value and time.monotonic() < deadline:
            time.sleep(0.1)
            value = probe()
        return value

    def pixel_of(self, name):
        reply = self.colormap.alloc_named_color(name)
        self.assertIsNotNone(reply, name)
        return reply.pixel

    # -- colours -------------------------------------------------------------

    def test_alloc_named_color_gives_the_x_values(self):
        for name, rgb in NAMED.items():
            with self.subTest(name=name):
                reply = self.colormap.alloc_named_color(name)
                self.assertIsNotNone(reply, "BadName for %r" % name)
                levels = tuple(((rgb >> shift) & 0xFF) * 257 for shift in (16, 8, 0))
                self.assertEqual((reply.exact_red, reply.exact_green, reply.exact_blue), levels)
                self.assertEqual((reply.screen_red, reply.screen_green, reply.screen_blue), levels)
                queried = self.colormap.query_colors([reply.pixel])[0]
                self.assertEqual((queried.red, queried.green, queried.blue), levels)
        for unknown in ("red5", "lightgoldenrod yellow", "no such colour"):
            with self.subTest(unknown=unknown):
                with self.assertRaises(error.BadName):
                    request.AllocNamedColor(display=self.keeper.display, cmap=self.colormap.id, name=unknown)

    # -- xterm in the C locale ---------------------------------------------------

    def test_xterm_allocates_its_ansi_colours(self):
        program = self.start(["xterm", "-e", "true"], "C")
        self.assertEqual(program.wait(timeout=30), 0)
        self.assertNotIn("Cannot allocate color", self.finish(program))

        font = font_of("fixed")
        red3, green3 = self.pixel_of("red3"), self.pixel_of("green3")
        program = self.start(["xterm", "-geometry", "10x2+0+0", "-e", "sh", "-c",
                              r"printf '\033[31mR\033[32mG\033[0m'; sleep 60"], "C")
        window = self.top_level(XTERM_CLASS)
        geometry = window.get_geometry()
        wanted = [font.glyphs[ord("R")].pixels, font.glyphs[ord("G")].pixels]

        def drawn():
            rows = image(window, geometry.width, geometry.height)
            got = [cell_pixels(rows, font, 0, value=red3), cell_pixels(rows, font, 1, value=green3)]
            return got if got == wanted else None
        self.assertTrue(self.wait_for(drawn), "R in red3 and G in green3 not drawn")
        self.assertNotIn("Cannot allocate color", self.finish(program))

    # -- UTF-8 -------------------------------------------------------------------

    def test_xterm_utf8_draws_with_its_default_font(self):
        font = font_of("-misc-fixed-medium-r-semicondensed--13-120-75-75-c-60-iso10646-1")
        text = "\u00e9\u2500\u253c"
        octal = "".join("\\%03o" % b for b in text.encode())
        program = self.start(["xterm", "-u8", "-geometry", "10x2+0+0", "-e", "sh", "-c",
                              "printf '%s'; sleep 60" % octal], "C.UTF-8")
        window = self.top_level(XTERM_CLASS)
        geometry = window.get_geometry()
        background = self.keeper.screen().white_pixel
        default_ink = font.glyphs[font.properties["DEFAULT_CHAR"]].pixels
        wanted = [font.glyphs[ord(ch)].pixels for ch in text]
        for ch, ink in zip(text, wanted):
            self.assertTrue(ink and ink != default_ink, "U+%04X has no glyph of its own" % ord(ch))

        def drawn():
            rows = image(window, geometry.width, geometry.height)
            got = [cell_pixels(rows, font, column, background=background) for column in range(3)]
            return got if got == wanted else None
        self.assertTrue(self.wait_for(drawn), "%r not drawn with the font's glyphs" % text)
        err = self.finish(program)
        self.assertNotIn("cannot load font", err)
        self.assertNotIn("Warning", err)

    def test_create_font_set_for_the_title_pattern(self):
        script = textwrap.dedent("""
            import ctypes, json, sys
            from ctypes import POINTER, byref, c_char_p, c_int, c_void_p
            libc = ctypes.CDLL(None)
            libc.setlocale.restype = c_char_p
            libc.setlocale.argtypes = [c_int, c_char_p]
            x11 = ctypes.CDLL("libX11.so.6")
            x11.XOpenDisplay.restype = c_void_p
            x11.XOpenDisplay.argtypes = [c_char_p]
            x11.XCreateFontSet.restype = c_void_p
            x11.XCreateFontSet.argtypes = [c_void_p, c_char_p, POINTER(POINTER(c_char_p)),
                                           POINTER(c_int), POINTER(c_char_p)]
            x11.XFontsOfFontSet.argtypes = [c_void_p, POINTER(c_void_p), POINTER(POINTER(c_char_p))]
            x11.XFreeFontSet.argtypes = [c_void_p, c_void_p]
            x11.XFreeStringList.argtypes = [POINTER(c_char_p)]
            x11.XCloseDisplay.argtypes = [c_void_p]
            locale = libc.setlocale(6, b"")  # LC_ALL, from the environment
            result = {"locale": locale and locale.decode(), "supported": bool(x11.XSupportsLocale())}
            dpy = x11.XOpenDisplay(None)
            missing, count, default = POINTER(c_char_p)(), c_int(), c_char_p()
            fs = x11.XCreateFontSet(dpy, sys.argv[1].encode(), byref(missing), byref(count), byref(default))
            result["set"] = bool(fs)
            if count.value:
                x11.XFreeStringList(missing)
            if fs:
                structs, names = c_void_p(), POINTER(c_char_p)()
                n = x11.XFontsOfFontSet(fs, byref(structs), byref(names))
                result["fonts"] = [names[i].decode() for i in range(n)]
                x11.XFreeFontSet(dpy, fs)
            x11.XCloseDisplay(dpy)
            print(json.dumps(result))
            """)
        done = subprocess.run([sys.executable, "-c", script, TITLE_PATTERN], capture_output=True, text=True,
                              env=program_environment(self.server, "C.UTF-8"), timeout=60)
        self.assertEqual(done.returncode, 0, done.stderr)
        result = json.loads(done.stdout)
        self.assertEqual((result["locale"], result["supported"]), ("C.UTF-8", True))
        self.assertTrue(result["set"], "XCreateFontSet gave no set")
        self.assertTrue(any(name.endswith("-iso10646-1") for name in result["fonts"]), result["fonts"])
        self.assertTrue(any(name.endswith("-iso8859-1") for name in result["fonts"]), result["fonts"])

    def test_twm_frames_a_window_with_its_title(self):
        twm = self.start(["twm"], "C.UTF-8")
        managed = self.wait_for(lambda: twm.poll() is not None or
                                self.root.get_attributes().all_event_masks & X.SubstructureRedirectMask)
        if twm.poll() is not None:
            self.fail("twm exited: %s" % self.finish(twm))
        self.assertTrue(managed, "twm did not take the root's substructure redirect")
        title = "Queried"
        client = self.start(["xterm", "-geometry", "20x2+40+40", "-T", title, "-e", "sleep", "60"], "C.UTF-8")
        try:
            window = self.top_level(XTERM_CLASS)
            frame = self.wait_for(lambda: (lambda p: p if p.id != self.root.id else None)(
                window.query_tree().parent))
            self.assertTrue(frame, "twm did not reparent the window")
            bars = [c for c in frame.query_tree().children
                    if c.id != window.id and c.get_attributes().map_state == X.IsViewable]
            self.assertTrue(bars, "the frame has no title bar")
            bar = bars[0]
            geometry = bar.get_geometry()
            self.assertLess(geometry.y, window.get_geometry().y, "the title bar is not above the window")
            font = font_of("-adobe-helvetica-bold-r-normal--12-120-75-75-p-70-iso8859-1")
            found = self.wait_for(lambda: find_text(image(bar, geometry.width, geometry.height), font, title))
            self.assertTrue(found, "the title %r is not drawn in the title bar" % title)
            self.assertIsNone(twm.poll(), "twm exited")
        finally:
            self.finish(client)
            err = self.finish(twm)
        self.assertNotIn("unable to open fontset", err)

    # -- the ISO 10646 fonts -----------------------------------------------------

    def test_list_and_query_the_iso10646_forms(self):
        latin1 = self.keeper.list_fonts("-velmor-*-iso8859-1", 1000)
        self.assertEqual(sorted(latin1), sorted(name for _, name in read_fonts_dir()[1]
                                                if name.startswith("-velmor-") and name.endswith("-iso8859-1")))
        self.assertGreater(len(latin1), 4)
        listed = set(self.keeper.list_fonts("*iso10646-1", 1000))
        for name in latin1:
            wide = name[:-len("iso8859-1")] + "iso10646-1"
            with self.subTest(font=wide):
                self.assertIn(wide, listed)
                font = self.keeper.open_font(wide)
                info = font.query()
                self.assertEqual((info.min_byte1, info.max_byte1), (0x00, 0x25))
                self.assertEqual((info.min_char_or_byte2, info.max_char_or_byte2), (0x00, 0xFF))
                columns = info.max_char_or_byte2 - info.min_char_or_byte2 + 1
                rows = info.max_byte1 - info.min_byte1 + 1
                self.assertEqual(len(info.char_infos), rows * columns)

                def metrics(code):
                    row, column = code >> 8, code & 0xFF
                    m = info.char_infos[(row - info.min_byte1) * columns + column - info.min_char_or_byte2]
                    return (m.left_side_bearing, m.right_side_bearing, m.character_width, m.ascent, m.descent)
                default = info.default_char
                self.assertNotEqual(metrics(default), (0,) * 5, "the default char does not exist")
                for code in (0x41, 0xE9, 0x2014, 0x20AC, 0x2192, 0x2500, 0x253C, 0x257F):
                    self.assertNotEqual(metrics(code), (0,) * 5, "U+%04X" % code)
                for code in (0x0100, 0x1000, 0x2200, 0x24FF):
                    self.assertEqual(metrics(code), (0,) * 5, "U+%04X" % code)
                font.close()


if __name__ == "__main__":
    unittest.main()
