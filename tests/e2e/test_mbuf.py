"""Multi-Buffering on the test-only server, which starts it after the usual
eight extensions: the requests, replies and events in both byte orders
through the raw client, the same paths through libXext's Xmbuf calls when
its header is installed, the timed display, bit gravity on resize, the
error table, and the teardown orders that must destroy every buffer
pixmap exactly once. On the default server the extension is absent and
xdpyinfo lists exactly the eight extensions."""

import os
import shutil
import subprocess
import time
import unittest

import qzharness
import rawx
from qzharness import Server, ServerWithKeeper

BAD_REQUEST, BAD_VALUE, BAD_WINDOW, BAD_MATCH, BAD_DRAWABLE, BAD_ACCESS, BAD_ALLOC, BAD_ID, BAD_LENGTH = (
    1, 2, 3, 8, 9, 10, 11, 14, 16)

(VERSION, CREATE, DESTROY, DISPLAY, SET_MATTR, GET_MATTR, SET_BATTR, GET_BATTR, INFO) = range(9)
CLEAR = 10

UNDEFINED, BACKGROUND, UNTOUCHED, COPIED = range(4)
EXPOSURE_MASK, CLOBBER_MASK, UPDATE_MASK = 0x00008000, 0x02000000, 0x04000000

CW_BACK_PIXEL, CW_BIT_GRAVITY, CW_EVENT_MASK = 0x2, 0x10, 0x800
FORGET, NORTH_WEST = 0, 1
EXPOSE = 12

# Pixels: the window background and the colours the tests draw.
BG, RED, GREEN, BLUE = 5, 7, 9, 11
SIZE = 32

EIGHT = [b"SHAPE", b"MIT-SHM", b"XTEST", b"BIG-REQUESTS", b"MIT-SUNDRY-NONSTANDARD", b"SYNC", b"XC-MISC",
         b"XC-APPGROUP"]


def legacy_server(name):
    if not (qzharness.LEGACY_SERVER and os.access(qzharness.LEGACY_SERVER, os.X_OK)):
        raise unittest.SkipTest("QZ_LEGACY_SERVER names no executable")
    return Server(name=name, binary=qzharness.LEGACY_SERVER).start()


