"""The server's own fonts, as the build lays them out in qzfonts/all_pcf.

Reads the generator's BDF text of the same fonts (a font directory of its
own beside the generator) with this test's own BDF reader and checks what clients and
the server rely on: the directory and alias files, properties that agree
with each XLFD name, character-cell fonts whose glyphs fill one cell, the
cursor font's 77 shape/mask pairs, byte-for-byte repeatable output, and
that the font library itself reads every font the same way (through the
qzfontcheck program built beside the generator).
"""

import os
import re
import subprocess
import tempfile
import unittest

BUILD_DIR = os.environ.get("QZ_BUILD_DIR", "")
FONT_DIR = os.path.join(BUILD_DIR, "qzfonts", "all_pcf")
TOOL_DIR = os.path.join(BUILD_DIR, "tools", "qzfontgen")
BDF_DIR = os.path.join(TOOL_DIR, "bdf")

TEXT_FONT = "-velmor-qzcor-medium-r-normal--13-120-75-75-p-70-iso8859-1"
CURSOR_FONT = "-velmor-qzzpd-medium-r-normal--15-140-75-75-p-119-velmor-fontspecific"
# The short names of the cell fonts with their cells and weights.
CELL_ALIASES = {
    "5x7": (5, 7, "medium"), "5x8": (5, 8, "medium"), "6x9": (6, 9, "medium"), "6x10": (6, 10, "medium"),
    "6x12": (6, 12, "medium"), "6x13": (6, 13, "medium"), "7x13": (7, 13, "medium"),
    "7x14": (7, 14, "medium"), "8x13": (8, 13, "medium"), "9x15": (9, 15, "medium"),
    "9x18": (9, 18, "medium"), "10x20": (10, 20, "medium"), "12x24": (12, 24, "medium"),
    "6x13bold": (6, 13, "bold"), "7x13bold": (7, 13, "bold"), "7x14bold": (7, 14, "bold"),
    "8x13bold": (8, 13, "bold"), "9x15bold": (9, 15, "bold"), "9x18bold": (9, 18, "bold"),
}
REQUIRED_ALIASES = ("fixed", "cursor")
# Short names programs open, further names of the fonts' files in fonts.dir.
REQUIRED_NAMES = ("variable",) + tuple(CELL_ALIASES)
# The misc-fixed names of terminals and other programs, both charsets, with
# the short name of the cell font each stands for.
MISC_FIXED = {
    "-misc-fixed-medium-r-normal--7-70-75-75-c-50-": "5x7",
    "-misc-fixed-medium-r-normal--8-80-75-75-c-50-": "5x8",
    "-misc-fixed-medium-r-normal--9-90-75-75-c-60-": "6x9",
    "-misc-fixed-medium-r-normal--10-100-75-75-c-60-": "6x10",
    "-misc-fixed-medium-r-semicondensed--12-110-75-75-c-60-": "6x12",
    "-misc-fixed-medium-r-semicondensed--13-120-75-75-c-60-": "6x13",
    "-misc-fixed-bold-r-semicondensed--13-120-75-75-c-60-": "6x13bold",
    "-misc-fixed-medium-r-normal--13-120-75-75-c-70-": "7x13",
    "-misc-fixed-bold-r-normal--13-120-75-75-c-70-": "7x13bold",
    "-misc-fixed-medium-r-normal--14-130-75-75-c-70-": "7x14",
    "-misc-fixed-bold-r-normal--14-130-75-75-c-70-": "7x14bold",
    "-misc-fixed-medium-r-normal--13-120-75-75-c-80-": "8x13",
    "-misc-fixed-bold-r-normal--13-120-75-75-c-80-": "8x13bold",
    "-misc-fixed-medium-r-normal--15-140-75-75-c-90-": "9x15",
    "-misc-fixed-bold-r-normal--15-140-75-75-c-90-": "9x15bold",
    "-misc-fixed-medium-r-normal--18-120-100-100-c-90-": "9x18",
    "-misc-fixed-bold-r-normal--18-120-100-100-c-90-": "9x18bold",
    "-misc-fixed-medium-r-normal--20-200-75-75-c-100-": "10x20",
    "-misc-fixed-medium-r-normal--24-170-100-100-c-120-": "12x24",
}
# The families: (foundry, family, spacing, slant letter of the slanted faces).
FAMILIES = (("adobe", "helvetica", "p", "o"), ("adobe", "times", "p", "i"), ("adobe", "courier", "m", "o"))
FAMILY_POINTS = (8, 10, 12, 14, 18, 24)
# Names programs open by their full names: x11perf's text tests.
FULL_NAMES = ("-adobe-times-medium-r-normal--10-100-75-75-p-54-iso8859-1",
              "-adobe-times-medium-r-normal--24-240-75-75-p-124-iso8859-1")

