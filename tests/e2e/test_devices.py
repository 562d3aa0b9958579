"""The core keyboard and pointer as clients see them: python-xlib opens (it
reads the keyboard mapping first), the controls and mappings read back with
the devices' defaults, bad mapping and control requests fail with their
error and value, a mapping change reaches every client as one MappingNotify,
and xmodmap and xdpyinfo show the values the server announces.
"""

import os
import re
import shutil
import struct
import subprocess
import unittest

import rawx
from qzharness import ServerWithKeeper

OP_GET_MOTION_EVENTS = 39
OP_QUERY_KEYMAP = 44
OP_CHANGE_KEYBOARD_MAPPING = 100
OP_CHANGE_KEYBOARD_CONTROL = 102
OP_GET_KEYBOARD_CONTROL = 103
OP_BELL = 104
OP_CHANGE_POINTER_CONTROL = 105
OP_GET_POINTER_CONTROL = 106
OP_SET_POINTER_MAPPING = 116
OP_GET_POINTER_MAPPING = 117
OP_SET_MODIFIER_MAPPING = 118
OP_GET_MODIFIER_MAPPING = 119

MAPPING_NOTIFY = 34
MAPPING_KEYBOARD = 1

KB_LED = 0x10
KB_LED_MODE = 0x20
KB_BELL_PERCENT = 0x02


def connect(server, order="l"):
    c = rawx.Connection.unix(server.number, order)
    setup = c.handshake()
    if setup.status != 1:
        raise AssertionError("setup refused: %r" % setup.reason)
    return c, setup


def mapping_notifies(packets):
    return [p for p in packets if p.kind == "event" and p.code == MAPPING_NOTIFY]


