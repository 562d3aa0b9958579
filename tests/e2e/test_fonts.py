"""Fonts through the real binary and raw clients: start-up with and without
the default fonts, the font path requests, opening and closing, QueryFont
and QueryTextExtents against this test's own reading of the generated BDF
files, and listing with and without information.

Until the request vector serves the font requests, the tests that need them
skip themselves (the server answers BadRequest).
"""

import os
import shutil
import struct
import tempfile
import unittest

import rawx
from qzharness import BUILD_DIR, Server, ServerWithKeeper, require_server

FONT_DIR = os.path.join(BUILD_DIR, "qzfonts", "all_pcf")
# The same fonts as BDF text, which this test reads.
BDF_DIR = os.path.join(BUILD_DIR, "tools", "qzfontgen", "bdf")
TEXT_FONT = "-velmor-qzcor-medium-r-normal--13-120-75-75-p-70-iso8859-1"
CURSOR_FONT = "-velmor-qzzpd-medium-r-normal--15-140-75-75-p-119-velmor-fontspecific"
FIXED_6X13 = "-velmor-qzfix-medium-r-normal--13-120-75-75-c-60-iso8859-1"

OPEN_FONT, CLOSE_FONT, QUERY_FONT, QUERY_TEXT_EXTENTS = 45, 46, 47, 48
LIST_FONTS, LIST_FONTS_WITH_INFO, SET_FONT_PATH, GET_FONT_PATH = 49, 50, 51, 52
BAD_REQUEST, BAD_VALUE, BAD_FONT, BAD_NAME, BAD_LENGTH = 1, 2, 7, 15, 16

# The library keeps these as the font's own fields, not as properties, and
# derives these others from the name and the glyphs.
FIELD_PROPERTIES = {"FONT_ASCENT", "FONT_DESCENT", "DEFAULT_CHAR"}
DERIVED_PROPERTIES = {"QUAD_WIDTH", "RESOLUTION", "WEIGHT", "X_HEIGHT"}


# ---- The test's own reading of the BDF files -------------------------------------

class Glyph:
    def __init__(self, advance, w, h, xoff, yoff, rows):
        self.advance = advance
        self.declared = (xoff, xoff + w, advance, h + yoff, -yoff)
        ink = [(x, y) for y, row in enumerate(rows) for x in range(w)
               if int(row, 16) >> (len(row) * 4 - 1 - x) & 1]
        if not ink:
            self.ink = (0, 0, advance, 0, 0)
        else:
            xs = [x for x, _ in ink]
            ys = [y for _, y in ink]
            self.ink = (xoff + min(xs), xoff + max(xs) + 1, advance,
                        h + yoff - min(ys), max(ys) + 1 - (h + yoff))


def read_bdf(path):
    """(properties as raw text, {encoding: Glyph})."""
    props, glyphs = {}, {}
    with open(path, encoding="ascii") as f:
        lines = iter(f.read().splitlines())
    for line in lines:
        word, _, rest = line.partition(" ")
        if word == "STARTPROPERTIES":
            for _ in range(int(rest)):
                name, _, value = next(lines).partition(" ")
                props[name] = value
        elif word == "ENCODING":
            encoding = int(rest)
        elif word == "DWIDTH":
            advance = int(rest.split()[0])
        elif word == "BBX":
            w, h, xoff, yoff = (int(v) for v in rest.split())
        elif word == "BITMAP":
            rows = [next(lines) for _ in range(h)]
            glyphs[encoding] = Glyph(advance, w, h, xoff, yoff, rows)
    return props, glyphs


def bdf_of(path):
    """The BDF text of a font file of the font directory."""
    return os.path.join(BDF_DIR, os.path.splitext(os.path.basename(path))[0] + ".bdf")


def font_files():
    with open(os.path.join(FONT_DIR, "fonts.dir"), encoding="ascii") as f:
        lines = f.read().splitlines()[1:]
    return {name: os.path.join(FONT_DIR, file) for file, name in (l.split(" ", 1) for l in lines)}


def aliases():
    with open(os.path.join(FONT_DIR, "fonts.alias"), encoding="ascii") as f:
        return dict(line.split() for line in f if line.strip())


