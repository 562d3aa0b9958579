"""Font folders whose files are not regular files: the server never lets
the font library open them, so no request waits on a FIFO.

A SetFontPath naming a folder whose fonts.dir or fonts.alias is a FIFO
answers BadValue at once and leaves the path as it was. A folder whose
fonts.dir names a FIFO as a font file is taken, but that font is not found
(OpenFont answers BadName at once, by its name and by a pattern, and
ListFontsWithInfo lists nothing for it), while the folder's regular font
opens by its exact name. A second client is answered throughout.
"""

import os
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import qzharness  # noqa: E402
import rawx  # noqa: E402
from qzharness import RoundTripWatch, Server  # noqa: E402
from test_fonts import (BAD_NAME, BAD_VALUE, CLOSE_FONT, FONT_DIR, LIST_FONTS_WITH_INFO, OPEN_FONT,  # noqa: E402
                        SET_FONT_PATH, counted, get_font_path, list_body, open_font)

FIFO_FONT = "-qztest-fifo-medium-r-normal--13-120-75-75-c-60-iso8859-1"
GOOD_FONT = "-qztest-good-medium-r-normal--13-120-75-75-c-60-iso8859-1"
# Every answer comes at once; a server that opened a FIFO would answer
# nothing at all. The watching client's worst round trip is bounded an
# order of magnitude above 0.2 s.
ANSWER_SECONDS = 10
WORST_TRIP_SECONDS = 2.0


def first_font_file():
    with open(os.path.join(FONT_DIR, "fonts.dir"), encoding="ascii") as f:
        return os.path.join(FONT_DIR, f.read().splitlines()[1].split(" ", 1)[0])


class FontFolderFiles(unittest.TestCase):

    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="qz-fontfiles-")
        self.addCleanup(shutil.rmtree, self.folder, True)
        self.server = Server(name="font-folder-files")
        self.addCleanup(self.server.close)
        self.server.start()
        self.c = rawx.Connection.unix(self.server.number)
        self.addCleanup(self.c.close)
        self.assertEqual(self.c.handshake().status, 1)
        self.fid = self.c.setup.resource_id_base | 1

    def folder_with(self, name):
        path = os.path.join(self.folder, name)
        os.makedirs(path)
        return path

    def answer(self, seq):
        return self.c.reply(seq, timeout=ANSWER_SECONDS)

    def test_a_folder_whose_dir_or_alias_file_is_a_fifo_is_refused(self):
        c = self.c
        default = get_font_path(c)
        with RoundTripWatch(self.server) as watch:
            for file in ("fonts.dir", "fonts.alias"):
                with self.subTest(file):
                    folder = self.folder_with(file)
                    os.mkfifo(os.path.join(folder, file))
                    p = self.answer(c.request(SET_FONT_PATH, c.pack("H2x", 2) + counted([FONT_DIR, folder])))
                    self.assertEqual((p.kind, p.error_code, p.bad_value), ("error", BAD_VALUE, 1), p)
                    self.assertEqual(get_font_path(c), default)
        self.assertLess(watch.worst, WORST_TRIP_SECONDS)

    def test_a_font_file_that_is_a_fifo_is_not_found(self):
        c = self.c
        folder = self.folder_with("fonts")
        # The good font keeps the format its name says (the library picks
        # the reader by the file's extension).
        source = first_font_file()
        extension = os.path.splitext(source)[1]
        os.mkfifo(os.path.join(folder, "fifo" + extension))
        shutil.copy(source, os.path.join(folder, "good" + extension))
        with open(os.path.join(folder, "fonts.dir"), "w", encoding="ascii") as f:
            f.write("2\nfifo%s %s\ngood%s %s\n" % (extension, FIFO_FONT, extension, GOOD_FONT))
        c.request(SET_FONT_PATH, c.pack("H2x", 2) + counted([folder, FONT_DIR]))
        self.assertEqual(c.sync(timeout=ANSWER_SECONDS), [])
        self.assertEqual(get_font_path(c), [folder, FONT_DIR])

        with RoundTripWatch(self.server) as watch:
            for name in (FIFO_FONT, FIFO_FONT.upper(), "-qztest-fifo-*"):
                with self.subTest(name):
                    p = self.answer(open_font(c, self.fid, name))
                    self.assertEqual((p.kind, p.error_code, p.bad_value), ("error", BAD_NAME, self.fid), p)
            # The information would come from opening the fonts: only the
            # final reply (name length 0), the folder is not asked.
            p = self.answer(c.request(LIST_FONTS_WITH_INFO, list_body(c, 1000, "-qztest-*")))
            self.assertEqual((p.kind, p.raw[1]), ("reply", 0), p)
            open_font(c, self.fid, GOOD_FONT.upper())
            c.request(CLOSE_FONT, c.pack("I", self.fid))
            self.assertEqual(c.sync(timeout=ANSWER_SECONDS), [])
            # The rest of the path is served as before.
            open_font(c, self.fid, "fixed")
            self.assertEqual(c.sync(timeout=ANSWER_SECONDS), [])
        self.assertLess(watch.worst, WORST_TRIP_SECONDS)
        self.assertTrue(self.server.alive(), self.server.describe())


if __name__ == "__main__":
    qzharness.main()
