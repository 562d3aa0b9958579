"""Malformed and random requests must never take the server down.

The test-only server (every extension, the two older ones included) gets,
from raw clients of both byte orders and with a fixed random seed:

- for every core opcode 1-127 and every extension major with minors from 0
  to two past its highest: requests one word short and one word long, with
  length fields 0 and 1, and a large request still under the maximum;
- random bodies of the right length whose words are ids of resources the
  client made (window, pixmaps, GC, font, cursor, colormap, SYNC counter,
  MIT-SHM segment), fresh ids, and values such as 0, 0x7FFF, 0x8000, 0xFFFF
  and 0xFFFFFFFF;
- between them, GC, window-attribute and configure value lists built bit
  by bit (line styles, tiles, clip masks, backing store, gravities, moves
  to the ends of the coordinate range), so drawing meets more than the
  default GC and window;
- the same in the extended length form after BIG-REQUESTS is enabled.

After every batch a GetInputFocus round trip on a fresh connection must be
answered within 30 s and the server process must still run. On a failure
the test prints the last requests sent (byte order, opcode, minor, length
field, body in hex) and the server's log, which holds any sanitizer report,
and writes the whole batch (one request in hex a line) next to the log for
replaying. Regression cases found this way run first, from FIXED_CASES.

Requests that change the server's global state in ways that would spoil
later batches are kept out of the random bodies: KillClient,
SetCloseDownMode, ChangeHosts, SetAccessControl, ForceScreenSaver, XTEST
FakeInput, XTestExtension1 FakeInput (input playback) and SYNC
SetPriority; for them only the wrong-length forms are sent, with zero
bodies. GrabServer is undone by closing the fuzzing client before the
check, SetFontPath and SetScreenSaver are put back to their defaults after
each batch. MIT-SHM Attach only ever names the test's own segment or an
invalid one, never another process's segment.

QZ_FUZZ_SEED picks another seed, QZ_FUZZ_ROUNDS scales the number of random
bodies per request, QZ_FUZZ_STATS=1 prints how often each (major, minor,
error) answer came.
"""

import collections
import ctypes
import os
import random
import time
import unittest

import qzharness
import rawx
from qzharness import ServerWithKeeper

SEED = int(os.environ.get("QZ_FUZZ_SEED", "20261227"))
ROUNDS = int(os.environ.get("QZ_FUZZ_ROUNDS", "300"))
ORDERS = ("l", "B")