def expected_query(path):
    """What QueryFont must answer: bounds, ranges, fields, properties and
    character metrics (none for equal ink bounds). Glyphs that all declare
    one box report their ink."""
    props, glyphs = read_bdf(bdf_of(path))
    inks = [g.ink for g in glyphs.values()]
    low = tuple(min(m[i] for m in inks) for i in range(5))
    high = tuple(max(m[i] for m in inks) for i in range(5))
    constant = len({g.declared for g in glyphs.values()}) == 1
    # Codes above 255 make a two-byte font: rows are the high byte, columns
    # the low byte, and the character metrics run row by row over the
    # columns every row shares.
    first, last = min(code & 0xFF for code in glyphs), max(code & 0xFF for code in glyphs)
    first_row, last_row = min(code >> 8 for code in glyphs), max(code >> 8 for code in glyphs)
    infos = []
    if low != high:
        for row in range(first_row, last_row + 1):
            for col in range(first, last + 1):
                g = glyphs.get(row << 8 | col)
                infos.append((0, 0, 0, 0, 0) if g is None else (g.ink if constant else g.declared))
    return {"min": low, "max": high, "first": first, "last": last, "rows": (first_row, last_row),
            "default": int(props["DEFAULT_CHAR"]), "ascent": int(props["FONT_ASCENT"]),
            "descent": int(props["FONT_DESCENT"]),
            "props": {k: v for k, v in props.items() if k not in FIELD_PROPERTIES},
            "infos": infos}


# ---- Requests ------------------------------------------------------------------------

def open_font(c, fid, name):
    name = name.encode()
    return c.request(OPEN_FONT, c.pack("IH2x", fid, len(name)) + name)


def list_body(c, max_names, pattern):
    pattern = pattern.encode() if isinstance(pattern, str) else pattern
    return c.pack("HH", max_names, len(pattern)) + pattern


def counted(names):
    return b"".join(bytes([len(n)]) + n.encode() for n in names)


def listed_names(c, p):
    count = c.unpack("H", p.raw, 8)[0]
    names, at = [], 32
    for _ in range(count):
        n = p.raw[at]
        names.append(p.raw[at + 1:at + 1 + n].decode())
        at += n + 1
    return names


def char_info(c, raw, at):
    return c.unpack("hhhhh", raw, at)


def get_font_path(c):
    p = c.reply(c.request(GET_FONT_PATH))
    count = c.unpack("H", p.raw, 8)[0]
    names, at = [], 32
    for _ in range(count):
        n = p.raw[at]
        names.append(p.raw[at + 1:at + 1 + n].decode())
        at += n + 1
    return names