XLFD_FIELDS = ("FOUNDRY", "FAMILY_NAME", "WEIGHT_NAME", "SLANT", "SETWIDTH_NAME",
               "ADD_STYLE_NAME", "PIXEL_SIZE", "POINT_SIZE", "RESOLUTION_X",
               "RESOLUTION_Y", "SPACING", "AVERAGE_WIDTH", "CHARSET_REGISTRY",
               "CHARSET_ENCODING")
XLFD_NUMERIC = {"PIXEL_SIZE", "POINT_SIZE", "RESOLUTION_X", "RESOLUTION_Y", "AVERAGE_WIDTH"}


class BdfError(Exception):
    pass


class Glyph:
    """One BDF glyph; pixels are (x, y) relative to the origin, y down."""

    def __init__(self, name, encoding, advance, width, height, xoff, yoff, rows):
        self.name = name
        self.encoding = encoding
        self.advance = advance
        self.width, self.height, self.xoff, self.yoff = width, height, xoff, yoff
        self.rows = rows  # hex strings, one per row
        self.ascent = height + yoff
        self.descent = -yoff
        self.pixels = set()
        for y, row in enumerate(rows):
            value = int(row, 16) if row else 0
            bits = len(row) * 4
            for x in range(width):
                if value >> (bits - 1 - x) & 1:
                    self.pixels.add((xoff + x, y - self.ascent))


class BdfFont:
    def __init__(self):
        self.name = None
        self.size = None
        self.properties = {}
        self.glyphs = {}


def parse_property_value(text):
    if text.startswith('"'):
        if len(text) < 2 or not text.endswith('"'):
            raise BdfError("unterminated string property: " + text)
        return text[1:-1].replace('""', '"')
    return int(text)


def read_bdf(path):
    """A strict reader of the BDF 2.1 subset the generator writes."""
    with open(path, encoding="ascii") as f:
        lines = [line.rstrip("\n") for line in f]
    font = BdfFont()
    pos = 0

    def next_line():
        nonlocal pos
        if pos >= len(lines):
            raise BdfError("unexpected end of file")
        pos += 1
        return lines[pos - 1]

    def keyword(line, word, count=None):
        parts = line.split()
        if not parts or parts[0] != word:
            raise BdfError("expected %s, got %r" % (word, line))
        if count is not None and len(parts) != count + 1:
            raise BdfError("bad %s line %r" % (word, line))
        return parts[1:]

    if next_line() != "STARTFONT 2.1":
        raise BdfError("not BDF 2.1")
    font.name = next_line()[len("FONT "):]
    font.size = tuple(int(v) for v in keyword(next_line(), "SIZE", 3))
    keyword(next_line(), "FONTBOUNDINGBOX", 4)
    nprops = int(keyword(next_line(), "STARTPROPERTIES", 1)[0])
    for _ in range(nprops):
        name, _, value = next_line().partition(" ")
        if name in font.properties:
            raise BdfError("property twice: " + name)
        font.properties[name] = parse_property_value(value)
    keyword(next_line(), "ENDPROPERTIES", 0)
    nchars = int(keyword(next_line(), "CHARS", 1)[0])
    for _ in range(nchars):
        name = keyword(next_line(), "STARTCHAR", 1)[0]
        encoding = int(keyword(next_line(), "ENCODING", 1)[0])
        keyword(next_line(), "SWIDTH", 2)
        dwidth = [int(v) for v in keyword(next_line(), "DWIDTH", 2)]
        w, h, xoff, yoff = (int(v) for v in keyword(next_line(), "BBX", 4))
        keyword(next_line(), "BITMAP", 0)
        rows = []
        for _ in range(h):
            row = next_line()
            if len(row) != (w + 7) // 8 * 2 or not re.fullmatch(r"[0-9A-F]*", row):
                raise BdfError("bad bitmap row %r in %s" % (row, name))
            pad = len(row) * 4 - w
            if pad and int(row, 16) & ((1 << pad) - 1):
                raise BdfError("ink beyond the box in " + name)
            rows.append(row)
        keyword(next_line(), "ENDCHAR", 0)
        if encoding in font.glyphs:
            raise BdfError("encoding twice: %d" % encoding)
        if dwidth[1] != 0:
            raise BdfError("vertical advance in " + name)
        font.glyphs[encoding] = Glyph(name, encoding, dwidth[0], w, h, xoff, yoff, rows)
    if next_line() != "ENDFONT" or pos != len(lines):
        raise BdfError("trailing text after the glyphs")
    return font