# Core requests: fixed size in bytes and whether a list may follow.
CORE = {
    1: (32, True), 2: (12, True), 3: (8, False), 4: (8, False), 5: (8, False), 6: (8, False),
    7: (16, False), 8: (8, False), 9: (8, False), 10: (8, False), 11: (8, False),
    12: (12, True), 13: (8, False), 14: (8, False), 15: (8, False), 16: (8, True),
    17: (8, False), 18: (24, True), 19: (12, False), 20: (24, False), 21: (8, False),
    22: (16, False), 23: (8, False), 24: (24, False), 25: (44, False), 26: (24, False),
    27: (8, False), 28: (24, False), 29: (12, False), 30: (16, False), 31: (16, False),
    32: (8, False), 33: (16, False), 34: (12, False), 35: (8, False), 36: (4, False),
    37: (4, False), 38: (8, False), 39: (16, False), 40: (16, False), 41: (24, False),
    42: (12, False), 43: (4, False), 44: (4, False), 45: (12, True), 46: (8, False),
    47: (8, False), 48: (8, True), 49: (8, True), 50: (8, True), 51: (8, True),
    52: (4, False), 53: (16, False), 54: (8, False), 55: (16, True), 56: (12, True),
    57: (16, False), 58: (12, True), 59: (12, True), 60: (8, False), 61: (16, False),
    62: (28, False), 63: (32, False), 64: (12, True), 65: (12, True), 66: (12, True),
    67: (12, True), 68: (12, True), 69: (16, True), 70: (12, True), 71: (12, True),
    72: (24, True), 73: (20, False), 74: (16, True), 75: (16, True), 76: (16, True),
    77: (16, True), 78: (16, False), 79: (8, False), 80: (12, False), 81: (8, False),
    82: (8, False), 83: (8, False), 84: (16, False), 85: (12, True), 86: (12, False),
    87: (16, False), 88: (12, True), 89: (8, True), 90: (16, True), 91: (8, True),
    92: (12, True), 93: (32, False), 94: (32, False), 95: (8, False), 96: (20, False),
    97: (12, False), 98: (8, True), 99: (4, False), 100: (8, True), 101: (8, False),
    102: (8, True), 103: (4, False), 104: (4, False), 105: (12, False), 106: (4, False),
    107: (12, False), 108: (4, False), 109: (8, True), 110: (4, False), 111: (4, False),
    112: (4, False), 113: (8, False), 114: (12, True), 115: (4, False), 116: (4, True),
    117: (4, False), 118: (4, True), 119: (4, False), 127: (4, True),
}
# What the leading body words of a request name, one letter a word: W
# window, D drawable, P pixmap, G GC, F font, C cursor, M colormap, V
# visual, A atom, N a fresh id, S the MIT-SHM segment, K a SYNC counter,
# R any id the client made, '.' a random value. Most words follow this, so
# the random bodies get past the lookups into the handlers.
CORE_IDS = {
    1: "NW...V", 2: "W", 3: "W", 4: "W", 5: "W", 6: "W", 7: "WW", 8: "W", 9: "W", 10: "W",
    11: "W", 12: "W", 13: "W", 14: "D", 15: "W", 17: "A", 18: "WAA", 19: "WA", 20: "WAA",
    21: "W", 22: "WA", 23: "A", 24: "WAAA", 25: "W", 26: "W..WC", 28: "W..WC", 29: "W",
    30: "C", 31: "W", 33: "W", 34: "W", 38: "W", 39: "W", 40: "WW", 41: "WW", 42: "W",
    45: "N", 46: "F", 47: "F", 48: "F", 53: "ND", 54: "P", 55: "ND", 56: "G", 57: "GG",
    58: "G", 59: "G", 60: "G", 61: "W", 62: "DDG", 63: "DDG", 64: "DG", 65: "DG", 66: "DG",
    67: "DG", 68: "DG", 69: "DG", 70: "DG", 71: "DG", 72: "DG", 73: "D", 74: "DG",
    75: "DG", 76: "DG", 77: "DG", 78: "NWV", 79: "M", 80: "NM", 81: "M", 82: "M", 83: "W",
    84: "M", 85: "M", 86: "M", 87: "M", 88: "M", 89: "M", 90: "M", 91: "M", 92: "M",
    93: "NPP", 94: "NFF", 95: "C", 96: "C", 97: "D", 114: "W",
}
EXT_IDS = {
    "SHAPE": {1: ".W", 2: ".W.P", 3: ".W.W", 4: ".W", 5: "W", 6: "W", 7: "W", 8: "W"},
    "MIT-SHM": {1: "N", 2: "S", 3: "DG......S", 4: "D....S", 5: "ND..S"},
    "XTEST": {1: "WC"},
    "SYNC": {2: "N", 3: "K", 4: "K", 5: "K", 6: "K", 7: "K", 8: "N", 9: "R", 10: "R",
             11: "R", 13: "R"},
    "XC-APPGROUP": {1: "N", 2: "R", 3: "R", 4: "R", 5: "RW", 6: "W"},
    "Multi-Buffering": {1: "W", 2: "W", 3: "R", 4: "W", 5: "W", 6: "R", 7: "R", 8: "D",
                        9: "NWW", 10: "R"},
}
# Thousands of random points, arcs or polygon edges that each cross the
# whole root cost one span per visible row apiece, which is the protocol's
# price, not a fault: their large forms carry zeros. Line widths and dash
# lists are as random as the rest of the GC.
GEOMETRY_OPS = set(range(62, 72))
SET_FONT_PATH, SET_SCREEN_SAVER = 51, 107
# Core requests whose random forms would spoil later batches.
CORE_EXCLUDED = {109, 111, 112, 113, 115}

# Extensions: name -> {minor: (fixed size, list may follow)}; minors past
# the highest one are sent too.
EXTENSIONS = {
    "SHAPE": {0: (4, False), 1: (16, True), 2: (20, False), 3: (20, False), 4: (16, False),
              5: (8, False), 6: (12, False), 7: (8, False), 8: (12, False)},
    "MIT-SHM": {0: (4, False), 1: (16, False), 2: (8, False), 3: (40, False), 4: (32, False),
                5: (28, False)},
    "XTEST": {0: (8, False), 1: (12, False), 2: (36, False), 3: (8, False)},
    "BIG-REQUESTS": {0: (4, False)},
    "MIT-SUNDRY-NONSTANDARD": {0: (8, False), 1: (4, False)},
    "SYNC": {0: (8, False), 1: (4, False), 2: (16, False), 3: (16, False), 4: (16, False),
             5: (8, False), 6: (8, False), 7: (4, True), 8: (12, True), 9: (12, True),
             10: (8, False), 11: (8, False), 12: (12, False), 13: (8, False)},
    "XC-MISC": {0: (8, False), 1: (4, False), 2: (8, False)},
    "XC-APPGROUP": {0: (8, False), 1: (12, True), 2: (8, False), 3: (8, False), 4: (8, False),
                    5: (12, True), 6: (8, False)},
    "XTestExtension1": {1: (68, False), 2: (8, False), 3: (4, False), 4: (4, False),
                        5: (4, False)},
    "Multi-Buffering": {0: (4, False), 1: (12, True), 2: (8, False), 3: (8, True),
                        4: (12, True), 5: (8, False), 6: (12, True), 7: (8, False),
                        8: (8, False), 9: (44, False), 10: (20, False)},
}
EXT_EXCLUDED = {("XTEST", 2), ("XTestExtension1", 1), ("SYNC", 12)}
SHM_ATTACH = ("MIT-SHM", 1)
BIG_ENABLE = ("BIG-REQUESTS", 0)