class FontServer(ServerWithKeeper):
    """One server with the default fonts for the request tests."""

    server_name = "fonts"
    keeper_attribute = "anchor"
    server_end = "close"

    @classmethod
    def setUpClass(cls):
        require_server()
        super().setUpClass()

    @classmethod
    def open_keeper(cls):
        # A client that stays connected keeps the server from resetting
        # between the tests' own connections.
        anchor = rawx.Connection.unix(cls.server.number, "l")
        anchor.handshake()
        return anchor

    def connect(self):
        c = rawx.Connection.unix(self.server.number, "l")
        self.addCleanup(c.close)
        self.assertEqual(c.handshake().status, 1, self.server.describe())
        base = c.setup.resource_id_base
        self.ids = iter(range(base + 1, base + 1000))
        # The font requests must be in the request vector.
        open_font(c, base, "fixed")
        if any(p.kind == "error" and p.error_code == BAD_REQUEST for p in c.sync()):
            self.skipTest("the font requests are not served yet")
        c.request(CLOSE_FONT, c.pack("I", base))
        self.assertEqual(c.sync(), [])
        return c

    def assert_error(self, c, seq, code, value=None, major=None):
        p = c.reply(seq)
        self.assertEqual(p.kind, "error", p)
        self.assertEqual(p.error_code, code, p)
        if value is not None:
            self.assertEqual(p.bad_value, value, p)
        if major is not None:
            self.assertEqual(p.major_opcode, major, p)

    def test_the_path_is_the_one_default_element_and_refusals_keep_it(self):
        c = self.connect()
        default = [FONT_DIR + ":unscaled"]
        self.assertEqual(get_font_path(c), default)
        cases = [
            ("refused at the third name", 3, counted([FONT_DIR, FONT_DIR, "/nonexistent"]), None, BAD_VALUE, 2),
            ("names that overrun the request", 3, counted(["/ab", "/cd"]), None, BAD_LENGTH, None),
            ("four spare bytes", 1, counted([FONT_DIR]) + bytes(4), None, BAD_LENGTH, None),
        ]
        for what, count, names, length, code, value in cases:
            with self.subTest(what):
                seq = c.request(SET_FONT_PATH, c.pack("H2x", count) + names, length=length)
                self.assert_error(c, seq, code, value, SET_FONT_PATH)
                self.assertEqual(get_font_path(c), default)
        c.request(SET_FONT_PATH, c.pack("H2x", 2) + counted([FONT_DIR, FONT_DIR]))
        self.assertEqual(c.sync(), [])
        self.assertEqual(get_font_path(c), [FONT_DIR, FONT_DIR])
        c.request(SET_FONT_PATH, c.pack("H2x", 0))
        self.assertEqual(c.sync(), [])
        self.assertEqual(get_font_path(c), default, "an empty list restores the default")

    def test_open_and_close_errors_carry_the_id(self):
        c = self.connect()
        fid = next(self.ids)
        self.assert_error(c, open_font(c, fid, "no-such-font"), BAD_NAME, fid, OPEN_FONT)
        self.assert_error(c, c.request(CLOSE_FONT, c.pack("I", fid)), BAD_FONT, fid, CLOSE_FONT)
        open_font(c, fid, "fixed")
        c.request(CLOSE_FONT, c.pack("I", fid))
        self.assertEqual(c.sync(), [])

    def test_query_font_reports_what_the_bdf_files_hold(self):
        c = self.connect()
        for name, path in sorted(font_files().items()):
            with self.subTest(name):
                fid = next(self.ids)
                open_font(c, fid, name)
                p = c.reply(c.request(QUERY_FONT, c.pack("I", fid)))
                self.assertEqual(p.kind, "reply", p)
                e = expected_query(path)
                r = p.raw
                self.assertEqual(char_info(c, r, 8), e["min"])
                self.assertEqual(char_info(c, r, 24), e["max"])
                first, last, default, nprops = c.unpack("HHHH", r, 40)
                ascent, descent, ninfos = c.unpack("hhI", r, 52)
                self.assertEqual((first, last, default), (e["first"], e["last"], e["default"]))
                self.assertEqual(c.unpack("BB", r, 49), e["rows"])
                self.assertEqual((ascent, descent), (e["ascent"], e["descent"]))
                self.assertEqual(len(r), 60 + 8 * nprops + 12 * ninfos)
                props = {}
                for i in range(nprops):
                    atom, value = c.unpack("II", r, 60 + 8 * i)
                    props[atom] = value
                names = {}
                for atom in props:
                    q = c.reply(c.get_atom_name(atom))
                    names[atom] = q.raw[32:32 + c.unpack("H", q.raw, 8)[0]].decode()
                got = {}
                for atom, value in props.items():
                    text = e["props"].get(names[atom], "")
                    if text.startswith('"'):
                        q = c.reply(c.get_atom_name(value))
                        got[names[atom]] = '"%s"' % q.raw[32:32 + c.unpack("H", q.raw, 8)[0]].decode()
                    else:
                        got[names[atom]] = str(struct.unpack("i", struct.pack("I", value))[0])
                for key, value in e["props"].items():
                    self.assertEqual(got.get(key), value, key)
                self.assertLessEqual(set(got) - set(e["props"]), DERIVED_PROPERTIES)
                infos = [char_info(c, r, 60 + 8 * nprops + 12 * i) for i in range(ninfos)]
                self.assertEqual(infos, e["infos"])
                c.request(CLOSE_FONT, c.pack("I", fid))

    def test_query_font_properties_of_the_files_equal_those_of_their_bdf_text(self):
        """The library adds properties to a font it reads as BDF text; the
        binary files carry the same ones, so QueryFont lists the same atoms
        and values in the same order from either form."""
        c = self.connect()
        self.addCleanup(lambda: c.request(SET_FONT_PATH, c.pack("H2x", 0)) and c.sync())
        cases = [
            ("a cell font", FIXED_6X13),
            ("a proportional font", TEXT_FONT),
            ("a bold cell font", "-velmor-qzfix-bold-r-normal--13-120-75-75-c-70-iso8859-1"),
            # Glyphs with neither ink nor advance take no part in the bounds.
            ("an ISO 10646 font", "-adobe-times-medium-r-normal--14-140-75-75-p-74-iso10646-1"),
            # No X_HEIGHT of its own: the library adds one.
            ("the cursor font", CURSOR_FONT),
        ]

        def properties(directory, name):
            c.request(SET_FONT_PATH, c.pack("H2x", 1) + counted([directory]))
            fid = next(self.ids)
            open_font(c, fid, name)
            p = c.reply(c.request(QUERY_FONT, c.pack("I", fid)))
            c.request(CLOSE_FONT, c.pack("I", fid))
            self.assertEqual(c.sync(), [])
            self.assertEqual(p.kind, "reply", p)
            nprops = c.unpack("H", p.raw, 46)[0]
            return [c.unpack("II", p.raw, 60 + 8 * i) for i in range(nprops)]

        def atom_name(atom):
            q = c.reply(c.get_atom_name(atom))
            return q.raw[32:32 + c.unpack("H", q.raw, 8)[0]].decode()

        for what, name in cases:
            with self.subTest(what):
                self.assertIn(name, font_files())
                from_bdf = properties(BDF_DIR, name)
                from_file = properties(FONT_DIR, name)
                self.assertEqual([(atom_name(a), v) for a, v in from_file],
                                 [(atom_name(a), v) for a, v in from_bdf])

    def test_text_extents_of_hello_sum_the_advances(self):
        c = self.connect()
        fid = next(self.ids)
        open_font(c, fid, TEXT_FONT)
        _, glyphs = read_bdf(bdf_of(font_files()[TEXT_FONT]))
        # An odd number of characters sets the odd-length flag.
        cases = [("Hello", 1, "Hello"), ("Hi", 0, "Hi"), ("Hi", 1, "H")]
        for text, odd, measured in cases:
            with self.subTest(text=text, odd=odd):
                chars = b"".join(b"\0" + ch.encode() for ch in text)
                p = c.reply(c.request(QUERY_TEXT_EXTENTS, c.pack("I", fid) + chars, detail=odd))
                width, left, right = c.unpack("iii", p.raw, 16)
                self.assertEqual(width, sum(glyphs[ord(ch)].advance for ch in measured))
                self.assertEqual(left, glyphs[ord(measured[0])].declared[0])
        self.assert_error(c, c.request(QUERY_TEXT_EXTENTS, c.pack("I", fid), detail=1), BAD_LENGTH)

    def test_list_fonts_gives_the_generated_names_and_the_aliases(self):
        c = self.connect()
        everything = set(font_files()) | set(aliases())
        cases = [("*", everything), ("", set()), ("*" * 300, set()), ("fixed", {"fixed"})]
        for pattern, expected in cases:
            with self.subTest(pattern=pattern[:20]):
                p = c.reply(c.request(LIST_FONTS, list_body(c, 1000, pattern)))
                names = listed_names(c, p)
                self.assertEqual(len(names), len(expected))
                self.assertEqual(set(names), expected)

    def test_list_fonts_with_info_of_fixed_gives_one_reply_then_the_last(self):
        c = self.connect()
        fid = next(self.ids)
        open_font(c, fid, FIXED_6X13)
        q = c.reply(c.request(QUERY_FONT, c.pack("I", fid))).raw
        nprops = c.unpack("H", q, 46)[0]
        info = q[8:56] + q[60:60 + 8 * nprops]

        seq = c.request(LIST_FONTS_WITH_INFO, list_body(c, 100, "fixed"))
        first = c.reply(seq)
        self.assertEqual(first.raw[60 + 8 * nprops:60 + 8 * nprops + first.raw[1]], b"fixed")
        self.assertEqual(first.raw[8:56] + first.raw[60:60 + 8 * nprops], info)
        last = c.read_packet()
        self.assertEqual(last.sequence, seq)
        self.assertEqual(last.length, 7)
        self.assertEqual(last.raw[1], 0)
        self.assertEqual(last.raw[8:], bytes(52))