class MbufClient:
    """A raw connection with the Multi-Buffering opcodes and a few core
    requests at hand."""

    def __init__(self, number, order="l"):
        self.c = rawx.Connection.unix(number, order)
        self.setup = self.c.handshake()
        assert self.setup.status == 1, self.setup.reason
        self.root = self.setup.roots[0].root
        present, self.major, self.event, self.bad_buffer = self.c.query_extension("Multi-Buffering")
        assert present
        self.next_id = self.setup.resource_id_base + 0x100

    def close(self):
        self.c.close()

    def new_id(self):
        self.next_id += 1
        return self.next_id

    # -- core requests ------------------------------------------------------

    def window(self, w=SIZE, h=SIZE, x=0, y=0, parent=None, background=BG, gravity=None, events=None, mapped=True):
        wid = self.new_id()
        mask, values = 0, []
        if background is not None:
            mask, values = mask | CW_BACK_PIXEL, values + [background]
        if gravity is not None:
            mask, values = mask | CW_BIT_GRAVITY, values + [gravity]
        if events is not None:
            mask, values = mask | CW_EVENT_MASK, values + [events]
        body = self.c.pack("IIhhHHHHII", wid, parent or self.root, x, y, w, h, 0, 1, 0, mask)
        body += b"".join(self.c.pack("I", v) for v in values)
        self.c.request(1, body)
        if mapped:
            self.c.request(8, self.c.pack("I", wid))
        return wid

    def resize(self, wid, w, h):
        return self.c.request(12, self.c.pack("IH2xII", wid, 0x4 | 0x8, w, h))

    def fill(self, drawable, pixel, rect=(0, 0, SIZE, SIZE)):
        gid = self.new_id()
        self.c.request(55, self.c.pack("IIII", gid, drawable, 0x4, pixel))
        self.c.request(70, self.c.pack("II", drawable, gid) + self.c.pack("hhHH", *rect))
        return self.c.request(60, self.c.pack("I", gid))

    def image(self, drawable, w=SIZE, h=SIZE):
        """Rows of pixels of the drawable's (0, 0, w, h), ZPixmap."""
        p = self.c.reply(self.c.request(73, self.c.pack("IhhHHI", drawable, 0, 0, w, h, 0xFFFFFFFF), detail=2))
        assert p.kind == "reply", p
        stride = (w + 3) & ~3
        data = p.raw[32:]
        return [list(data[r * stride:r * stride + w]) for r in range(h)]

    # -- extension requests ---------------------------------------------------

    def send(self, minor, body=b"", length=None, big=False):
        return self.c.request(self.major, body, detail=minor, length=length, big=big)

    def reply(self, seq):
        p = self.c.reply(seq)
        assert p.kind == "reply", p
        return p

    def ok(self):
        """Every request so far succeeded; returns the events that came."""
        packets = self.c.sync()
        errors = [p for p in packets if p.kind == "error"]
        if errors:
            raise AssertionError("errors %r" % errors)
        return [p for p in packets if p.kind == "event"]

    def error(self, seq):
        p = self.c.reply(seq)
        if p.kind != "error":
            raise AssertionError("request %d answered %r" % (seq, p))
        return p

    def version(self):
        return self.reply(self.send(VERSION)).unpack("BB", 8)

    def create(self, wid, count=3, action=UNDEFINED, hint=0):
        ids = [self.new_id() for _ in range(count)]
        p = self.reply(self.send(CREATE, self.c.pack("IBB2x", wid, action, hint) +
                                 b"".join(self.c.pack("I", i) for i in ids)))
        return p.unpack("H", 8)[0], ids

    def display(self, ids, min_delay=0, max_delay=0):
        return self.send(DISPLAY, self.c.pack("HH", min_delay, max_delay) +
                         b"".join(self.c.pack("I", i) for i in ids))

    def window_attributes(self, wid):
        p = self.reply(self.send(GET_MATTR, self.c.pack("I", wid)))
        displayed, action, hint, mode = p.unpack("HBBB", 8)
        ids = list(p.unpack("%dI" % p.length, 32))
        return displayed, action, hint, mode, ids

    def select(self, buffer, mask):
        return self.send(SET_BATTR, self.c.pack("III", buffer, 1, mask))

    def buffer_attributes(self, buffer):
        return self.reply(self.send(GET_BATTR, self.c.pack("I", buffer))).unpack("IIHB", 8)

    def buffer_info(self, drawable):
        p = self.reply(self.send(INFO, self.c.pack("I", drawable)))
        mono, stereo = p.unpack("HH", 8)
        assert p.length == 2 * mono, (p.length, mono)
        return stereo, [p.unpack("IHB", 32 + 8 * i) for i in range(mono)]

    def clear(self, buffer, x, y, w, h, exposures):
        return self.send(CLEAR, self.c.pack("IhhHH3xB", buffer, x, y, w, h, exposures))

    def exposes(self, events):
        return sorted(e.unpack("IHHHHH", 4) for e in events if e.code == EXPOSE)


def solid(w, h, pixel):
    return [[pixel] * w for _ in range(h)]


def placed(w, h, background, inner, x0, y0, iw, ih):
    """A w x h image of background with inner pixel over (x0, y0, iw, ih)."""
    rows = solid(w, h, background)
    for y in range(max(0, y0), min(h, y0 + ih)):
        for x in range(max(0, x0), min(w, x0 + iw)):
            rows[y][x] = inner
    return rows


