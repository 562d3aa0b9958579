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

from Xlib import X, error
from Xlib.protocol import request

from qzharness import ServerWithKeeper
from test_fontfiles import bdf_of, read_bdf, read_fonts_alias, read_fonts_dir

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
    """The parsed BDF text of a font listed in fonts.dir, or of an alias."""
    files = dict((n, f) for f, n in read_fonts_dir()[1])
    name = read_fonts_alias().get(name, name)
    return read_bdf(bdf_of(files[name]))


def image(window, width, height):
    """The rows of pixel bytes of a ZPixmap GetImage of an 8-bit window."""
    data = window.get_image(0, 0, width, height, X.ZPixmap, 0xFFFFFFFF).data
    stride = (width + 3) // 4 * 4
    return [data[y * stride:y * stride + width] for y in range(height)]


def cell_pixels(rows, font, column, value=None, background=None, row=0):
    """Pixels of one xterm cell (in the given text row), as the set of (x, y)
    relative to the glyph origin that hold `value` (or anything but
    `background`)."""
    ascent, descent = font.properties["FONT_ASCENT"], font.properties["FONT_DESCENT"]
    width = font.glyphs[ord("M")].advance
    left = XTERM_BORDER + column * width
    top = XTERM_BORDER + row * (ascent + descent)
    found = set()
    for y in range(-ascent, descent):
        row_pixels = rows[top + ascent + y]
        for x in range(width):
            pixel = row_pixels[left + x]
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


