"""The source guide (xserver/README.md) names real places: every step of its
paths, written as `folder/file.cc` `Function`, names a file that exists and
a function that file defines, and every folder it describes exists. Each
of its three paths (a drawing request, GetImage, an XTEST motion) names the
procedures that carry it, and its glossary holds the words that name two
things."""

import os
import re
import sys
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SOURCE = os.path.join(ROOT, "xserver")
GUIDE = os.path.join(SOURCE, "README.md")

STEP = re.compile(r"`([\w/]+\.(?:cc|h|c))` `(\w+)`")
FOLDER = re.compile(r"^- `([\w]+)/`")

# Each path's heading (a part of it) and procedures its steps must name.
PATHS = {
    "PolyFillRectangle": ["WaitForSomething", "Dispatch", "ProcPolyFillRectangle", "SpritePolyFillRect",
                          "cfbPolyFillRect", "cfbFillRectSolidCopy"],
    "GetImage": ["cfbSetupScreen", "miInitializeBackingStore", "vfbScreenInit", "miSpriteInitialize",
                 "mfbScreenInit", "ProcGetImage", "DoGetImage", "miSpriteGetImage", "vfbMultiDepthGetImage",
                 "cfbGetImage", "cfbDoBitbltCopy"],
    "XTEST motion": ["ProcXTestFakeInput", "miPointerSetCursorPosition", "miPointerWarpCursor", "miPointerUpdate",
                     "ProcessPointerEvent", "CheckMotion", "DoEnterLeaveEvents", "DeliverDeviceEvents"],
}
GLOSSARY = "Words that name two things"
WORDS = ["Sprite", "Pointer", "Cursor", "The drawable and GC cache", "Wrapping and unwrapping", "Generation and reset"]


def sections(text):
    """The guide's second-level sections: heading -> body."""
    out = {}
    heading = None
    for line in text.splitlines():
        if line.startswith("## "):
            heading = line[3:]
            out[heading] = []
        elif heading is not None:
            out[heading].append(line)
    return {h: "\n".join(body) for h, body in out.items()}


def section(text, part):
    found = [body for heading, body in sections(text).items() if part in heading]
    return found[0] if len(found) == 1 else None


def defines(path, name):
    """Whether a line of the file begins a definition of name: the name, then
    its parameter list, at the start of a declaration that is not ended by a
    semicolon on the same line (a definition, not a prototype or a call)."""
    pattern = re.compile(r"^(?:[\w:<>*&,\s]+\s)?[*&]?%s\s*\(" % re.escape(name))
    with open(path) as f:
        for line in f:
            if line[:1].isspace() or line.startswith(("//", "#")):
                continue
            if pattern.match(line) and not line.rstrip().endswith(";"):
                return True
    return False


class Guide(unittest.TestCase):

    def setUp(self):
        with open(GUIDE) as f:
            self.text = f.read()

    def test_request_path_names_defined_functions(self):
        steps = STEP.findall(self.text)
        self.assertGreaterEqual(len(steps), 6, "no request path in the guide")
        for file, name in steps:
            with self.subTest(file=file, function=name):
                path = os.path.join(SOURCE, file)
                self.assertTrue(os.path.isfile(path), "%s does not exist" % file)
                self.assertTrue(defines(path, name), "%s does not define %s" % (file, name))

    def test_each_path_names_the_procedures_that_carry_it(self):
        for part, names in PATHS.items():
            with self.subTest(path=part):
                body = section(self.text, part)
                self.assertIsNotNone(body, "no one section about %s" % part)
                named = {name for _, name in STEP.findall(body)}
                self.assertEqual([n for n in names if n not in named], [], "steps missing from the %s path" % part)

    def test_glossary_holds_the_words(self):
        body = section(self.text, GLOSSARY)
        self.assertIsNotNone(body, "no glossary")
        for word in WORDS:
            with self.subTest(word=word):
                self.assertRegex(body, r"(?m)^- %s:" % re.escape(word))

    def test_described_folders_exist(self):
        folders = [m.group(1) for line in self.text.splitlines() for m in [FOLDER.match(line)] if m]
        self.assertTrue(folders)
        for folder in folders:
            with self.subTest(folder=folder):
                where = os.path.join(ROOT, folder) if folder in ("includes", "tests", "bench") else os.path.join(SOURCE, folder)
                self.assertTrue(os.path.isdir(where), "%s/ does not exist" % folder)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