class RawRequests(ServerWithKeeper):
    """The requests through the raw client in the little-endian order."""

    ORDER = "l"

    server_end = "close"

    @classmethod
    def start_server(cls):
        return legacy_server("mbuf-%s" % cls.ORDER)

    @classmethod
    def open_keeper(cls):
        # Held open so that no test's last close resets the server.
        return MbufClient(cls.server.number, "l")

    def client(self):
        m = MbufClient(self.server.number, self.ORDER)
        self.addCleanup(m.close)
        return m

    def tearDown(self):
        self.assertTrue(self.server.alive(), self.server.describe())

    def test_version_and_buffer_info_of_the_root(self):
        m = self.client()
        self.assertEqual(m.version(), (1, 1))
        stereo, entries = m.buffer_info(m.root)
        self.assertEqual(stereo, 0)
        depth8 = [d for d in m.setup.roots[0].depths if d.depth == 8][0]
        self.assertEqual(entries, [(v.id, 0, 8) for v in depth8.visuals])
        self.assertEqual(len(entries), 6)

    def test_create_shows_index_0_and_the_ids(self):
        m = self.client()
        wid = m.window()
        made, ids = m.create(wid, 3, COPIED, 1)
        self.assertEqual(made, 3)
        self.assertEqual(m.window_attributes(wid), (0, COPIED, 1, 0, ids))
        for index, buffer in enumerate(ids):
            self.assertEqual(m.buffer_attributes(buffer), (wid, 0, index, 0))
        # Hidden buffers start as the background; the shown one names the window.
        self.assertEqual(m.image(ids[1]), solid(SIZE, SIZE, BG))
        m.fill(ids[0], RED)
        self.assertEqual(m.image(wid), solid(SIZE, SIZE, RED))
        # A second client's selection is its own.
        other = self.client()
        other.select(ids[1], UPDATE_MASK)
        other.ok()
        self.assertEqual(other.buffer_attributes(ids[1])[1], UPDATE_MASK)
        self.assertEqual(m.buffer_attributes(ids[1])[1], 0)

    def test_display_then_draw_on_the_shown_buffer(self):
        m = self.client()
        wid = m.window()
        _, ids = m.create(wid, 3)
        m.fill(ids[1], GREEN)
        m.select(ids[1], UPDATE_MASK)
        seq = m.display([ids[1]])
        events = m.ok()
        self.assertEqual(m.image(wid), solid(SIZE, SIZE, GREEN))
        self.assertEqual(m.window_attributes(wid)[0], 1)
        updates = [e for e in events if e.code == m.event + 1]
        self.assertEqual(len(updates), 1, events)
        self.assertEqual(updates[0].sequence, seq)
        self.assertEqual(updates[0].unpack("I", 4)[0], ids[1])
        # Drawing on the shown buffer's id draws on the window; buffer 0
        # names its pixmap again.
        m.fill(ids[1], BLUE, (0, 0, 4, 4))
        self.assertEqual(m.image(wid), placed(SIZE, SIZE, GREEN, BLUE, 0, 0, 4, 4))
        self.assertNotEqual(m.image(ids[0]), m.image(wid))
        # No identifiers: nothing happens.
        m.display([])
        m.ok()
        self.assertEqual(m.window_attributes(wid)[0], 1)

    def test_update_actions(self):
        # What the buffer that leaves the window holds afterwards. The window
        # shows RED, the buffer shown next holds GREEN; a sibling covers the
        # window's right half, so that Untouched has a hidden part to expose.
        cases = [
            ("copied", COPIED, solid(SIZE, SIZE, GREEN), []),
            ("background", BACKGROUND, solid(SIZE, SIZE, BG), []),
            ("untouched", UNTOUCHED, placed(SIZE, SIZE, 0, RED, 0, 0, 16, SIZE),
             [(None, 16, 0, 16, SIZE, 0)]),
        ]
        for name, action, want, exposes in cases:
            with self.subTest(name):
                m = self.client()
                parent = m.window(64, 64)
                wid = m.window(parent=parent)
                m.window(16, SIZE, x=16, parent=parent, background=BLUE)
                _, ids = m.create(wid, 2, action)
                m.fill(ids[0], RED)
                m.fill(ids[1], GREEN)
                m.select(ids[0], EXPOSURE_MASK)
                m.ok()
                m.display([ids[1]])
                events = m.ok()
                self.assertEqual(m.image(ids[0]), want)
                self.assertEqual(m.exposes(events), [(ids[0],) + e[1:] for e in exposes])

    def test_clear_area_exposes_the_rectangle(self):
        m = self.client()
        wid = m.window()
        _, ids = m.create(wid, 2)
        m.fill(ids[1], RED)
        m.select(ids[1], EXPOSURE_MASK)
        m.clear(ids[1], 4, 6, 10, 0, 1)
        events = m.ok()
        self.assertEqual(m.image(ids[1]), placed(SIZE, SIZE, RED, BG, 4, 6, 10, SIZE - 6))
        self.assertEqual(m.exposes(events), [(ids[1], 4, 6, 10, SIZE, 0)])

    def test_minimum_delay_holds_the_client_back(self):
        m = self.client()
        wid = m.window()
        _, ids = m.create(wid, 3)
        m.select(ids[2], UPDATE_MASK)
        m.ok()
        start = time.monotonic()
        m.display([ids[1]])
        m.ok()
        time.sleep(0.03)
        display = m.display([ids[2]], min_delay=100, max_delay=200)
        version = m.send(VERSION)
        p = m.c.reply(version)
        elapsed = time.monotonic() - start
        self.assertEqual(p.kind, "reply")
        self.assertEqual(p.wire_sequence, version & 0xFFFF)
        # The server took the time of the first display after it was sent:
        # its reply cannot come before that time plus the delay (one
        # millisecond of rounding allowed).
        self.assertGreaterEqual(elapsed, 0.099)
        updates = [e for e in m.c.pending if e.kind == "event" and e.code == m.event + 1]
        self.assertEqual([(e.sequence, e.unpack("I", 4)[0]) for e in updates], [(display, ids[2])])
        self.assertEqual(m.window_attributes(wid)[0], 2)

    def test_bit_gravity_on_grow(self):
        # Buffer 0 was shown from the start: its pixmap was never painted.
        cases = [
            ("north-west", NORTH_WEST, [placed(48, 40, BG, 0, 0, 0, SIZE, SIZE),
                                        placed(48, 40, BG, RED, 0, 0, SIZE, SIZE),
                                        placed(48, 40, BG, GREEN, 0, 0, SIZE, SIZE)]),
            ("forget", FORGET, [solid(48, 40, BG)] * 3),
        ]
        for name, gravity, want in cases:
            with self.subTest(name):
                m = self.client()
                wid = m.window(gravity=gravity)
                _, ids = m.create(wid, 3)
                m.fill(ids[1], RED)
                m.fill(ids[2], GREEN)
                m.resize(wid, 48, 40)
                m.ok()
                self.assertEqual([m.image(ids[1], 48, 40), m.image(ids[2], 48, 40)], want[1:])
                # Show buffer 1 with nothing done to buffer 0's pixmap, then read it.
                m.display([ids[1]])
                m.ok()
                self.assertEqual(m.image(ids[0], 48, 40), want[0])

    def test_errors(self):
        m = self.client()
        wid = m.window()
        bare = m.window()
        _, ids = m.create(wid, 3)
        _, others = m.create(m.window(), 1)
        m.ok()
        fresh = m.new_id()
        c = m.c
        cases = [
            ("two buffers of one window", m.display([others[0], ids[0], ids[2]]), BAD_MATCH, ids[2]),
            ("event mask outside the buffer events", m.select(ids[0], 0x1), BAD_VALUE, 0x1),
            ("buffer mask bit beyond bit 0", m.send(SET_BATTR, c.pack("IIII", ids[0], 3, 0, 0)), BAD_VALUE, 3),
            ("window mask bit beyond bit 0", m.send(SET_MATTR, c.pack("III", wid, 2, 0)), BAD_VALUE, 2),
            ("update hint above 2", m.send(SET_MATTR, c.pack("III", wid, 1, 3)), BAD_VALUE, 3),
            ("minor 9", m.send(9, c.pack("I", wid)), BAD_REQUEST, None),
            ("minor 11", m.send(11), BAD_REQUEST, None),
            ("unknown buffer", m.send(GET_BATTR, c.pack("I", fresh)), None, fresh),
            ("unknown buffer shown", m.display([fresh]), None, fresh),
            ("version at a wrong length", m.send(VERSION, c.pack("I", 0)), BAD_LENGTH, None),
            ("create without identifiers", m.send(CREATE, c.pack("IBB2x", wid, 0, 0)), BAD_LENGTH, None),
            ("create on no window", m.send(CREATE, c.pack("IBB2xI", fresh, 0, 0, m.new_id())), BAD_WINDOW, fresh),
            ("update action above 3", m.send(CREATE, c.pack("IBB2xI", wid, 4, 0, m.new_id())), BAD_VALUE, 4),
            ("identifier in use", m.send(CREATE, c.pack("IBB2xI", wid, 0, 0, bare)), BAD_ID, bare),
            ("identifier named twice", m.send(CREATE, c.pack("IBB2xII", wid, 0, 0, fresh + 50, fresh + 50)),
             BAD_ID, fresh + 50),
            ("window attributes without buffers", m.send(GET_MATTR, c.pack("I", bare)), BAD_ACCESS, None),
            ("set window attributes without buffers", m.send(SET_MATTR, c.pack("III", bare, 1, 0)), BAD_MATCH,
             None),
            ("values not matching the mask", m.send(SET_BATTR, c.pack("II", ids[0], 1)), BAD_LENGTH, None),
            ("exposures not 0 or 1", m.clear(ids[1], 0, 0, 1, 1, 2), BAD_VALUE, 2),
            ("buffer info of no drawable", m.send(INFO, c.pack("I", fresh)), BAD_DRAWABLE, fresh),
        ]
        for name, seq, code, value in cases:
            with self.subTest(name):
                p = m.error(seq)
                self.assertEqual(p.error_code, code if code is not None else m.bad_buffer)
                self.assertEqual(p.major_opcode, m.major)
                if value is not None:
                    self.assertEqual(p.bad_value, value)
        # Nothing refused changed the buffers.
        self.assertEqual(m.window_attributes(wid), (0, UNDEFINED, 0, 0, ids))

    def test_oversized_create_is_refused_before_the_old_buffers_go(self):
        m = self.client()
        m.c.enable_big_requests()
        wid = m.window()
        _, ids = m.create(wid, 2)
        count = 70000
        body = m.c.pack("IBB2x", wid, 0, 0) + b"".join(m.c.pack("I", m.next_id + 1 + i) for i in range(count))
        p = m.error(m.send(CREATE, body, big=True))
        self.assertEqual(p.error_code, BAD_ALLOC)
        big = m.window(1280, 1024, mapped=False)
        p = m.error(m.send(CREATE, m.c.pack("IBB2x", big, 0, 0) +
                           b"".join(m.c.pack("I", m.next_id + 1 + i) for i in range(205))))
        self.assertEqual(p.error_code, BAD_ALLOC)
        self.assertEqual(m.window_attributes(wid)[4], ids)

    def test_destroying_the_window_of_a_shown_buffer(self):
        m = self.client()
        wid = m.window()
        _, ids = m.create(wid, 3)
        m.display([ids[1]])
        m.c.request(4, m.c.pack("I", wid))
        m.ok()
        for buffer in ids:
            self.assertEqual(m.error(m.send(GET_BATTR, m.c.pack("I", buffer))).error_code, m.bad_buffer)

    def test_creator_disconnecting(self):
        # The keeper owns the window; a second client makes and shows the
        # buffers and leaves; a third makes and leaves with its own window.
        wid = self.keeper.window()
        self.keeper.ok()
        m = MbufClient(self.server.number, self.ORDER)
        _, ids = m.create(wid, 3)
        m.display([ids[2]])
        m.ok()
        m.close()
        n = MbufClient(self.server.number, self.ORDER)
        own = n.window()
        _, own_ids = n.create(own, 3)
        n.display([own_ids[1]])
        n.ok()
        n.close()
        # The closes are seen in the server's own time.
        def record_gone():
            p = self.keeper.c.reply(self.keeper.send(GET_MATTR, self.keeper.c.pack("I", wid)))
            return p.kind == "error" and p.error_code == BAD_ACCESS
        self.assertTrue(qzharness.wait_until(record_gone, 10))
        made, again = self.keeper.create(wid, 2)
        self.assertEqual(made, 2)
        self.assertEqual(self.keeper.window_attributes(wid)[4], again)