def xlfd_fields(name):
    parts = name.split("-")
    if len(parts) != 15 or parts[0] != "":
        raise ValueError("not an XLFD name: " + name)
    return dict(zip(XLFD_FIELDS, parts[1:]))


def bdf_of(file):
    """The BDF text of a font file of the font directory."""
    return os.path.join(BDF_DIR, os.path.splitext(file)[0] + ".bdf")


def read_fonts(entries):
    """{name: parsed font} for fonts.dir entries, each file read once."""
    parsed, fonts = {}, {}
    for file, name in entries:
        if file not in parsed:
            parsed[file] = read_bdf(bdf_of(file))
        fonts[name] = parsed[file]
    return fonts


def read_fonts_dir(directory=FONT_DIR):
    with open(os.path.join(directory, "fonts.dir"), encoding="ascii") as f:
        lines = f.read().splitlines()
    count = int(lines[0])
    entries = [line.split(" ", 1) for line in lines[1:]]
    return count, entries


def read_fonts_alias(directory=FONT_DIR):
    aliases = {}
    with open(os.path.join(directory, "fonts.alias"), encoding="ascii") as f:
        for line in f.read().splitlines():
            alias, target = line.split()
            aliases[alias] = target
    return aliases


def face_dir():
    """The face directory the build used (from its cache), else Debian's."""
    try:
        with open(os.path.join(BUILD_DIR, "CMakeCache.txt"), encoding="utf-8") as f:
            for line in f:
                if line.startswith("QZ_FONT_FACE_DIR:"):
                    return line.split("=", 1)[1].strip()
    except OSError:
        pass
    return "/usr/share/fonts/truetype/dejavu"