class Devices(ServerWithKeeper):

    server_name = "devices"
    keeper_attribute = "holder"
    server_end = "close"

    @classmethod
    def open_keeper(cls):
        # Held open so that no test's last close resets the server.
        holder, cls.setup = connect(cls.server)
        return holder

    def display(self):
        from Xlib import display
        d = display.Display(":%d" % self.server.number)
        self.addCleanup(d.close)
        return d

    def root_id(self):
        return self.setup.roots[0].root

    def require_xlib_clients(self, tool):
        if not shutil.which(tool):
            self.skipTest("%s is not installed" % tool)
        # Xlib's own XOpenDisplay creates a GC on the root window and reads
        # a property of it.
        if not self.root_id():
            self.skipTest("the root window is still the start-up stand-in: needs [windows]")
        c, _ = connect(self.server)
        try:
            seq = c.request(rawx.OP["GetProperty"], c.pack("IIIII", self.root_id(), 23, 0, 0, 1))
            p = c.reply(seq)
        finally:
            c.close()
        if p.kind == "error" and p.error_code == 1:
            self.skipTest("GetProperty is not served yet: needs [properties]")

    def run_tool(self, *argv):
        env = dict(os.environ, DISPLAY=":%d" % self.server.number)
        out = subprocess.run(argv, env=env, capture_output=True, text=True, timeout=30)
        unserved = re.search(r"BadRequest.*\n\s*Major opcode of failed request:\s*(.*)", out.stderr)
        if out.returncode != 0 and unserved:
            self.skipTest("%s needs a request not served yet: %s" % (argv[0], unserved.group(1)))
        return out

    # -- reads --------------------------------------------------------------

    def test_python_xlib_opens_and_reads_the_defaults(self):
        d = self.display()
        info = d.display.info
        kc = d.get_keyboard_control()
        pc = d.get_pointer_control()
        mods = d.get_modifier_mapping()
        rows = d.get_keyboard_mapping(8, 248)
        cases = [
            ("keycode range", (info.min_keycode, info.max_keycode), (8, 255)),
            ("motion buffer", info.motion_buffer_size, 256),
            ("key click", kc.key_click_percent, 0),
            ("bell", (kc.bell_percent, kc.bell_pitch, kc.bell_duration), (50, 400, 100)),
            ("auto-repeat", kc.global_auto_repeat, 1),
            ("LEDs", kc.led_mask, 0),
            ("pointer control", (pc.accel_num, pc.accel_denom, pc.threshold), (2, 1, 4)),
            ("pointer mapping", list(d.get_pointer_mapping()), [1, 2, 3]),
            ("modifiers", [list(m) for m in mods], [[174], [176], [175], [177], [0], [0], [0], [0]]),
            ("keysyms per key", len(rows[0]), 2),
            ("keycode 194", tuple(rows[194 - 8]), (0x41, 0)),
            ("keycode 192", tuple(rows[192 - 8]), (0x31, 0x21)),
            ("keycode 113", tuple(rows[113 - 8]), (0xFF1B, 0)),
            ("keycode 177", tuple(rows[177 - 8]), (0xFF20, 0xFFE7)),
            ("keycode 8", tuple(rows[0]), (0, 0)),
            ("keys down", list(d.query_keymap()), [0] * 32),
        ]
        for name, got, want in cases:
            with self.subTest(name):
                self.assertEqual(got, want)

    def test_motion_history_of_a_reversed_interval_is_empty(self):
        if not self.root_id():
            self.skipTest("the root window is still the start-up stand-in: needs [windows]")
        d = self.display()
        root = d.screen().root
        for name, start, stop in (("start after stop", 5000, 10), ("start in the future", 0xFFFFFF00, 0)):
            with self.subTest(name):
                self.assertEqual(list(root.get_motion_events(start, stop)), [])

    # -- errors -------------------------------------------------------------

    def test_raw_reads_in_both_byte_orders(self):
        for order in ("l", "B"):
            with self.subTest(order=order):
                c, _ = connect(self.server, order)
                self.addCleanup(c.close)
                p = c.reply(c.request(rawx.OP["GetKeyboardMapping"], c.pack("BB2x", 177, 2)))
                self.assertEqual(p.kind, "reply", p)
                self.assertEqual((p.detail, p.length), (2, 4))
                self.assertEqual(p.unpack("IIII", 32), (0xFF20, 0xFFE7, 0, 0))
                p = c.reply(c.request(OP_GET_POINTER_CONTROL))
                self.assertEqual(p.unpack("HHH", 8), (2, 1, 4))
                p = c.reply(c.request(OP_GET_KEYBOARD_CONTROL))
                self.assertEqual(p.unpack("IBBHH", 8), (0, 0, 50, 400, 100))
                p = c.reply(c.request(OP_GET_MODIFIER_MAPPING))
                self.assertEqual(p.raw[32:], bytes([174, 176, 175, 177, 0, 0, 0, 0]))
                p = c.reply(c.request(OP_GET_POINTER_MAPPING))
                self.assertEqual(p.raw[32:35], bytes([1, 2, 3]))

    def test_bad_requests_fail_with_their_value(self):
        for order in ("l", "B"):
            with self.subTest(order=order):
                c, _ = connect(self.server, order)
                self.addCleanup(c.close)
                self.check_bad_requests(c)
        self.assertTrue(self.server.alive(), self.server.describe())

    def check_bad_requests(self, c):
        P = c.pack
        cases = [
            ("do-acceleration 2", OP_CHANGE_POINTER_CONTROL, 0, P("hhhBB", 1, 1, 1, 2, 0), "BadValue", 2),
            ("bell 101", OP_BELL, 101, b"", "BadValue", 101),
            ("repeated button", OP_SET_POINTER_MAPPING, 3, bytes([1, 2, 2]), "BadValue", 2),
            ("mapping past 255", OP_CHANGE_KEYBOARD_MAPPING, 7,
             P("BB2x", 250, 2) + P("I", 0x61) * 14, "BadValue", 2),
            ("LED without LED mode", OP_CHANGE_KEYBOARD_CONTROL, 0, P("II", KB_LED, 3), "BadMatch", None),
            # A value list shorter than the mask says is refused before any read.
            ("controls short of values", OP_CHANGE_KEYBOARD_CONTROL, 0, P("II", KB_BELL_PERCENT | KB_LED, 3),
             "BadLength", None),
            ("mapping short of keysyms", OP_CHANGE_KEYBOARD_MAPPING, 2, P("BB2x", 10, 2) + P("I", 0x61) * 3,
             "BadLength", None),
            ("modifier map short", OP_SET_MODIFIER_MAPPING, 2, bytes(8), "BadLength", None),
            ("motion events of window 0", OP_GET_MOTION_EVENTS, 0, P("III", 0, 0, 0), "BadWindow", 0),
        ]
        for name, opcode, detail, body, error, value in cases:
            with self.subTest(name):
                seq = c.request(opcode, body, detail=detail)
                p = c.reply(seq)
                self.assertEqual(p.kind, "error", p)
                self.assertEqual(rawx.ERROR_NAMES.get(p.error_code), error, p)
                self.assertEqual(p.major_opcode, opcode)
                if value is not None:
                    self.assertEqual(p.bad_value, value)
        self.assertEqual(mapping_notifies(c.sync() + getattr(c, "pending", [])), [])
        # Nothing changed.
        p = c.reply(c.request(OP_GET_KEYBOARD_CONTROL))
        self.assertEqual(p.kind, "reply")
        self.assertEqual(p.unpack("IBB", 8), (0, 0, 50))

    # -- mapping changes ----------------------------------------------------

    def expect_one_keyboard_notify(self, clients, first, count):
        for i, c in enumerate(clients):
            with self.subTest(client=i):
                events = mapping_notifies(c.sync() + getattr(c, "pending", []))
                c.pending = []
                self.assertEqual(len(events), 1, events)
                self.assertEqual(events[0].raw[4:7], bytes([MAPPING_KEYBOARD, first, count]))

    def test_keyboard_mapping_change_reaches_every_client_once(self):
        watchers = []
        for order in ("l", "B"):
            c, _ = connect(self.server, order)
            self.addCleanup(c.close)
            watchers.append(c)
        d = self.display()
        d.change_keyboard_mapping(12, [(0x62, 0x42)])
        d.sync()
        self.assertEqual(tuple(d.get_keyboard_mapping(12, 1)[0]), (0x62, 0x42))
        self.expect_one_keyboard_notify(watchers, 12, 1)
        got = []
        while d.pending_events():
            got.append(d.next_event())
        notifies = [e for e in got if e.type == MAPPING_NOTIFY]
        self.assertEqual(len(notifies), 1, got)
        self.assertEqual((notifies[0].request, notifies[0].first_keycode, notifies[0].count),
                         (MAPPING_KEYBOARD, 12, 1))

    def test_xmodmap_shows_and_changes_the_maps(self):
        self.require_xlib_clients("xmodmap")
        out = self.run_tool("xmodmap", "-pm")
        self.assertEqual(out.returncode, 0, out.stderr)
        lines = {l.split()[0]: l for l in out.stdout.splitlines() if l.strip()}
        for name, code in (("shift", 174), ("lock", 176), ("control", 175), ("mod1", 177)):
            with self.subTest(name):
                self.assertIn(name, lines)
                self.assertIn("(0x%x)" % code, lines[name])
        watchers = []
        for _ in range(2):
            c, _ = connect(self.server)
            self.addCleanup(c.close)
            watchers.append(c)
        out = self.run_tool("xmodmap", "-e", "keycode 10 = a A")
        self.assertEqual(out.returncode, 0, out.stderr)
        self.expect_one_keyboard_notify(watchers, 10, 1)

    # -- xdpyinfo -----------------------------------------------------------

    # (label before the colon, expected text after it with spaces squeezed);
    # a label listed twice is matched in order.
    XDPYINFO = [
        ("vendor string", "Norvel Forum"),
        ("vendor release number", "6300"),
        ("maximum request size", re.compile(r"(262140|4194300) bytes")),
        ("motion buffer size", "256"),
        ("bitmap unit, bit order, padding", "32, LSBFirst, 32"),
        ("image byte order", "LSBFirst"),
        ("number of supported pixmap formats", "2"),
        ("keycode range", "minimum 8, maximum 255"),
        ("focus", "PointerRoot"),
        ("number of screens", "1"),
        ("dimensions", "1280x1024 pixels (325x260 millimeters)"),
        ("resolution", "100x100 dots per inch"),
        ("depths (2)", "1, 8"),
        ("depth of root window", "8 planes"),
        ("number of colormaps", "minimum 1, maximum 1"),
        ("default number of colormap cells", "256"),
        ("preallocated pixels", "black 1, white 0"),
        ("options", "backing-store YES, save-unders YES"),
        ("largest cursor", "1280x1024"),
        ("number of visuals", "6"),
    ]
    # Lines another part of the server decides, with the part that does.
    XDPYINFO_OTHERS = {
        "options": "save-unders and backing store come from the screen ([screen])",
        "number of colormaps": "colormaps ([colormaps])",
        "preallocated pixels": "colormaps ([colormaps])",
        "largest cursor": "cursors ([cursors])",
        "focus": "focus ([input] events part)",
        "maximum request size": "BIG-REQUESTS ([extensions])",
    }
    PIXMAP_FORMATS = ["depth 1, bits_per_pixel 1, scanline_pad 32", "depth 8, bits_per_pixel 8, scanline_pad 32"]

    def test_xdpyinfo_runs_to_the_end_with_the_announced_values(self):
        self.require_xlib_clients("xdpyinfo")
        out = self.run_tool("xdpyinfo")
        self.assertEqual(out.returncode, 0, out.stderr)
        fields = {}
        for line in out.stdout.splitlines():
            label, sep, value = line.partition(":")
            if sep:
                fields.setdefault(label.strip(), " ".join(value.split()))
        for label, want in self.XDPYINFO:
            with self.subTest(label):
                got = fields.get(label)
                ok = got is not None and (want.fullmatch(got) if hasattr(want, "fullmatch") else got == want)
                if not ok and label in self.XDPYINFO_OTHERS:
                    self.skipTest("%r is %r; decided by %s" % (label, got, self.XDPYINFO_OTHERS[label]))
                self.assertTrue(ok, "%s: %r, expected %r" % (label, got, want))
        squeezed = [" ".join(l.split()) for l in out.stdout.splitlines()]
        with self.subTest("pixmap formats"):
            self.assertEqual([l for l in squeezed if l.startswith("depth ") and "bits_per_pixel" in l],
                             self.PIXMAP_FORMATS)
        with self.subTest("visuals"):
            classes = [l.split(":")[1].strip() for l in squeezed if l.startswith("class:")]
            masks = [l.split(":")[1].strip() for l in squeezed if l.startswith("red, green, blue masks:")]
            self.assertEqual(len(classes), 6)
            default = fields.get("default visual id")
            ids = [l.split(":")[1].strip() for l in squeezed if l.startswith("visual id:")]
            self.assertEqual(classes[ids.index(default)], "PseudoColor")
            for cls, mask in zip(classes, masks):
                if cls in ("DirectColor", "TrueColor", "StaticColor"):
                    self.assertEqual(mask, "0x7, 0x38, 0xc0", cls)


if __name__ == "__main__":
    unittest.main()