class RawRequestsSwapped(RawRequests):
    """The same requests, replies and events in the big-endian order."""

    ORDER = "B"


C_CLIENT = r"""
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/multibuf.h>

static int last_error = 0, last_major = 0, last_minor = 0;
static unsigned long last_value = 0;

static int on_error(Display *d, XErrorEvent *e) {
    (void)d;
    last_error = e->error_code; last_major = e->request_code; last_minor = e->minor_code;
    last_value = e->resourceid;
    return 0;
}

static void report(Display *d, const char *name) {
    XSync(d, False);
    printf("%s %d %d %lu\n", name, last_error, last_minor, last_value);
    last_error = 0; last_minor = 0; last_value = 0;
}

int main(void) {
    Display *d = XOpenDisplay(NULL);
    if (!d) return 2;
    XSetErrorHandler(on_error);
    int ev, er, major, minor;
    if (!XmbufQueryExtension(d, &ev, &er)) return 3;
    printf("bases %d %d\n", ev, er);
    XmbufGetVersion(d, &major, &minor);
    printf("version %d %d\n", major, minor);
    Window root = DefaultRootWindow(d);
    XSetWindowAttributes swa;
    swa.background_pixel = 5;
    swa.bit_gravity = NorthWestGravity;
    Window w = XCreateWindow(d, root, 0, 0, 32, 32, 0, CopyFromParent, InputOutput, CopyFromParent,
                             CWBackPixel | CWBitGravity, &swa);
    XMapWindow(d, w);
    Multibuffer b[3];
    printf("created %d\n", XmbufCreateBuffers(d, w, 3, MultibufferUpdateActionCopied, MultibufferUpdateHintFrequent, b));
    XmbufWindowAttributes wa;
    XmbufGetWindowAttributes(d, w, &wa);
    printf("attributes %d %d %d %d\n", wa.displayed_index, wa.update_action, wa.nbuffers,
           wa.nbuffers == 3 && wa.buffers[0] == b[0] && wa.buffers[1] == b[1] && wa.buffers[2] == b[2]);
    XFree(wa.buffers);
    GC gc = XCreateGC(d, w, 0, NULL);
    XSetForeground(d, gc, 7);
    XFillRectangle(d, b[1], gc, 0, 0, 32, 32);
    XmbufDisplayBuffers(d, 1, &b[1], 0, 0);
    XSetForeground(d, gc, 9);
    XFillRectangle(d, b[1], gc, 0, 0, 4, 4);
    XImage *img = XGetImage(d, w, 0, 0, 32, 32, AllPlanes, ZPixmap);
    printf("pixels %lu %lu\n", XGetPixel(img, 1, 1), XGetPixel(img, 10, 10));
    XDestroyImage(img);
    XmbufGetWindowAttributes(d, w, &wa);
    printf("shown %d\n", wa.displayed_index);
    XFree(wa.buffers);
    img = XGetImage(d, b[0], 0, 0, 32, 32, AllPlanes, ZPixmap);
    printf("copied %lu\n", XGetPixel(img, 10, 10));
    XDestroyImage(img);
    XmbufBufferAttributes ba;
    XmbufGetBufferAttributes(d, b[2], &ba);
    printf("buffer %d %d %d\n", ba.window == w, ba.buffer_index, (int)ba.event_mask);
    int nmono, nstereo;
    XmbufBufferInfo *mono, *stereo;
    XmbufGetScreenInfo(d, root, &nmono, &mono, &nstereo, &stereo);
    int depth8 = 0, unlimited = 0;
    for (int i = 0; i < nmono; i++) { depth8 += mono[i].depth == 8; unlimited += mono[i].max_buffers == 0; }
    printf("info %d %d %d %d\n", nmono, nstereo, depth8, unlimited);
    XSetForeground(d, gc, 11);
    XFillRectangle(d, b[2], gc, 0, 0, 32, 32);
    XResizeWindow(d, w, 48, 40);
    XSync(d, False);
    img = XGetImage(d, b[2], 0, 0, 48, 40, AllPlanes, ZPixmap);
    printf("gravity %lu %lu\n", XGetPixel(img, 31, 31), XGetPixel(img, 40, 36));
    XDestroyImage(img);

    Multibuffer pair[2] = {b[0], b[2]};
    XmbufDisplayBuffers(d, 2, pair, 0, 0);
    report(d, "pair");
    XmbufSetBufferAttributes sa;
    sa.event_mask = 1;
    XmbufChangeBufferAttributes(d, b[0], MultibufferBufferEventMask, &sa);
    report(d, "mask");
    XmbufGetBufferAttributes(d, w, &ba);
    report(d, "unknown");
    XmbufDestroyBuffers(d, w);
    report(d, "destroyed");
    XCloseDisplay(d);
    return 0;
}
"""