SPECIAL_WORDS = (0, 1, 2, 0xFFFF, 0x7FFF, 0x8000, 0xFFFFFFFF, 0x7FFFFFFF, 0x80000000,
                 0x00010001, 0x7FFF7FFF, 0x80008000, 0xFFFF0000)
SPECIAL_HALVES = (0, 1, 2, 8, 0xFFFF, 0x7FFF, 0x8000, 0x7FFE, 0x8001, 31, 32, 64)
SPECIAL_BYTES = (0, 1, 2, 3, 7, 8, 0x7F, 0x80, 0xFF)

# A server that takes longer than this over one batch counts as hung.
ROUND_TRIP_TIMEOUT = 30.0
# The fuzzing client itself may sleep legitimately (SYNC Await).
CLIENT_DRAIN_TIMEOUT = 2.0

IPC_PRIVATE, IPC_CREAT, IPC_RMID = 0, 0o1000, 0
libc = ctypes.CDLL(None, use_errno=True)
libc.shmget.restype = ctypes.c_int
libc.shmget.argtypes = [ctypes.c_int, ctypes.c_size_t, ctypes.c_int]
libc.shmctl.argtypes = [ctypes.c_int, ctypes.c_int, ctypes.c_void_p]


class ServerDown(AssertionError):
    pass


def wrapped_backing_store_window(f):
    """The fuzzing client's backing-stored window (with its bordered child)
    moved to x -32768 and given a 32767-pixel border: its saved area came
    to reach past the backing pixmap, and restoring it read outside the
    pixmap's memory."""
    p = f.c.pack
    no_cursor = f.base + 0x3F  # BadCursor, after the values before it took effect
    f.send(12, 0, p("IH2xIII", f.window, 0x43, 5, 0xFFFF8000, 1))
    f.send(2, 0, p("II", f.window, 0x494A) + p("6I", 0x3B, 0xB9, 1, 0x82, 0xCE7CC0, no_cursor))
    f.send(12, 0, p("IH2xII", f.window, 0x41, 0xFFFF8000, 4))
    f.send(2, 0, p("II", f.window, 0x6031) + p("5I", 1, 2, 6, 0x21, no_cursor))
    f.send(12, 0, p("IH2xIII", f.child, 0x15, 0xFFFFFFC0, 0x10, 0))
    f.send(12, 0, p("IH2xI", f.window, 0x10, 0x7FFF))


def line_gc(f, width, style, cap=1, join=0):
    """The fuzzing client's GC given a line width, style, cap and join."""
    f.send(56, 0, f.c.pack("II4I", f.gc, 0xF0, width, style, cap, join))


def huge_wide_dashed_arcs(f):
    """One full arc over the whole coordinate range, dashed, at widths that
    made the server compute every piece of it off the screen (minutes at
    100% CPU and hundreds of megabytes)."""
    for width in (65535, 2000, 1000):
        line_gc(f, width, 1)
        for drawable in (f.root, f.window):
            f.send(68, 0, f.c.pack("II", drawable, f.gc)
                   + f.c.pack("hhHHhh", -32768, -32768, 65535, 65535, 0, 360 * 64))
        f.drain()


def widest_capped_arcs_and_covering_slices(f):
    """The widest dashed arc with round caps and joins at every dash end
    (each cap a half disc over the screen, made point by point over its
    whole size: seconds), and pie slices over the whole coordinate range
    (every row of each stepped)."""
    p = f.c.pack
    arc = p("hhHHhh", -32768, -32768, 65535, 65535, 0, 360 * 64)
    for cap, dashes in ((2, (4, 4)), (1, (1, 1))):
        line_gc(f, 65535, 1, cap, 1)
        f.send(58, 0, p("IHH", f.gc, 0, 2) + bytes(dashes) + b"\0\0")
        for drawable in (f.root, f.window):
            f.send(68, 0, p("II", drawable, f.gc) + arc)
        f.drain()
    f.send(56, 0, p("III", f.gc, 0x400000, 1))
    covering = p("hhHHhh", -32768, -32768, 65535, 65535, 260 * 64, 300 * 64) * 4000
    for drawable in (f.root, f.window):
        f.send(71, 0, p("II", drawable, f.gc) + covering)
    f.drain()