def has_head(pixels, towards_tail):
    """Whether an arrow's ink has a head: walking from its tip towards its
    tail (`towards_tail` "down", "up", "right" or "left"), the ink widens
    across the arrow to at least two pixels beside the shaft on both sides,
    then narrows to the shaft."""
    along = {"down": 1, "up": 1, "right": 0, "left": 0}[towards_tail]
    sign = 1 if towards_tail in ("down", "right") else -1
    spans = {}
    for point in pixels:
        key, across = point[along] * sign, point[1 - along]
        low, high = spans.get(key, (across, across))
        spans[key] = (min(low, across), max(high, across))
    steps = [spans[k] for k in sorted(spans)]
    shaft = steps[-1]
    head = steps[:len(steps) // 2]
    return (len(steps) >= 4 and any(lo <= shaft[0] - 1 and hi >= shaft[1] + 1 for lo, hi in head)
            and steps[0][1] - steps[0][0] < max(hi - lo for lo, hi in head))


def unbroken_lines(rows, box, background):
    """How many separate rows and columns of ink inside `box` (left, top,
    right, bottom; exclusive) run unbroken from the box's leftmost ink to
    its rightmost (topmost to bottommost)."""
    left, top, right, bottom = box
    ink = [(x, y) for y in range(top, bottom) for x in range(left, right) if rows[y][x] != background]
    if not ink:
        return 0, 0
    x0, x1 = min(x for x, _ in ink), max(x for x, _ in ink)
    y0, y1 = min(y for _, y in ink), max(y for _, y in ink)
    full_rows = [y for y in range(top, bottom) if all(rows[y][x] != background for x in range(x0, x1 + 1))]
    full_columns = [x for x in range(left, right) if all(rows[y][x] != background for y in range(y0, y1 + 1))]

    def groups(values):
        return sum(1 for i, v in enumerate(values) if i == 0 or values[i - 1] != v - 1)
    return groups(full_rows), groups(full_columns)


def closed_rectangle(rows, least_width, least_height):
    """Whether one pixel value runs round a rectangle at least that wide and
    tall: along a row, down both its ends and back along a lower row."""
    height, width = len(rows), len(rows[0])
    for y in range(height):
        x = 0
        while x < width:
            value, end = rows[y][x], x
            while end + 1 < width and rows[y][end + 1] == value:
                end += 1
            if end - x >= least_width:
                for x0 in (x, x + 1):
                    for x1 in (end, end - 1):
                        y2 = y
                        while y2 + 1 < height and rows[y2 + 1][x0] == value and rows[y2 + 1][x1] == value:
                            y2 += 1
                        for bottom in range(y2, y + least_height - 1, -1):
                            if all(rows[bottom][i] == value for i in range(x0, x1 + 1)):
                                # A filled area is no frame: the inside differs.
                                if rows[(y + bottom) // 2][(x0 + x1) // 2] != value:
                                    return True
            x = end + 1
    return False


def program_environment(server, locale):
    env = {k: v for k, v in os.environ.items() if k not in LOCALE_VARIABLES}
    env.update(DISPLAY=":%d" % server.number, LANG=locale, HOME=env.get("HOME", "/tmp"))
    return env


class ClientData(ServerWithKeeper):

    server_name = "client-data"

    @classmethod
    def setUpClass(cls):
        # The setup script installs them all; a missing one is a failure, not a skip.
        for program in ("xterm", "twm", "xcalc", "xditview", "xmag", "x11perf", "xlsfonts"):
            if not shutil.which(program):
                raise AssertionError("%s is not installed: run scripts/setup-deps.sh" % program)
        super().setUpClass()

    @classmethod
    def keeper_opened(cls):
        cls.root = cls.keeper.screen().root
        cls.colormap = cls.keeper.screen().default_colormap
        cls.programs = []

    @classmethod
    def closing(cls):
        for program in cls.programs:
            if program.poll() is None:
                program.kill()
                program.wait()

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

    # -- box drawing and the fonts programs ask for ---------------------------------

    def test_xterm_draws_a_table_with_unbroken_lines(self):
        """A 3x3 table of light lines in three cell sizes: every line's pixel
        column (row) is ink from the table's first line to its last, across
        the cells; the four arrows keep their heads; double lines and
        blocks draw their own glyphs."""
        table = ["\u250c\u2500\u252c\u2500\u252c\u2500\u2510", "\u2502a\u2502b\u2502c\u2502",
                 "\u251c\u2500\u253c\u2500\u253c\u2500\u2524", "\u2502d\u2502e\u2502f\u2502",
                 "\u251c\u2500\u253c\u2500\u253c\u2500\u2524", "\u2502g\u2502h\u2502i\u2502",
                 "\u2514\u2500\u2534\u2500\u2534\u2500\u2518"]
        extras = "\u2191\u2193\u2190\u2192\u2550\u2551\u2554\u2557\u255a\u255d\u2588\u2580\u2584\u2591"
        text = "\r\n".join(table + [extras])
        octal = "".join("\\%03o" % b for b in text.encode())
        background = self.keeper.screen().white_pixel
        # The ISO 10646 names of the 6x13, 8x13 and 9x15 cells: given a short
        # name, xterm -u8 keeps that ISO 8859-1 font for the normal width.
        for name in ("-misc-fixed-medium-r-semicondensed--13-120-75-75-c-60-iso10646-1",
                     "-misc-fixed-medium-r-normal--13-120-75-75-c-80-iso10646-1",
                     "-misc-fixed-medium-r-normal--15-140-75-75-c-90-iso10646-1"):
            with self.subTest(font=name):
                font = font_of(name)
                program = self.start(["xterm", "-u8", "-fn", name, "-geometry", "20x9+0+0", "-e", "sh", "-c",
                                      "printf '%s'; sleep 60" % octal], "C.UTF-8")
                try:
                    self.check_table(font, extras, background)
                finally:
                    self.finish(program)

    def check_table(self, font, extras, background):
        """The table, then `extras` on the row below it, as printed in the one
        xterm window: lines unbroken across cells, the extras drawn with the
        font's glyphs, the arrows with heads."""
        ascent, descent = font.properties["FONT_ASCENT"], font.properties["FONT_DESCENT"]
        width, height = font.glyphs[ord("M")].advance, ascent + descent
        column = min(x for x, _ in font.glyphs[0x2502].pixels)  # the stem's column in its cell
        row = min(y for _, y in font.glyphs[0x2500].pixels) + ascent  # the bar's row in its cell
        window = self.top_level(XTERM_CLASS)
        geometry = window.get_geometry()

        def drawn():
            rows = image(window, geometry.width, geometry.height)
            got = [cell_pixels(rows, font, c, background=background, row=7) for c in range(len(extras))]
            return rows if got == [font.glyphs[ord(ch)].pixels for ch in extras] else None
        rows = self.wait_for(drawn)
        self.assertTrue(rows, "the arrows, double lines and blocks are not drawn with their glyphs")
        top, left = XTERM_BORDER + row, XTERM_BORDER + column
        bottom, right = top + 6 * height, left + 6 * width
        for line in range(4):
            x = left + 2 * line * width
            gaps = [y for y in range(top, bottom + 1) if rows[y][x] == background]
            self.assertEqual(gaps, [], "vertical line %d broken at rows %s" % (line, gaps[:5]))
            y = top + 2 * line * height
            gaps = [x for x in range(left, right + 1) if rows[y][x] == background]
            self.assertEqual(gaps, [], "horizontal line %d broken at columns %s" % (line, gaps[:5]))
        # Beyond the table's corners the lines stop.
        self.assertEqual(rows[top - 1][left], background)
        self.assertEqual(rows[top][left - 1], background)
        for code, along in ((0x2191, "down"), (0x2193, "up"), (0x2190, "right"), (0x2192, "left")):
            self.assertTrue(has_head(font.glyphs[code].pixels, along), "U+%04X has no head" % code)

    def test_xterm_draws_frames_with_the_iso8859_1_cell_fonts(self):
        """xterm -u8 under C.UTF-8 with the ISO 8859-1 cell fonts: a 3x3
        frame of light lines has three rows and three columns of ink that
        run unbroken from the frame's first cell to its last."""
        frame = ["\u250c\u2500\u252c\u2500\u2510", "\u2502 \u2502 \u2502", "\u251c\u2500\u253c\u2500\u2524",
                 "\u2502 \u2502 \u2502", "\u2514\u2500\u2534\u2500\u2518"]
        octal = "".join("\\%03o" % b for b in "\r\n".join(frame).encode())
        background = self.keeper.screen().white_pixel
        for name in ("6x13", "9x15", "fixed"):
            with self.subTest(font=name):
                font = font_of(name)
                width = font.glyphs[ord("M")].advance
                height = font.properties["FONT_ASCENT"] + font.properties["FONT_DESCENT"]
                program = self.start(["xterm", "-u8", "-fn", name, "-geometry", "20x7+0+0", "-e", "sh", "-c",
                                      "printf '%s'; sleep 60" % octal], "C.UTF-8")
                try:
                    window = self.top_level(XTERM_CLASS)
                    geometry = window.get_geometry()
                    box = (XTERM_BORDER, XTERM_BORDER, XTERM_BORDER + 5 * width, XTERM_BORDER + 5 * height)
                    found = self.wait_for(lambda: (lambda lines: lines if lines == (3, 3) else None)(
                        unbroken_lines(image(window, geometry.width, geometry.height), box, background)))
                    self.assertEqual(found, (3, 3), "rows and columns of the frame unbroken")
                finally:
                    self.finish(program)

    def test_dialog_and_whiptail_draw_closed_frames(self):
        """A message box of dialog and of whiptail in xterm -u8 -fn 6x13
        under C.UTF-8 has a border that closes: some colour runs round a
        rectangle at least ten cells wide and two rows tall."""
        font = font_of("6x13")
        width = font.glyphs[ord("M")].advance
        height = font.properties["FONT_ASCENT"] + font.properties["FONT_DESCENT"]
        for argv in (["dialog", "--msgbox", "hello", "7", "30"], ["whiptail", "--msgbox", "hello", "8", "30"]):
            with self.subTest(program=argv[0]):
                program = self.start(["xterm", "-u8", "-fn", "6x13", "-geometry", "40x14+0+0", "-e"] + argv,
                                     "C.UTF-8")
                try:
                    window = self.top_level(XTERM_CLASS)
                    geometry = window.get_geometry()
                    closed = self.wait_for(lambda: closed_rectangle(image(window, geometry.width, geometry.height),
                                                                    10 * width, 2 * height))
                    self.assertTrue(closed, "no closed frame drawn")
                finally:
                    self.finish(program)

    def test_xterm_draws_a_braille_spinner_as_ten_glyphs(self):
        """The ten frames of a Braille spinner, printed by xterm -u8 with
        the ISO 10646 6x13, are ten different drawings with ink."""
        spinner = "\u280b\u2819\u2839\u2838\u283c\u2834\u2826\u2827\u2807\u280f"
        octal = "".join("\\%03o" % b for b in spinner.encode())
        name = "-misc-fixed-medium-r-semicondensed--13-120-75-75-c-60-iso10646-1"
        font = font_of(name)
        background = self.keeper.screen().white_pixel
        program = self.start(["xterm", "-u8", "-fn", name, "-geometry", "20x3+0+0", "-e", "sh", "-c",
                              "printf '%s'; sleep 60" % octal], "C.UTF-8")
        try:
            window = self.top_level(XTERM_CLASS)
            geometry = window.get_geometry()
            expected = [font.glyphs[ord(ch)].pixels for ch in spinner]

            def frames():
                rows = image(window, geometry.width, geometry.height)
                got = [cell_pixels(rows, font, c, background=background) for c in range(len(spinner))]
                return got if got == expected else None
            got = self.wait_for(frames)
            self.assertTrue(got, "the spinner is not drawn with the font's Braille")
            self.assertEqual(len({frozenset(cell) for cell in got}), 10)
            self.assertTrue(all(got))
        finally:
            self.finish(program)

    def test_programs_find_their_fonts(self):
        """xterm with the cell fonts and their bold faces, xcalc with its
        symbol keys, xditview with times and courier, and xmag, in the C
        locale: none warns about a font."""
        document = os.path.join(self.server.tmpdir, "page.dit")
        with open(document, "w", encoding="ascii") as f:
            f.write("x T ps\nx res 72000 1 1\nx init\nx font 1 R\nx font 2 I\nx font 3 B\nx font 5 CW\n"
                    "p1\nf1\ns10\nV72000\nH72000\ntTimes\nf5\nH200000\ntCourier\nf2\nH300000\ntItalic\n"
                    "n12000 0\nx trailer\nV792000\nx stop\n")
        cases = [(["xterm", "-fn", "10x20"], XTERM_CLASS), (["xterm", "-fn", "7x13", "-fb", "7x13bold"], XTERM_CLASS),
                 (["xterm", "-fn", "9x15", "-fb", "9x15bold"], XTERM_CLASS), (["xcalc"], ("xcalc", "XCalc")),
                 (["xditview", document], ("xditview", "Xditview")), (["xmag", "-source", "20x20+0+0"], None)]
        for argv, wm_class in cases:
            with self.subTest(program=" ".join(argv)):
                program = self.start(argv + ([] if argv[0] != "xterm" else ["-e", "sleep", "60"]), "C")
                if wm_class:
                    window = self.top_level(wm_class)
                    if argv[0] == "xcalc":
                        self.check_xcalc_symbols(window)
                else:
                    # xmag grabs the pointer to let one choose a place; its
                    # fonts are opened by then.
                    time.sleep(2)
                    self.assertIsNone(program.poll(), "xmag exited")
                if argv[0] == "xterm":
                    err = self.finish(program)
                else:
                    program.terminate()
                    _, err = program.communicate(timeout=20)
                for complaint in ("cannot load font", "Cannot convert", "Warning", "FontSet"):
                    self.assertNotIn(complaint, err)

    def test_xlsfonts_lists_the_families(self):
        for pattern in ("-adobe-courier-bold-o-normal--12-*", "-adobe-times-medium-r-normal--14-*",
                        "-adobe-helvetica-bold-r-normal--18-*", "-adobe-symbol-medium-r-normal--12-*",
                        "7x13bold", "10x20"):
            with self.subTest(pattern=pattern):
                done = subprocess.run(["xlsfonts", "-display", ":%d" % self.server.number, "-fn", pattern],
                                      capture_output=True, text=True, timeout=60)
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertTrue(done.stdout.split(), "xlsfonts listed nothing for %r" % pattern)

    def test_x11perf_text_tests_find_times(self):
        """x11perf's text test in 10-point times opens the font by its full
        name and runs."""
        done = subprocess.run(["x11perf", "-display", ":%d" % self.server.number, "-repeat", "1", "-time", "1",
                               "-tr10text"], capture_output=True, text=True, timeout=120,
                              env=program_environment(self.server, "C"))
        self.assertIn("reps @", done.stdout, done.stdout + done.stderr)
        self.assertIn("(TR 10)", done.stdout)

    def check_xcalc_symbols(self, window):
        """The square root and pi keys show the symbol font's glyphs."""
        symbol = font_of(self.keeper.list_fonts("-adobe-symbol-*-*-*-*-*-120-*-*-*-*-*-*", 10)[0])
        geometry = window.get_geometry()
        for label in ("p", "\xd6"):
            found = self.wait_for(lambda: find_text(image(window, geometry.width, geometry.height), symbol, label))
            self.assertTrue(found, "symbol %r not drawn in xcalc" % label)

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
                self.assertEqual((info.min_byte1, info.max_byte1), (0x00, 0x28))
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
                for code in (0x0600, 0x1000, 0x2427, 0x24FF):
                    self.assertEqual(metrics(code), (0,) * 5, "U+%04X" % code)
                font.close()


    # -- the line graphics and the wider repertoire, as clients see them -------------

    def draw_text(self, font, text, wide=False):
        """The set of lit pixels, relative to the origin, of ImageText of
        `text` in white on black, read back by GetImage of a pixmap."""
        width, height, x, y = 64, 48, 16, 32
        pixmap = self.root.create_pixmap(width, height, self.keeper.screen().root_depth)
        gc = pixmap.create_gc(foreground=1, background=0, font=font)
        pixmap.fill_rectangle(pixmap.create_gc(foreground=0), 0, 0, width, height)
        if wide:
            pixmap.image_text_16(gc, x, y, text)
        else:
            pixmap.image_text(gc, x, y, text)
        data = pixmap.get_image(0, 0, width, height, X.ZPixmap, 0xFFFFFFFF).data
        stride = (width + 3) // 4 * 4
        pixmap.free()
        return {(px - x, py - y) for py in range(height) for px in range(width) if data[py * stride + px] == 1}

    def test_query_font_and_image_text_of_the_line_graphics(self):
        """ISO 8859-1 cell fonts: codes 1-31 are a cell wide with ink;
        ImageText8 of 0x19 lights one column in every row of the cell, of
        0x12 one row across the whole cell."""
        for name, (width, height) in (("6x13", (6, 13)), ("8x13", (8, 13)), ("9x15", (9, 15)), ("10x20", (10, 20))):
            with self.subTest(font=name):
                font = self.keeper.open_font(name)
                info = font.query()
                for code in range(1, 32):
                    m = info.char_infos[code - info.min_char_or_byte2]
                    self.assertEqual(m.character_width, width, "code %d" % code)
                    self.assertTrue(m.right_side_bearing > m.left_side_bearing and m.ascent + m.descent > 0,
                                    "code %d has no ink" % code)
                ascent = info.font_ascent
                vertical = self.draw_text(font, "\x19")
                self.assertEqual(len({x for x, _ in vertical}), 1)
                self.assertEqual(sorted(y for _, y in vertical), list(range(-ascent, height - ascent)))
                horizontal = self.draw_text(font, "\x12")
                self.assertEqual(len({y for _, y in horizontal}), 1)
                self.assertEqual(sorted(x for x, _ in horizontal), list(range(width)))
                font.close()

    def test_iso10646_fonts_draw_the_characters_of_command_line_programs(self):
        """The ISO 10646 6x13, 9x15 and helvetica 12: the characters of
        terminals and command-line programs and all 256 Braille patterns
        have ink; U+28FF draws eight separate dots and U+2801 one dot at
        the top left of U+28FF's."""
        wanted = "\u25c6\u2409\u23ba\u2264\u2260\u03c0\u221a\u221e\u2122\u2713\u2717\u25cf\u25a0\u2605\u0416" \
                 "\u03a9\u0142\u0219\u20b9"
        for name in ("-misc-fixed-medium-r-semicondensed--13-120-75-75-c-60-iso10646-1",
                     "-misc-fixed-medium-r-normal--15-140-75-75-c-90-iso10646-1",
                     "-adobe-helvetica-medium-r-normal--12-120-75-75-p-67-iso10646-1"):
            with self.subTest(font=name):
                font = self.keeper.open_font(name)
                info = font.query()
                columns = info.max_char_or_byte2 - info.min_char_or_byte2 + 1
                for code in [ord(ch) for ch in wanted] + list(range(0x2801, 0x2900)):
                    m = info.char_infos[((code >> 8) - info.min_byte1) * columns + (code & 0xFF)
                                        - info.min_char_or_byte2]
                    self.assertTrue(m.right_side_bearing > m.left_side_bearing and m.ascent + m.descent > 0,
                                    "U+%04X has no ink" % code)
                full, one = self.draw_text(font, [0x28FF], True), self.draw_text(font, [0x2801], True)
                dots = components(full)
                self.assertEqual(len(dots), 8)
                self.assertEqual(len(components(one)), 1)
                self.assertLessEqual(one, full)
                self.assertEqual(min(y for _, y in one), min(y for _, y in full))
                self.assertEqual(min(x for x, _ in one), min(x for x, _ in full))
                font.close()

    def test_every_listed_name_opens(self):
        names = self.keeper.list_fonts("*", 10000)
        self.assertGreater(len(names), 200)
        for name in names:
            with self.subTest(name=name):
                font = self.keeper.open_font(name)
                font.query()
                font.close()


def components(pixels):
    """The 8-connected parts of a set of pixels."""
    left, parts = set(pixels), []
    while left:
        stack, part = [left.pop()], set()
        while stack:
            x, y = stack.pop()
            part.add((x, y))
            for dx in (-1, 0, 1):
                for dy in (-1, 0, 1):
                    if (x + dx, y + dy) in left:
                        left.remove((x + dx, y + dy))
                        stack.append((x + dx, y + dy))
        parts.append(part)
    return parts


if __name__ == "__main__":
    unittest.main()