class StartUp(unittest.TestCase):
    """The default fonts must be found at start."""

    def setUp(self):
        require_server()
        self.tmp = tempfile.mkdtemp(prefix="qz-fonts-")
        self.addCleanup(shutil.rmtree, self.tmp, True)

    def font_dir_without(self, name):
        """A copy of the font directory lacking one font."""
        copy = os.path.join(self.tmp, "fonts")
        os.makedirs(copy)
        kept = {n: p for n, p in font_files().items() if n != name}
        with open(os.path.join(copy, "fonts.dir"), "w", encoding="ascii") as f:
            f.write("%d\n" % len(kept))
            for n, p in sorted(kept.items()):
                shutil.copy(p, copy)
                f.write("%s %s\n" % (os.path.basename(p), n))
        with open(os.path.join(copy, "fonts.alias"), "w", encoding="ascii") as f:
            for alias, target in aliases().items():
                if target != name:
                    f.write("%s %s\n" % (alias, target))
        return copy

    def run_to_exit(self, args):
        s = Server(args, name="fonts-start").spawn()
        self.addCleanup(s.close)
        return s.wait(30), s.log()

    def test_missing_text_font_stops_the_server(self):
        status, log = self.run_to_exit(["-fp", self.font_dir_without(TEXT_FONT)])
        self.assertEqual(status, 1, log)
        self.assertIn("could not open default font '%s'" % TEXT_FONT, log)

    def test_a_font_path_that_does_not_exist_is_logged(self):
        missing = os.path.join(self.tmp, "no-such-directory")
        status, log = self.run_to_exit(["-fp", missing])
        self.assertEqual(status, 1, log)
        self.assertIn("failed to set default font path '%s'" % missing, log)
        self.assertLess(log.index("failed to set default font path"), log.index("could not open default font"))

    def test_missing_cursor_font_stops_the_server(self):
        s = Server(["-fp", self.font_dir_without(CURSOR_FONT)], name="fonts-start").spawn()
        self.addCleanup(s.close)
        status = s.wait(5)
        if status is None:
            self.skipTest("the root cursor is not made from the cursor font yet")
        self.assertEqual(status, 1, s.log())
        self.assertIn("could not create cursor: font '%s', glyph 42" % CURSOR_FONT, s.log())


if __name__ == "__main__":
    unittest.main()