def huge_wide_dashed_lines(f):
    """A 65535-wide dashed line, segment and rectangle across the 16-bit
    range: seconds each, one dash at a time."""
    line_gc(f, 65535, 1)
    p = f.c.pack
    for drawable in (f.root, f.window):
        f.send(65, 0, p("II", drawable, f.gc) + p("4h", -32768, -32768, 32767, 32767))
        f.send(66, 0, p("II", drawable, f.gc) + p("4h", -32768, 32767, 32767, -32768))
        f.send(67, 0, p("II", drawable, f.gc) + p("2h2H", -32768, -32768, 65535, 65535))
    f.drain()


def dashed_polyline_grid(f):
    """Polylines through a grid of extreme points in both coordinate modes,
    every cap and join: the round cap's disc overflowed its sums."""
    values = (-32768, 32767, 0, -1, 16384, -16384)
    points = b"".join(f.c.pack("hh", x, y) for x in values for y in values)
    for width in (1, 2, 3, 64, 1000):
        for style in (1, 2):
            for cap in range(4):
                for join in range(3):
                    line_gc(f, width, style, cap, join)
                    for mode in (0, 1):
                        f.send(65, mode, f.c.pack("II", f.root, f.gc) + points)
        f.drain()


def worst_polygons(f):
    """FillPolygon of 65,000 random points across the 16-bit range on the
    root, Complex, both fill rules: every row of the range was scanned and
    the sides re-sorted, so the cost grew with the square of the points."""
    rng = random.Random(40)
    points = b"".join(f.c.pack("hh", rng.randrange(-32768, 32768), rng.randrange(-32768, 32768))
                      for _ in range(65000))
    for rule in (0, 1):
        f.send(56, 0, f.c.pack("III", f.gc, 0x200, rule))
        f.send(69, 0, f.c.pack("IIBB2x", f.root, f.gc, 0, 0) + points)
    f.drain()


def alarms_on_one_counter(f):
    """16,000 alarms on the fuzzing client's counter, alarm i waiting for
    i mod 100 with delta 1, then changes up, by one and down: the change
    walked the alarms again after every firing, minutes for one request."""
    sync = f.test.majors.get("SYNC")
    if not sync:
        return
    p = f.c.pack
    for i in range(16000):
        f.send(sync, 8, p("II7I", f.fresh_id(), 0x1F, f.counter, 0, 0, i % 100, 2, 0, 1))
    f.drain()
    for high, low in ((0, 100), (0, 1), (0xFFFFFFFF, 0xFFFFFF38)):
        f.send(sync, 4, p("III", f.counter, high, low))
    f.drain()


# Regression cases: (name, byte orders, function sending the requests on a
# fresh fuzzing client). Each runs before the random batches.
FIXED_CASES = [
    ("backing store of a window wrapped past -32768", ORDERS, wrapped_backing_store_window),
    ("huge wide dashed arcs", ORDERS, huge_wide_dashed_arcs),
    ("huge wide dashed lines", ORDERS, huge_wide_dashed_lines),
    ("widest capped arcs and covering slices", ORDERS, widest_capped_arcs_and_covering_slices),
    ("dashed polylines through extreme points", ORDERS, dashed_polyline_grid),
    ("polygons of 65,000 extreme points", ORDERS, worst_polygons),
    ("16,000 alarms on one counter", ORDERS, alarms_on_one_counter),
]