class LibraryClient(unittest.TestCase):
    """libXext's Xmbuf calls against the test-only server."""

    HEADER = "/usr/include/X11/extensions/multibuf.h"

    def test_xmbuf_calls(self):
        if not os.path.exists(self.HEADER):
            self.skipTest("no %s: the raw-protocol classes cover the requests" % self.HEADER)
        program = qzharness.build_c_client(self, "mbuf", C_CLIENT)
        server = legacy_server("mbuf-xlib")
        self.addCleanup(server.close)
        keeper = MbufClient(server.number)
        self.addCleanup(keeper.close)
        run = subprocess.run([program], env=dict(os.environ, DISPLAY=":%d" % server.number),
                             capture_output=True, text=True, timeout=60)
        self.assertEqual(run.returncode, 0, run.stderr)
        out = {}
        for line in run.stdout.splitlines():
            key, _, rest = line.partition(" ")
            out[key] = [int(v) for v in rest.split()]
        self.assertEqual(out["bases"], [keeper.event, keeper.bad_buffer])
        self.assertEqual(out["version"], [1, 1])
        self.assertEqual(out["created"], [3])
        self.assertEqual(out["attributes"], [0, COPIED, 3, 1])
        self.assertEqual(out["pixels"], [GREEN, RED])
        self.assertEqual(out["shown"], [1])
        # Copied: the buffer that left holds the new image.
        self.assertEqual(out["copied"], [RED])
        self.assertEqual(out["buffer"], [1, 2, 0])
        self.assertEqual(out["info"], [6, 0, 6, 6])
        self.assertEqual(out["gravity"], [BLUE, BG])
        self.assertEqual(out["pair"][:2], [BAD_MATCH, DISPLAY])
        self.assertEqual(out["mask"][:3], [BAD_VALUE, SET_BATTR, 1])
        self.assertEqual(out["unknown"][:2], [keeper.bad_buffer, GET_BATTR])
        self.assertEqual(out["destroyed"], [0, 0, 0])
        self.assertTrue(server.alive(), server.describe())