class FontFiles(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not os.path.isdir(FONT_DIR):
            raise AssertionError("no font directory at %s: build the qzfonts target" % FONT_DIR)
        cls.count, cls.entries = read_fonts_dir()
        cls.aliases = read_fonts_alias()
        everything = read_fonts(cls.entries)
        # Each file's own name, and the habitual names given it as further names.
        cls.fonts = {name: font for name, font in everything.items() if font.name == name}
        cls.further = {name: font.name for name, font in everything.items() if font.name != name}

    def test_fonts_dir_lists_every_file_once(self):
        self.assertEqual(self.count, len(self.entries))
        names = [name for _, name in self.entries]
        self.assertEqual(len(set(names)), len(names))
        own = [file for file, name in self.entries if name in self.fonts]
        self.assertEqual(len(set(own)), len(own), "a file under two names of its own")
        on_disk = sorted(f for f in os.listdir(FONT_DIR) if f.endswith(".pcf"))
        self.assertEqual(sorted(own), on_disk)
        # The BDF directory holds the same fonts under the same names.
        count, entries = read_fonts_dir(BDF_DIR)
        self.assertEqual((count, entries), (self.count, [[os.path.basename(bdf_of(f)), n] for f, n in self.entries]))
        self.assertEqual(read_fonts_alias(BDF_DIR), self.aliases)
        self.assertEqual(len(self.fonts) + len(self.further), len(self.entries))
        for name in self.further:
            self.assertNotIn(name, self.aliases)
        for name in REQUIRED_NAMES:
            self.assertIn(name, self.further)
        self.assertIn(TEXT_FONT, names)
        self.assertIn(CURSOR_FONT, names)

    def test_one_font_per_name(self):
        """No file under two names that differ only in the average width
        (the helvetica 10 and 12 point fonts once had a second name with the
        text font's 70), and a window manager's title names with any width
        match exactly one font of their weight, slant and size."""
        widthless = {}
        for file, name in self.entries:
            parts = name.split("-")
            if len(parts) != 15:
                continue
            key = (file, "-".join(parts[:12] + parts[13:]))
            with self.subTest(name=name):
                self.assertEqual(widthless.setdefault(key, name), name, "one font under two names")
        for weight in ("medium", "bold"):
            for slant in ("r", "o"):
                for size in (10, 12):
                    prefix = "-adobe-helvetica-%s-%s-normal--%d-%d-75-75-p-" % (weight, slant, size, size * 10)
                    with self.subTest(prefix=prefix):
                        self.assertEqual(len([n for _, n in self.entries
                                              if n.startswith(prefix) and n.endswith("-iso8859-1")]), 1)

    def test_iso8859_1_cell_fonts_hold_the_line_graphics(self):
        """Codes 1-31 of every ISO 8859-1 cell font are the VT100 line
        graphics: a cell wide with ink, the line characters drawn as the
        ISO 10646 form draws their Unicode characters; code 0 stays the
        default character."""
        dec = [0x25C6, 0x2592, 0x2409, 0x240C, 0x240D, 0x240A, 0xB0, 0xB1, 0x2424, 0x240B, 0x2518, 0x2510,
               0x250C, 0x2514, 0x253C, 0x23BA, 0x23BB, 0x2500, 0x23BC, 0x23BD, 0x251C, 0x2524, 0x2534, 0x252C,
               0x2502, 0x2264, 0x2265, 0x3C0, 0x2260, 0xA3, 0xB7]
        for alias, (cell_width, _, _) in CELL_ALIASES.items():
            font = self.fonts[self.resolve(alias)]
            twin = self.fonts[self.resolve(alias)[:-len("iso8859-1")] + "iso10646-1"]
            with self.subTest(alias=alias):
                self.assertEqual(font.glyphs[0].pixels, twin.glyphs[0].pixels)
                for code, character in enumerate(dec, 1):
                    self.assertEqual(font.glyphs[code].advance, cell_width, "code %d" % code)
                    self.assertTrue(font.glyphs[code].pixels, "code %d has no ink" % code)
                    self.assertEqual(font.glyphs[code].pixels, twin.glyphs[character].pixels, "code %d" % code)

    def test_aliases_name_listed_fonts(self):
        for alias in REQUIRED_ALIASES:
            self.assertIn(alias, self.aliases)
        for alias, target in self.aliases.items():
            with self.subTest(alias=alias):
                self.assertIn(target, self.fonts)
        self.assertEqual(self.aliases["cursor"], CURSOR_FONT)
        self.assertEqual(self.aliases["fixed"], self.further["6x13"])

    def test_properties_agree_with_the_name(self):
        for name, font in self.fonts.items():
            with self.subTest(font=name):
                props = font.properties
                for field, value in xlfd_fields(name).items():
                    expected = int(value) if field in XLFD_NUMERIC else value
                    self.assertEqual(props.get(field), expected, field)
                self.assertEqual(props.get("FONT"), name)
                self.assertEqual(font.size, (props["POINT_SIZE"] // 10, props["RESOLUTION_X"],
                                             props["RESOLUTION_Y"]))
                for key in ("FONT_ASCENT", "FONT_DESCENT", "DEFAULT_CHAR"):
                    self.assertIsInstance(props.get(key), int, key)
                self.assertIn(props["DEFAULT_CHAR"], font.glyphs, "default char has no glyph")
        self.assertEqual(self.fonts[TEXT_FONT].properties["PIXEL_SIZE"], 13)
        self.assertEqual(self.fonts[CURSOR_FONT].properties["PIXEL_SIZE"], 15)

    def test_text_fonts_cover_latin1(self):
        wanted = set(range(32, 127)) | set(range(160, 256))
        for alias in ("fixed",) + tuple(CELL_ALIASES):
            with self.subTest(alias=alias):
                self.assertLessEqual(wanted, set(self.fonts[self.resolve(alias)].glyphs))
        self.assertLessEqual(wanted, set(self.fonts[TEXT_FONT].glyphs))
        # Proportional: the text font's glyphs do not all share one advance,
        # and letters have ink.
        text = self.fonts[TEXT_FONT]
        self.assertGreater(len({g.advance for g in text.glyphs.values()}), 3)
        for code in (ord("A"), ord("g"), 0xE9):
            self.assertTrue(text.glyphs[code].pixels, chr(code))

    def test_every_text_font_has_an_iso10646_form(self):
        """Same name but the charset, the same glyphs for Latin-1, and the
        wider repertoire: the characters of terminals and command-line
        programs in every face, and nothing beyond the covered blocks."""
        wide = ({0x2013, 0x2014, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2026, 0x2030, 0x2039,
                 0x203A, 0x20AC, 0x2122, 0x2264, 0x2260, 0x221E, 0x3C0, 0x3A9, 0x416, 0x142, 0x219, 0x20B9,
                 0x25C6, 0x2409, 0x23BA, 0x25A0}
                | set(range(0x2190, 0x219A)) | set(range(0x2500, 0x25A0)) | set(range(0x2800, 0x2900)))
        allowed = ({0} | set(range(0x20, 0x7F)) | set(range(0xA0, 0x180)) | {0x192} | set(range(0x1C4, 0x1CD))
                   | set(range(0x1F1, 0x1F4)) | set(range(0x1FA, 0x200)) | set(range(0x218, 0x21C))
                   | set(range(0x370, 0x3E2)) | set(range(0x3F0, 0x500)) | set(range(0x2000, 0x2200))
                   | set(range(0x2200, 0x2427)) | set(range(0x2500, 0x27C0)) | set(range(0x2800, 0x2900)))
        latin1 = [name for name in self.fonts if name.endswith("-iso8859-1")]
        wide_forms = [name for name in self.fonts if name.endswith("-iso10646-1")]
        self.assertEqual(len(latin1), len(wide_forms))
        self.assertGreater(len(latin1), 4)
        for name in latin1:
            twin_name = name[:-len("iso8859-1")] + "iso10646-1"
            with self.subTest(font=name):
                self.assertIn(twin_name, self.fonts)
                font, twin = self.fonts[name], self.fonts[twin_name]
                self.assertEqual(xlfd_fields(twin_name)["CHARSET_REGISTRY"], "iso10646")
                for code, glyph in font.glyphs.items():
                    if 0 < code < 32:
                        continue  # the line graphics of the ISO 8859-1 cell fonts
                    self.assertEqual(twin.glyphs[code].pixels, glyph.pixels, "glyph %d" % code)
                    self.assertEqual(twin.glyphs[code].advance, glyph.advance, "advance of %d" % code)
                self.assertLessEqual(wide, set(twin.glyphs))
                self.assertLessEqual(set(twin.glyphs), allowed)
                for code in (0x2500, 0x2502, 0x253C, 0x2550, 0x20AC):
                    self.assertTrue(twin.glyphs[code].pixels, "no ink in %#x" % code)
                for key in ("FONT_ASCENT", "FONT_DESCENT", "DEFAULT_CHAR", "POINT_SIZE", "PIXEL_SIZE"):
                    self.assertEqual(twin.properties[key], font.properties[key], key)

    def resolve(self, name):
        """The font a name opens: an alias's target, a further name's font."""
        return self.further.get(name, self.aliases.get(name, name))

    def test_default_names_of_programs_are_aliases(self):
        cases = {}
        for prefix, short in MISC_FIXED.items():
            cases[prefix + "iso8859-1"] = self.resolve(short)
            cases[prefix + "iso10646-1"] = self.resolve(short)[:-len("iso8859-1")] + "iso10646-1"
        for alias, target in cases.items():
            with self.subTest(alias=alias):
                self.assertEqual(self.resolve(alias), target)
        variable = xlfd_fields(self.resolve("variable"))
        self.assertEqual((variable["FAMILY_NAME"], variable["WEIGHT_NAME"], variable["SLANT"],
                          variable["POINT_SIZE"]), ("helvetica", "medium", "r", "120"))
        for name in FULL_NAMES:
            self.assertIn(name, self.fonts)

    def test_every_family_style_and_size_exists(self):
        """The families in both weights, both slants and every size, in both
        charsets, and the symbol font at the same sizes; their line is about
        as tall as their pixel size, and the slanted faces lean."""
        for foundry, family, spacing, slanted in FAMILIES:
            for weight in ("medium", "bold"):
                for slant in ("r", slanted):
                    for points in FAMILY_POINTS:
                        prefix = "-%s-%s-%s-%s-normal--%d-%d-75-75-%s-" % (
                            foundry, family, weight, slant, points, points * 10, spacing)
                        for charset in ("iso8859-1", "iso10646-1"):
                            with self.subTest(font=prefix + charset):
                                found = [n for n in self.fonts if n.startswith(prefix) and n.endswith(charset)]
                                self.assertEqual(len(found), 1, found)
                                props = self.fonts[found[0]].properties
                                height = props["FONT_ASCENT"] + props["FONT_DESCENT"]
                                self.assertTrue(points <= height <= points * 4 // 3, height)
        for points in FAMILY_POINTS:
            prefix = "-adobe-symbol-medium-r-normal--%d-%d-75-75-p-" % (points, points * 10)
            found = [n for n in self.fonts if n.startswith(prefix) and n.endswith("-adobe-fontspecific")]
            self.assertEqual(len(found), 1, prefix)
        # Shearing moves the top of an upright stroke right of its foot.
        upright = self.fonts[self.resolve("-adobe-helvetica-medium-r-normal--24-240-75-75-p-130-iso8859-1")]
        oblique = self.fonts[self.resolve("-adobe-helvetica-medium-o-normal--24-240-75-75-p-130-iso8859-1")]

        def lean(glyph):
            top = min(y for _, y in glyph.pixels)
            bottom = max(y for _, y in glyph.pixels)
            return (min(x for x, y in glyph.pixels if y == top) - min(x for x, y in glyph.pixels if y == bottom))
        self.assertEqual(lean(upright.glyphs[ord("l")]), 0)
        self.assertGreaterEqual(lean(oblique.glyphs[ord("l")]), 3)

    def test_symbol_font_holds_greek_and_mathematics(self):
        font = self.fonts[[n for n in self.fonts if n.startswith("-adobe-symbol-medium-r-normal--12-")][0]]
        sans = self.fonts[self.resolve("-adobe-helvetica-medium-r-normal--12-120-75-75-p-67-iso10646-1")]
        # pi, radical, summation, alpha, infinity: the symbol codes draw the
        # same as the Unicode characters in the sans font at the same size.
        for code, unicode in ((0x70, 0x3C0), (0xD6, 0x221A), (0xE5, 0x2211), (0x61, 0x3B1), (0xA5, 0x221E)):
            with self.subTest(code=hex(code)):
                self.assertIn(code, font.glyphs)
                self.assertTrue(font.glyphs[code].pixels)
                if unicode in sans.glyphs:
                    self.assertEqual(font.glyphs[code].pixels, sans.glyphs[unicode].pixels)
        self.assertNotIn(0x80, font.glyphs)

    def test_cell_fonts_fill_one_cell(self):
        for alias, (cell_width, cell_height, weight) in CELL_ALIASES.items():
            font = self.fonts[self.resolve(alias)]
            props = font.properties
            with self.subTest(alias=alias):
                self.assertEqual(props["WEIGHT_NAME"], weight)
                self.assertEqual(props["SPACING"].lower(), "c")
                self.assertEqual(props["AVERAGE_WIDTH"], cell_width * 10)
                self.assertEqual(props["PIXEL_SIZE"], cell_height)
                self.assertEqual(props["FONT_ASCENT"] + props["FONT_DESCENT"], cell_height)
                for code, glyph in font.glyphs.items():
                    self.assertEqual(glyph.advance, cell_width, "advance of %d" % code)
                    for x, y in glyph.pixels:
                        self.assertTrue(0 <= x < cell_width and -props["FONT_ASCENT"] <= y < props["FONT_DESCENT"],
                                        "ink of %d outside the cell at %r" % (code, (x, y)))

    def test_cursor_font_has_every_shape_and_mask(self):
        font = self.fonts[CURSOR_FONT]
        self.assertEqual(sorted(font.glyphs), list(range(154)))
        for shape in range(0, 154, 2):
            source, mask = font.glyphs[shape], font.glyphs[shape + 1]
            with self.subTest(shape=shape, name=source.name):
                self.assertTrue(source.pixels, "empty shape")
                missing = source.pixels - mask.pixels
                if missing:
                    self.fail("mask misses %d shape pixels, e.g. %r" % (len(missing), sorted(missing)[:5]))
                # The mask's box covers the shape's box around the same origin.
                self.assertLessEqual(mask.xoff, source.xoff)
                self.assertGreaterEqual(mask.xoff + mask.width, source.xoff + source.width)
                self.assertGreaterEqual(mask.ascent, source.ascent)
                self.assertGreaterEqual(mask.descent, source.descent)
                # Mask pixels beyond the shape: a visible outline.
                self.assertGreater(len(mask.pixels), len(source.pixels))
                # The hot spot lies near the drawing, within the 16 by 16 box
                # plus the mask's one-pixel rim.
                xs = [x for x, _ in mask.pixels]
                ys = [y for _, y in mask.pixels]
                self.assertLessEqual(max(xs) - min(xs) + 1, 18)
                self.assertLessEqual(max(ys) - min(ys) + 1, 18)
                self.assertTrue(min(xs) <= 0 <= max(xs) and min(ys) <= 0 <= max(ys),
                                "hot spot outside the drawing's box")
        self.assertEqual(font.glyphs[42].name, "double_arrow")
        self.assertEqual(font.glyphs[68].name, "left_ptr")
        self.assertEqual(font.glyphs[152].name, "xterm")

    def test_cursor_shapes_differ(self):
        font = self.fonts[CURSOR_FONT]
        seen = {}
        for shape in range(0, 154, 2):
            key = frozenset(font.glyphs[shape].pixels)
            self.assertNotIn(key, seen, "glyph %d draws the same as glyph %s" % (shape, seen.get(key)))
            seen[key] = shape

    def test_generator_output_repeats_byte_for_byte(self):
        generator = os.path.join(TOOL_DIR, "qzfontgen")
        self.assertTrue(os.access(generator, os.X_OK), "no generator at " + generator)
        runs = []
        with tempfile.TemporaryDirectory() as tmp:
            for run in ("a", "b"):
                out = os.path.join(tmp, run, "fonts")
                subprocess.run([generator, "--faces", face_dir(), "--out", out], check=True,
                               timeout=120, env=dict(os.environ, LC_ALL="C", TZ="UTC"))
                files = {}
                for file in sorted(os.listdir(out)):
                    with open(os.path.join(out, file), "rb") as f:
                        files[file] = f.read()
                runs.append(files)
        self.assertTrue(runs[0] == runs[1], "two runs wrote different bytes")
        built = {}
        for file in sorted(os.listdir(FONT_DIR)):
            with open(os.path.join(FONT_DIR, file), "rb") as f:
                built[file] = f.read()
        self.assertEqual(sorted(runs[0]), sorted(built))
        for file in runs[0]:
            self.assertTrue(runs[0][file] == built[file], "%s differs from the build's" % file)


def parse_check_output(text):
    """Records printed by qzfontcheck: listed names and one entry per font."""
    listed, fonts, current = [], {}, None
    for line in text.splitlines():
        word, _, rest = line.partition(" ")
        if word == "list":
            listed.append(rest)
        elif word == "font":
            requested, resolved = rest.split(" ")
            current = {"resolved": resolved, "props": {}, "glyphs": {}}
            fonts[requested] = current
        elif word == "info":
            current["info"] = [int(v) for v in rest.split()]
        elif word == "prop":
            name, kind, value = (rest.split(" ", 2) + [""])[:3]
            current["props"][name] = int(value) if kind == "int" else value
        elif word == "check":
            current["check"] = rest
        elif word == "glyph":
            parts = rest.split(" ")
            if parts[1] == "none":
                current["glyphs"][int(parts[0])] = None
            else:
                metrics = tuple(int(v) for v in parts[1:6])
                rows = [] if parts[6] == "-" else parts[6].split(",")
                current["glyphs"][int(parts[0])] = (metrics, rows)
    return listed, fonts


class FontLibraryReadsTheFonts(unittest.TestCase):
    """The font library's own reading of each font matches the file's."""

    @classmethod
    def setUpClass(cls):
        checker = os.path.join(TOOL_DIR, "qzfontcheck")
        if not os.access(checker, os.X_OK):
            raise AssertionError("no qzfontcheck at %s: build the qzfontcheck target" % checker)
        _, cls.entries = read_fonts_dir()
        cls.aliases = read_fonts_alias()
        everything = read_fonts(cls.entries)
        cls.files = {name: font for name, font in everything.items() if font.name == name}
        cls.further = {name: font.name for name, font in everything.items() if font.name != name}
        names = [name for _, name in cls.entries] + sorted(cls.aliases)
        result = subprocess.run([checker, "--check", "--faces", face_dir(), FONT_DIR] + names, capture_output=True,
                                text=True, timeout=300)
        cls.listed, cls.opened = parse_check_output(result.stdout)
        cls.status, cls.stderr = result.returncode, result.stderr

    def test_every_text_font_passes_the_library_side_check(self):
        """qzfontcheck's judgement of each text font as the library reads it:
        the default character, the line or cell height, arrowheads, in the
        cell fonts the box drawing joins and the blocks, in the ISO 8859-1
        cell fonts the line graphics, the Braille dot grid, and the ISO
        10646 fonts' coverage of their faces' blocks."""
        failed = {name: font["check"] for name, font in self.opened.items()
                  if font.get("check", "ok") != "ok"}
        self.assertEqual(failed, {})
        self.assertEqual(self.status, 0, self.stderr)
        judged = [name for name, font in self.opened.items() if "check" in font]
        self.assertGreater(len(judged), len(self.entries) // 2)

    def test_every_name_and_alias_is_listed(self):
        for _, name in self.entries:
            self.assertIn(name, self.listed)
        for alias in self.aliases:
            self.assertIn(alias, self.listed)

    def test_aliases_open_their_fonts(self):
        for alias, target in self.aliases.items():
            with self.subTest(alias=alias):
                self.assertEqual(self.opened[alias]["resolved"], target)
                self.assertEqual(self.opened[alias]["glyphs"], self.opened[target]["glyphs"])
        # A further name opens its file: the font whose FONT it carries.
        for name, target in self.further.items():
            with self.subTest(name=name):
                self.assertEqual(self.opened[name]["props"]["FONT"], target)
                self.assertEqual(self.opened[name]["glyphs"], self.opened[target]["glyphs"])

    def test_library_metrics_and_bits_match_the_files(self):
        for name, font in self.files.items():
            opened = self.opened[name]
            first_col, last_col, first_row, last_row, default_ch, ascent, descent, _ = opened["info"]
            with self.subTest(font=name):
                # Codes above 255 make a two-byte font: the high byte is
                # the row, the low byte the column.
                self.assertEqual((first_row, last_row), (min(font.glyphs) >> 8, max(font.glyphs) >> 8))
                self.assertEqual((first_col, last_col),
                                 (min(c & 0xFF for c in font.glyphs), max(c & 0xFF for c in font.glyphs)))
                self.assertEqual(default_ch, font.properties["DEFAULT_CHAR"])
                self.assertEqual((ascent, descent),
                                 (font.properties["FONT_ASCENT"], font.properties["FONT_DESCENT"]))
                for prop, value in opened["props"].items():
                    if prop in font.properties:
                        self.assertEqual(value, font.properties[prop], prop)
                default = opened["glyphs"][default_ch]
                codes = [row << 8 | col for row in range(first_row, last_row + 1)
                         for col in range(first_col, last_col + 1)]
                for code in codes:
                    got = opened["glyphs"][code]
                    glyph = font.glyphs.get(code)
                    if glyph is None:
                        # A missing character shows the default character.
                        self.assertEqual(got, default, "character %d" % code)
                        continue
                    expected_metrics = (glyph.xoff, glyph.xoff + glyph.width, glyph.advance,
                                        glyph.ascent, glyph.descent)
                    self.assertIsNotNone(got, "character %d" % code)
                    self.assertEqual(got[0], expected_metrics, "metrics of %d" % code)
                    expected_rows = glyph.rows if glyph.width and glyph.height else []
                    self.assertEqual(got[1], expected_rows, "bits of %d" % code)


if __name__ == "__main__":
    unittest.main()