class Fuzzer:
    """One fuzzing client with its resources and the record of what it sent."""

    def __init__(self, test, order):
        self.test = test
        self.order = order
        self.c = rawx.Connection.unix(test.server.number, order, timeout=ROUND_TRIP_TIMEOUT)
        setup = self.c.handshake()
        if setup.status != 1:
            raise ServerDown("setup refused: %r" % setup.reason)
        self.setup = setup
        screen = setup.roots[0]
        self.root = screen.root
        self.base = setup.resource_id_base
        self.next = self.base + 0x40
        self.dead = False
        self.big = False
        p = self.c.pack
        self.window, self.pixmap, self.bitmap, self.gc = self.base + 1, self.base + 2, self.base + 3, self.base + 4
        self.font, self.cursor, self.colormap, self.counter = self.base + 5, self.base + 6, self.base + 7, self.base + 8
        self.shmseg, self.child = self.base + 9, self.base + 10
        self.send(1, 8, p("IIhhHHHHII", self.window, self.root, 10, 10, 64, 64, 0, 1, 0, 0x2) + p("I", 3))
        self.send(1, 0, p("IIhhHHHHII", self.child, self.window, 4, 4, 16, 16, 1, 1, 0, 0))
        self.send(8, 0, p("I", self.window))
        self.send(9, 0, p("I", self.window))
        self.send(53, 8, p("IIHH", self.pixmap, self.window, 32, 32))
        self.send(53, 1, p("IIHH", self.bitmap, self.window, 16, 16))
        self.send(55, 0, p("IIII", self.gc, self.window, 0x4, 5))
        self.send(45, 0, p("IH2x", self.font, 5) + b"fixed")
        cursor_font = self.base + 11
        self.send(45, 0, p("IH2x", cursor_font, 6) + b"cursor")
        self.send(94, 0, p("IIIHHHHHHHH", self.cursor, cursor_font, cursor_font, 68, 69, 0, 0, 0,
                          0xFFFF, 0xFFFF, 0xFFFF))
        self.send(78, 0, p("III", self.colormap, self.root, screen.root_visual))
        sync = test.majors.get("SYNC")
        if sync:
            self.send(sync, 2, p("IiI", self.counter, 0, 5))
        shm = test.majors.get("MIT-SHM")
        if shm and test.shmid >= 0:
            self.send(shm, 1, p("IIB3x", self.shmseg, test.shmid, 0))
        self.ids = [self.window, self.child, self.pixmap, self.bitmap, self.gc, self.font, self.cursor,
                    self.colormap, self.counter, self.shmseg, cursor_font, self.root,
                    screen.default_colormap, screen.root_visual]
        self.made = []
        self.kinds = {
            "W": [self.window, self.child, self.root], "P": [self.pixmap, self.bitmap],
            "D": [self.window, self.child, self.root, self.pixmap, self.bitmap], "G": [self.gc],
            "F": [self.font, cursor_font], "C": [self.cursor], "V": [screen.root_visual],
            "M": [self.colormap, screen.default_colormap], "S": [self.shmseg], "K": [self.counter],
        }
        self.drain()

    # -- sending -----------------------------------------------------------

    def send(self, opcode, detail, body, length=None, big=False):
        if self.dead:
            return
        data = self.c.request_bytes(opcode, body, detail, big, length)
        self.test.history.append((self.order, opcode, detail, length, big, data))
        self.test.batch.append(data)
        self.test.answers[("sent",)] += 1
        try:
            self.c.send_requests(data, 1)
        except OSError:
            self.dead = True

    def enable_big_requests(self):
        self.send(self.test.majors["BIG-REQUESTS"], 0, b"")
        self.big = True
        self.drain()

    def drain(self):
        """Read every answer so far; a client the server closed or one that
        sleeps (SYNC Await) is given up."""
        if self.dead:
            return
        try:
            seq = self.c.request(43)
            deadline = time.monotonic() + CLIENT_DRAIN_TIMEOUT
            while True:
                left = deadline - time.monotonic()
                if left <= 0:
                    raise rawx.ProtocolError("client drain timed out")
                p = self.c.read_packet(left)
                if p.kind == "reply" and p.sequence == seq:
                    return
                if p.kind == "error":
                    self.test.answers[(p.major_opcode, p.minor_opcode, p.error_code)] += 1
                else:
                    self.test.answers[(p.kind,)] += 1
        except (rawx.ProtocolError, OSError) as e:
            last = self.test.history[-1] if self.test.history else None
            self.test.answers[("client given up", type(e).__name__,
                               last and (last[1], last[2], last[3], last[4], len(last[5])))] += 1
            self.dead = True

    def close(self):
        if not self.dead:
            try:
                # Put back what the random bodies may have changed globally.
                self.c.request(SET_FONT_PATH, self.c.pack("H2x", 0))
                self.c.request(SET_SCREEN_SAVER, self.c.pack("hhBB2x", -1, -1, 2, 2))
            except OSError:
                pass
        self.c.close()

    # -- random content ------------------------------------------------------

    def fresh_id(self):
        self.next += 1
        return self.next

    def word(self, rng):
        r = rng.random()
        if r < 0.30:
            return rng.choice(self.ids + self.made)
        if r < 0.38:
            return self.fresh_id()
        if r < 0.60:
            return rng.choice(SPECIAL_WORDS)
        if r < 0.80:
            return rng.choice(SPECIAL_HALVES) | rng.choice(SPECIAL_HALVES) << 16
        if r < 0.90:
            return rng.randrange(0, 256) | rng.randrange(0, 256) << 16
        return rng.getrandbits(32)

    def named(self, rng, kind):
        """A value for a word the request uses to name something."""
        if kind == "N":
            new = self.fresh_id()
            if len(self.made) < 64:
                self.made.append(new)
            return new
        if kind == "R":
            return rng.choice(self.made + self.ids)
        if kind == "A":
            return rng.choice((1, 4, 19, 23, 31, 39, 68, 69, 70, rng.randrange(1, 200)))
        if kind == ".":
            return self.word(rng)
        return rng.choice(self.kinds[kind])

    def value_list(self, rng, choices):
        """A mask and values for a few of the attributes in choices (one
        entry a bit: a function of rng giving a sensible or edge value)."""
        mask, values = 0, []
        for bit in sorted(rng.sample(range(len(choices)), rng.randrange(1, min(6, len(choices)) + 1))):
            mask |= 1 << bit
            values.append(choices[bit](rng) & 0xFFFFFFFF)
        return mask, b"".join(self.c.pack("I", v) for v in values)

    def gc_values(self, rng):
        pick = rng.choice
        small = lambda n: (lambda r: r.randrange(n))
        coord = lambda r: pick((0, 1, -1, 7, 31, 0x7FFF, -0x8000, r.randrange(-100, 100)))
        return self.value_list(rng, [
            small(16), lambda r: pick((0xFFFFFFFF, 0, 0x0F, r.getrandbits(32))), small(256), small(256),
            lambda r: pick((0, 1, 2, 3, 5, 10, 33, 100, 1000, 32767, 65535)), small(3), small(4),
            small(3), small(4), small(2), lambda r: pick((self.pixmap, self.bitmap)),
            lambda r: pick((self.bitmap, self.pixmap)), coord, coord, lambda r: pick(self.kinds["F"]),
            small(2), small(2), coord, coord, lambda r: pick((0, self.bitmap, self.pixmap)),
            lambda r: pick((0, 1, 7, 0xFFFF)), lambda r: pick((8, 100, 255)), small(2),
        ])

    def window_values(self, rng):
        pick = rng.choice
        small = lambda n: (lambda r: r.randrange(n))
        return self.value_list(rng, [
            lambda r: pick((0, 1, self.pixmap, self.bitmap)), small(256), lambda r: pick((0, self.pixmap)),
            small(256), small(11), small(11), small(3), lambda r: pick((0, 0xFF, 0xFFFFFFFF)), small(256),
            small(2), small(2), lambda r: r.getrandbits(25), lambda r: r.getrandbits(14),
            lambda r: pick((0,) + tuple(self.kinds["M"])), lambda r: pick((0, self.cursor)),
        ])

    def configure_values(self, rng):
        pick = rng.choice
        coord = lambda r: pick((0, -1, 5, 40, 0x7FFF, -0x8000, -64, 1300))
        size = lambda r: pick((1, 2, 16, 64, 200, 2000, 0x7FFF, 0xFFFF, 0))
        return self.value_list(rng, [
            coord, coord, size, size, lambda r: pick((0, 1, 3, 0x7FFF)),
            lambda r: pick(self.kinds["W"]), lambda r: r.randrange(5),
        ])

    def structured(self, rng, opcode):
        """A request whose value list is built bit by bit, or None."""
        p = self.c.pack
        if opcode in (55, 56):
            mask, values = self.gc_values(rng)
            target = self.gc if opcode == 56 else self.named(rng, "N")
            head = p("I", target) if opcode == 56 else p("II", target, rng.choice(self.kinds["D"]))
            return head + p("I", mask) + values
        if opcode == 2:
            mask, values = self.window_values(rng)
            return p("II", rng.choice(self.kinds["W"]), mask) + values
        if opcode == 1:
            mask, values = self.window_values(rng)
            w, h = rng.choice(((16, 16), (1, 1), (0x7FFF, 2), (300, 0xFFFF), (64, 64)))
            return p("IIhhHHHHII", self.named(rng, "N"), rng.choice(self.kinds["W"]),
                     rng.choice((0, -10, 50, 0x7FFF)), rng.choice((0, -10, 50)), w, h, rng.choice((0, 1, 5)),
                     rng.choice((0, 1, 2)), rng.choice((0, self.kinds["V"][0])), mask) + values
        if opcode == 12:
            mask, values = self.configure_values(rng)
            return p("IH2x", rng.choice((self.window, self.child, self.window)), mask) + values
        return None

    def body(self, rng, units, template="", bulk_random=True):
        """Random words; those the template names are mostly ids of the
        right kind. Past 64 words the rest is random bytes, or zeros where
        random geometry would only make the request slow."""
        words = []
        for i in range(min(units, 64)):
            kind = template[i] if i < len(template) else "."
            if kind != "." and rng.random() < 0.1:
                kind = "."
            words.append(self.named(rng, kind))
        head = b"".join(self.c.pack("I", w & 0xFFFFFFFF) for w in words)
        bulk = 4 * max(0, units - 64)
        return head + (rng.randbytes(bulk) if bulk_random else bytes(bulk))