class DefaultServer(ServerWithKeeper):
    """The default server starts only the eight extensions."""

    server_name = "mbuf-default"
    server_end = "close"

    @classmethod
    def open_keeper(cls):
        keeper = rawx.Connection.unix(cls.server.number)
        keeper.handshake()
        return keeper

    def test_multi_buffering_is_absent(self):
        for order in ("l", "B"):
            with self.subTest(order):
                c = rawx.Connection.unix(self.server.number, order)
                try:
                    c.handshake()
                    self.assertEqual(c.query_extension("Multi-Buffering")[0], 0)
                    self.assertEqual(c.query_extension("XTestExtension1")[0], 0)
                    self.assertEqual(c.list_extensions(), EIGHT)
                finally:
                    c.close()

    def test_xdpyinfo_lists_the_eight(self):
        if not shutil.which("xdpyinfo"):
            self.skipTest("no xdpyinfo")
        run = subprocess.run(["xdpyinfo"], env=dict(os.environ, DISPLAY=":%d" % self.server.number),
                             capture_output=True, text=True, timeout=30)
        self.assertEqual(run.returncode, 0, run.stderr)
        lines = run.stdout.splitlines()
        at = [i for i, line in enumerate(lines) if line.startswith("number of extensions:")]
        self.assertEqual(len(at), 1, run.stdout)
        self.assertEqual(lines[at[0]].split(":")[1].strip(), "8")
        listed = []
        for line in lines[at[0] + 1:]:
            if not line.startswith((" ", "\t")):
                break
            listed.append(line.strip())
        self.assertEqual(sorted(listed), sorted(n.decode() for n in EIGHT))


if __name__ == "__main__":
    unittest.main()