def ext_targets(majors):
    """(name, major, minor, fixed size, list may follow) for every minor up
    to two past the highest one."""
    out = []
    for name, minors in EXTENSIONS.items():
        major = majors.get(name)
        if not major:
            continue
        for minor in range(0, max(minors) + 3):
            size, var = minors.get(minor, (4 + 4 * (minor % 4), True))
            out.append((name, major, minor, size, var))
    return out


class RequestFuzz(ServerWithKeeper):

    server_name = "fuzz"
    server_binary = qzharness.LEGACY_SERVER
    server_end = "close"

    @classmethod
    def setUpClass(cls):
        if not (qzharness.LEGACY_SERVER and os.access(qzharness.LEGACY_SERVER, os.X_OK)):
            raise unittest.SkipTest("QZ_LEGACY_SERVER names no executable")
        super().setUpClass()

    @classmethod
    def open_keeper(cls):
        keeper = rawx.Connection.unix(cls.server.number, "l")
        assert keeper.handshake().status == 1
        return keeper

    @classmethod
    def keeper_opened(cls):
        cls.majors = {}
        for name in EXTENSIONS:
            present, major, _, _ = cls.keeper.query_extension(name)
            if present:
                cls.majors[name] = major
        cls.shmid = libc.shmget(IPC_PRIVATE, 1 << 16, IPC_CREAT | 0o600)
        cls.history = collections.deque(maxlen=40)
        cls.answers = collections.Counter()

    @classmethod
    def closing(cls):
        if os.environ.get("QZ_FUZZ_STATS"):
            print("majors", cls.majors)
            for key, count in sorted(cls.answers.items(), key=str):
                print(key, count)
        if cls.shmid >= 0:
            libc.shmctl(cls.shmid, IPC_RMID, None)

    # -- checks ------------------------------------------------------------

    def last_requests(self):
        lines = []
        for order, opcode, detail, length, big, data in self.history:
            head = "%s op %d minor/detail %d length %s%s (%d bytes)" % (
                order, opcode, detail, "natural" if length is None else length,
                " big" if big else "", len(data))
            shown = data[:256].hex()
            lines.append(head + ": " + shown + ("..." if len(data) > 256 else ""))
        return "\n".join(lines)

    def check_server(self, what):
        """A fresh connection's GetInputFocus is answered and the process
        still runs."""
        problem = None
        if not self.server.alive():
            problem = "server exited"
        else:
            try:
                with rawx.Connection.unix(self.server.number, "l", timeout=ROUND_TRIP_TIMEOUT) as c:
                    if c.handshake(timeout=ROUND_TRIP_TIMEOUT).status != 1:
                        problem = "setup refused"
                    else:
                        c.sync(timeout=ROUND_TRIP_TIMEOUT)
            except (rawx.ProtocolError, OSError) as e:
                problem = "no answer on a fresh connection: %r" % e
            if problem is None and not self.server.alive():
                problem = "server exited"
        if problem:
            time.sleep(0.5)
            # The whole batch, one request in hex a line, for replaying it.
            path = os.path.join(qzharness.log_directory(), "fuzz-batch-%d.txt" % os.getpid())
            with open(path, "w") as f:
                f.write("# %s byte order %s\n" % (what, self.batch_order))
                f.writelines(data.hex() + "\n" for data in self.batch)
            raise ServerDown("%s after %s (seed %d)\nlast requests:\n%s\nwhole batch in %s\n%s" % (
                problem, what, SEED, self.last_requests(), path, self.server.describe()))

    def run_batch(self, what, order, fill):
        """Run fill(fuzzer) on a fresh client, then check the server."""
        self.batch, self.batch_order = [], order
        f = Fuzzer(self, order)
        try:
            fill(f)
            f.drain()
        finally:
            f.close()
        self.check_server(what)

    def targets(self):
        """(label, opcode, minor or None, fixed size, list may follow, excluded,
        id template)."""
        out = []
        for opcode in range(1, 128):
            size, var = CORE.get(opcode, (4, True))
            out.append(("core %d" % opcode, opcode, None, size, var, opcode in CORE_EXCLUDED,
                        CORE_IDS.get(opcode, "")))
        for name, major, minor, size, var in ext_targets(self.majors):
            if (name, minor) == BIG_ENABLE:
                continue  # enabling is what the big-request batches do
            out.append(("%s %d" % (name, minor), major, minor, size, var,
                        (name, minor) in EXT_EXCLUDED, EXT_IDS.get(name, {}).get(minor, "")))
        return out

    def random_request(self, f, rng, opcode, minor, size, var, excluded, template):
        """Body words and detail byte for one random request of the right
        length (fixed part plus, where a list may follow, a few words)."""
        units = (size - 4) // 4
        if var:
            units += rng.choice((0, 0, 1, 2, 3, 4, 6, 8, 16, rng.randrange(0, 64)))
        if excluded:
            return (minor or 0), b"\0" * (4 * units)
        built = f.structured(rng, opcode) if minor is None and rng.random() < 0.6 else None
        if built is not None:
            return rng.choice((0, 0, 1, 8)), built
        body = bytearray(f.body(rng, units, template))
        if minor is not None and (opcode, minor) == (self.majors.get("MIT-SHM"), 1) and units >= 2:
            shmid = self.shmid if rng.random() < 0.7 else 0xFFFFFFFF
            body[4:8] = f.c.pack("I", shmid & 0xFFFFFFFF)
        if minor == 2 and opcode == self.majors.get("XC-MISC") and units >= 1:
            # Millions of ids make a reply of megabytes: hundreds of them
            # would only make the run slow.
            body[0:4] = f.c.pack("I", rng.choice((0, 1, 100, 0x10000)))
        detail = minor if minor is not None else rng.choice(SPECIAL_BYTES + (rng.randrange(256),))
        return detail, bytes(body)

    # -- the cases ---------------------------------------------------------

    def test_fixed_cases(self):
        for name, orders, send in FIXED_CASES:
            for order in orders:
                with self.subTest(name, order=order):
                    self.run_batch("fixed case %s" % name, order, send)

    def test_wrong_lengths(self):
        rng = random.Random(SEED)
        targets = self.targets()
        for order in ORDERS:
            for at in range(0, len(targets), 16):
                group = targets[at:at + 16]

                def fill(f, group=group):
                    for label, opcode, minor, size, var, excluded, template in group:
                        units = size // 4
                        detail, body = self.random_request(f, rng, opcode, minor, size, False, excluded, template)
                        for length in {units - 1, units + 1, 0, 1}:
                            if length < 0:
                                continue
                            data = (body + body + b"\0" * 8)[:max(0, 4 * length - 4)]
                            f.send(opcode, detail, data, length)
                        large = rng.choice((0x100, 0x1000, 0x4000, 0xFFFF))
                        large = min(large, f.setup.max_request_length)
                        f.send(opcode, detail, body + f.body(rng, large - 1 - len(body) // 4,
                                                             bulk_random=opcode not in GEOMETRY_OPS))
                        if rng.random() < 0.3:
                            f.drain()
                self.run_batch("wrong lengths %s..%s (%s)" % (group[0][0], group[-1][0], order), order, fill)

    def test_random_bodies(self):
        rng = random.Random(SEED + 1)
        targets = self.targets()
        for order in ORDERS:
            for at in range(0, len(targets), 8):
                group = targets[at:at + 8]

                def fill(f, group=group):
                    for _ in range(ROUNDS):
                        # Vary the GC and the windows, so drawing meets wide,
                        # dashed, tiled and clipped paths and moved windows.
                        for opcode in (56, 56, 2, 12):
                            if rng.random() < 0.5:
                                f.send(opcode, 0, f.structured(rng, opcode))
                        for label, opcode, minor, size, var, excluded, template in group:
                            for _ in range(4):
                                detail, body = self.random_request(f, rng, opcode, minor, size, var, excluded, template)
                                f.send(opcode, detail, body)
                        f.drain()
                self.run_batch("random bodies %s..%s (%s)" % (group[0][0], group[-1][0], order), order, fill)

    def test_big_requests(self):
        if "BIG-REQUESTS" not in self.majors:
            self.skipTest("BIG-REQUESTS is not registered")
        rng = random.Random(SEED + 2)
        targets = self.targets()
        for order in ORDERS:
            for at in range(0, len(targets), 16):
                group = targets[at:at + 16]

                def fill(f, group=group):
                    f.enable_big_requests()
                    for label, opcode, minor, size, var, excluded, template in group:
                        detail, body = self.random_request(f, rng, opcode, minor, size, var, excluded, template)
                        f.send(opcode, detail, body, big=True)
                        if body:
                            f.send(opcode, detail, body[:-4], big=True, length=len(body) // 4 + 1)
                        f.send(opcode, detail, body + b"\0" * 4, big=True, length=len(body) // 4 + 3)
                        if rng.random() < 0.25:
                            large = rng.choice((0x10001, 0x20000, 0x40000))
                            f.send(opcode, detail, body + f.body(rng, large - 2 - len(body) // 4,
                                                                 bulk_random=opcode not in GEOMETRY_OPS),
                                   big=True)
                        if rng.random() < 0.5:
                            f.drain()
                    # A big length under its own header ends the connection.
                    if rng.random() < 0.5:
                        f.send(group[0][1], 0, b"", big=True, length=rng.choice((0, 1)))
                self.run_batch("big requests %s..%s (%s)" % (group[0][0], group[-1][0], order), order, fill)


if __name__ == "__main__":
    unittest.main()
