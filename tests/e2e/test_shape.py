"""SHAPE as clients see it: every combining operation from rectangles,
bitmaps, None and other windows, judged against a pixel-set model of the
shapes; the request checks; ShapeNotify to several clients and in both
byte orders; and a shaped child over its parent read back by GetImage."""

import time
import unittest

import rawx
from qzharness import Server, ServerWithKeeper

BAD_REQUEST, BAD_VALUE, BAD_WINDOW, BAD_PIXMAP, BAD_MATCH, BAD_LENGTH = 1, 2, 3, 4, 8, 16
SET, UNION, INTERSECT, SUBTRACT, INVERT = 0, 1, 2, 3, 4
BOUNDING, CLIP = 0, 1
UNSORTED, YSORTED, YXSORTED, YXBANDED = 0, 1, 2, 3

Q_VERSION, RECTANGLES, MASK, COMBINE, OFFSET, EXTENTS, SELECT, SELECTED, GET_RECTS = range(9)

CW_BACK_PIXEL = 0x2
INPUT_OUTPUT = 1

# The test windows: inside 10 by 20 with a border of 2.
WIDTH, HEIGHT, BORDER = 10, 20, 2


# -- a pixel-set model of shapes ---------------------------------------------------

def pixels(rects, dx=0, dy=0):
    return frozenset((x + dx + i, y + dy + j) for x, y, w, h in rects for i in range(w) for j in range(h))


def default_shape(kind):
    if kind == BOUNDING:
        return pixels([(-BORDER, -BORDER, WIDTH + 2 * BORDER, HEIGHT + 2 * BORDER)])
    return pixels([(0, 0, WIDTH, HEIGHT)])


def combine(op, kind, dest, src):
    """The shape of the kind after op; dest None is unshaped, src None a
    ShapeMask of None (it removes the shape under ShapeSet and is empty
    otherwise)."""
    if op == SET:
        return src
    s = src or frozenset()
    if op == UNION:
        return None if dest is None else dest | s
    if op == INTERSECT:
        return s if dest is None else dest & s
    if op == SUBTRACT:
        return (default_shape(kind) if dest is None else dest) - s
    if op == INVERT:
        return frozenset() if dest is None else s - dest
    raise ValueError(op)


def extents(shape, kind):
    if shape is None:
        shape = default_shape(kind)
    if not shape:
        return (0, 0, 0, 0)
    xs = [p[0] for p in shape]
    ys = [p[1] for p in shape]
    return (min(xs), min(ys), max(xs) + 1 - min(xs), max(ys) + 1 - min(ys))


def is_banded(rects):
    """True when the boxes are y-x banded: bands of equal y and height in
    increasing y that do not overlap, boxes of a band sorted by x and apart."""
    for a, b in zip(rects, rects[1:]):
        if a[1] == b[1]:
            if a[3] != b[3] or b[0] <= a[0] + a[2]:
                return False
        elif b[1] < a[1] + a[3]:
            return False
    return True


# -- requests -------------------------------------------------------------------

def create_window(c, wid, parent, x=0, y=0, w=WIDTH, h=HEIGHT, bw=BORDER, background=None):
    mask, values = (CW_BACK_PIXEL, [background]) if background is not None else (0, [])
    body = c.pack("IIhhHHHHII", wid, parent, x, y, w, h, bw, INPUT_OUTPUT, 0, mask)
    body += b"".join(c.pack("I", v) for v in values)
    return c.request(1, body)


def rect_bytes(c, rects):
    return b"".join(c.pack("hhHH", *r) for r in rects)


class ShapeClient:
    """A raw connection with the SHAPE opcodes at hand."""

    def __init__(self, number, order="l"):
        self.c = rawx.Connection.unix(number, order)
        self.setup = self.c.handshake()
        self.root = self.setup.roots[0].root
        present, self.major, self.event, _ = self.c.query_extension("SHAPE")
        assert present
        self.next_id = self.setup.resource_id_base + 1

    def new_id(self):
        self.next_id += 1
        return self.next_id

    def close(self):
        self.c.close()

    def send(self, minor, body, length=None, big=False):
        return self.c.request(self.major, body, detail=minor, length=length, big=big)

    def rectangles(self, wid, rects, op=SET, kind=BOUNDING, ordering=UNSORTED, dx=0, dy=0, extra=b""):
        body = self.c.pack("BBBxIhh", op, kind, ordering, wid, dx, dy) + rect_bytes(self.c, rects) + extra
        return self.send(RECTANGLES, body)

    def mask(self, wid, bitmap, op=SET, kind=BOUNDING, dx=0, dy=0):
        return self.send(MASK, self.c.pack("BB2xIhhI", op, kind, wid, dx, dy, bitmap))

    def combine(self, wid, src, op=SET, kind=BOUNDING, src_kind=BOUNDING, dx=0, dy=0):
        return self.send(COMBINE, self.c.pack("BBBxIhhI", op, kind, src_kind, wid, dx, dy, src))

    def offset(self, wid, kind, dx, dy):
        return self.send(OFFSET, self.c.pack("B3xIhh", kind, wid, dx, dy))

    def select(self, wid, enable=1):
        return self.send(SELECT, self.c.pack("IB3x", wid, enable))

    def ok(self, seq):
        """Every request up to seq succeeded: returns the events that came."""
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

    def query_extents(self, wid):
        p = self.c.reply(self.send(EXTENTS, self.c.pack("I", wid)))
        assert p.kind == "reply", p
        b_shaped, c_shaped = p.unpack("BB", 8)
        return b_shaped, c_shaped, p.unpack("hhHH", 12), p.unpack("hhHH", 20)

    def get_rectangles(self, wid, kind):
        p = self.c.reply(self.send(GET_RECTS, self.c.pack("IB3x", wid, kind)))
        assert p.kind == "reply", p
        count = p.unpack("I", 8)[0]
        assert p.length == 2 * count, (p.length, count)
        return p.detail, [p.unpack("hhHH", 32 + 8 * i) for i in range(count)]

    def input_selected(self, wid):
        p = self.c.reply(self.send(SELECTED, self.c.pack("I", wid)))
        assert p.kind == "reply", p
        return p.detail

    def notifies(self, events):
        """(window, kind, x, y, width, height, shaped) of each ShapeNotify."""
        out = []
        for e in events:
            if e.code == self.event:
                wid, x, y, w, h = e.unpack("IhhHH", 4)
                out.append((wid, e.detail, x, y, w, h, e.raw[20]))
        return out

    def bitmap(self, rects, w=24, h=24):
        """A depth-1 pixmap with the rectangles set to 1."""
        pid, gid = self.new_id(), self.new_id()
        self.c.request(53, self.c.pack("IIHH", pid, self.root, w, h), detail=1)
        self.c.request(55, self.c.pack("III", gid, pid, 0x4) + self.c.pack("I", 0))     # foreground 0
        self.c.request(70, self.c.pack("II", pid, gid) + rect_bytes(self.c, [(0, 0, w, h)]))
        self.c.request(56, self.c.pack("II", gid, 0x4) + self.c.pack("I", 1))           # foreground 1
        self.ok(self.c.request(70, self.c.pack("II", pid, gid) + rect_bytes(self.c, rects)))
        return pid


class LibraryClient(unittest.TestCase):
    """python-xlib's shape module: version, rectangles and the event."""

    def test_xlib_shape(self):
        from Xlib import X, display
        from Xlib.ext import shape
        with Server(name="shape-xlib") as server:
            server.start()
            d = display.Display(server.display_name)
            try:
                self.assertTrue(d.has_extension("SHAPE"))
                version = d.shape_query_version()
                self.assertEqual((version.major_version, version.minor_version), (1, 0))
                w = d.screen().root.create_window(0, 0, WIDTH, HEIGHT, BORDER, X.CopyFromParent)
                w.shape_select_input(1)
                w.shape_rectangles(shape.SO.Set, shape.SK.Bounding, X.YXBanded, 1, 1,
                                   [(0, 0, 4, 2), (6, 0, 2, 2), (0, 3, 8, 1)])
                event = d.next_event()
                self.assertEqual(event.type, d.extension_event.ShapeNotify)
                self.assertEqual((event.affected_window.id, event.shape_kind, event.extents_x, event.extents_y,
                                  event.extents_width, event.extents_height, event.shaped),
                                 (w.id, shape.SK.Bounding, 1, 1, 8, 4, 1))
                reply = w.shape_get_rectangles(shape.SK.Bounding)
                self.assertEqual(reply.ordering, X.YXBanded)
                self.assertEqual([(r.x, r.y, r.width, r.height) for r in reply.rectangles],
                                 [(1, 1, 4, 2), (7, 1, 2, 2), (1, 4, 8, 1)])
                self.assertEqual(w.shape_query_extents().bounding_shaped, 1)
            finally:
                d.close()
            self.assertEqual(server.stop(), 0, server.describe())


class ShapeTest(ServerWithKeeper):

    # The keeper keeps the generation alive between tests, so that no test
    # connects during the reset that the previous test's last close would start.
    server_name = "shape"

    @classmethod
    def open_keeper(cls):
        return ShapeClient(cls.server.number)

    def setUp(self):
        self.s = ShapeClient(self.server.number)

    def tearDown(self):
        self.s.close()

    def window(self, client=None, **kw):
        client = client or self.s
        wid = client.new_id()
        client.ok(create_window(client.c, wid, client.root, **kw))
        return wid

    def assert_shape(self, wid, kind, shape):
        b_shaped, c_shaped, b_ext, c_ext = self.s.query_extents(wid)
        self.assertEqual((b_shaped, c_shaped)[kind], int(shape is not None))
        self.assertEqual((b_ext, c_ext)[kind], extents(shape, kind))
        ordering, rects = self.s.get_rectangles(wid, kind)
        self.assertEqual(ordering, YXBANDED)
        self.assertTrue(is_banded(rects), rects)
        self.assertEqual(pixels(rects), default_shape(kind) if shape is None else shape)

    def test_version(self):
        p = self.s.c.reply(self.s.send(Q_VERSION, b""))
        self.assertEqual(p.kind, "reply")
        self.assertEqual(p.unpack("HH", 8), (1, 0))

    def test_operations_against_the_model(self):
        prior_rects = [(-2, -2, 6, 6), (4, 4, 8, 8)]
        src_rects = [(1, 1, 5, 3), (8, 2, 4, 10)]
        sources = {
            "rects": lambda s, dest: (s.rectangles, dict(rects=src_rects, dx=1, dy=2), pixels(src_rects, 1, 2)),
            "none": lambda s, dest: (s.mask, dict(bitmap=0, dx=3, dy=3), None),
            "bitmap": lambda s, dest: (s.mask, dict(bitmap=s.bitmap(src_rects), dx=-1, dy=1),
                                       pixels(src_rects, -1, 1)),
            # Another window's default clip shape, and the destination's own
            # bounding shape moved (the copy is taken before the change).
            "window": lambda s, dest: (s.combine, dict(src=self.window(), src_kind=CLIP, dx=2, dy=0),
                                       pixels([(2, 0, WIDTH, HEIGHT)])),
        }
        for kind in (BOUNDING, CLIP):
            for op in (SET, UNION, INTERSECT, SUBTRACT, INVERT):
                for source in sources:
                    for shaped in (False, True):
                        with self.subTest(kind=kind, op=op, source=source, shaped=shaped):
                            wid = self.window()
                            prior = None
                            if shaped:
                                self.s.ok(self.s.rectangles(wid, prior_rects, kind=kind))
                                prior = pixels(prior_rects)
                            self.s.ok(self.s.select(wid))
                            request, args, src = sources[source](self.s, wid)
                            expected = combine(op, kind, prior, src)
                            events = self.s.ok(request(wid, op=op, kind=kind, **args))
                            self.assert_shape(wid, kind, expected)
                            self.assert_shape(wid, 1 - kind, None)
                            x, y, w, h = extents(expected, kind)
                            self.assertEqual(self.s.notifies(events),
                                             [(wid, kind, x, y, w, h, int(expected is not None))])

    def test_empty_rectangle_list_sets_an_empty_shape(self):
        wid = self.window()
        self.s.ok(self.s.rectangles(wid, []))
        self.assertEqual(self.s.query_extents(wid)[0], 1)
        self.assertEqual(self.s.get_rectangles(wid, BOUNDING)[1], [])

    def test_unshaped_window_reports_its_default_rectangles(self):
        wid = self.window()
        self.assertEqual(self.s.get_rectangles(wid, BOUNDING), (YXBANDED, [(-2, -2, 14, 24)]))
        self.assertEqual(self.s.get_rectangles(wid, CLIP), (YXBANDED, [(0, 0, 10, 20)]))

    def test_offset_moves_the_shape_and_always_notifies(self):
        wid = self.window()
        self.s.ok(self.s.rectangles(wid, [(0, 0, 4, 4)]))
        self.s.ok(self.s.select(wid))
        events = self.s.ok(self.s.offset(wid, BOUNDING, 3, -1))
        self.assertEqual(self.s.notifies(events), [(wid, BOUNDING, 3, -1, 4, 4, 1)])
        events = self.s.ok(self.s.offset(wid, CLIP, 5, 5))
        self.assertEqual(self.s.notifies(events), [(wid, CLIP, 0, 0, 10, 20, 0)])
        self.assertEqual(self.s.get_rectangles(wid, BOUNDING)[1], [(3, -1, 4, 4)])

    def test_root_window_keeps_its_outline(self):
        root = self.s.root
        self.s.ok(self.s.select(root))
        screen = self.s.setup.roots[0]
        for name, seq in [
            ("rectangles", self.s.rectangles(root, [(0, 0, 5, 5)])),
            ("bad operation", self.s.rectangles(root, [(0, 0, 5, 5)], op=9)),
            ("mask none", self.s.mask(root, 0, op=SUBTRACT)),
            ("combine", self.s.combine(root, root, op=INVERT)),
        ]:
            with self.subTest(name):
                self.assertEqual(self.s.ok(seq), [])
                self.assertEqual(self.s.query_extents(root)[:2], (0, 0))
        events = self.s.ok(self.s.offset(root, BOUNDING, 1, 1))
        self.assertEqual(self.s.notifies(events),
                         [(root, BOUNDING, 0, 0, screen.width, screen.height, 0)])
        self.s.ok(self.s.select(root, 0))

    def test_request_checks(self):
        s, c = self.s, self.s.c
        wid = self.window()
        pixmap8 = s.new_id()
        s.ok(c.request(53, c.pack("IIHH", pixmap8, s.root, 8, 8), detail=8))
        unknown = s.new_id() + 100
        cases = [
            ("rectangle bytes not whole", s.rectangles(wid, [(0, 0, 1, 1)], extra=b"\0\0\0\0"), BAD_LENGTH, None),
            ("short rectangles", s.send(RECTANGLES, c.pack("BBBxI", 0, 0, 0, wid)), BAD_LENGTH, None),
            ("order broken", s.rectangles(wid, [(0, 5, 1, 1), (0, 0, 1, 1)], ordering=YSORTED), BAD_MATCH, None),
            ("bands broken", s.rectangles(wid, [(0, 0, 4, 2), (2, 0, 4, 2)], ordering=YXBANDED), BAD_MATCH, None),
            ("ordering 4", s.rectangles(wid, [], ordering=4), BAD_VALUE, 4),
            ("kind 2", s.rectangles(wid, [], kind=2), BAD_VALUE, 2),
            ("bad window", s.rectangles(unknown, []), BAD_WINDOW, unknown),
            ("operation 5 last", s.rectangles(wid, [(0, 0, 1, 1)], op=5), BAD_VALUE, 5),
            ("ordering before operation", s.rectangles(wid, [], op=7, ordering=9), BAD_VALUE, 9),
            ("depth-8 mask", s.mask(wid, pixmap8), BAD_MATCH, None),
            ("unknown bitmap", s.mask(wid, unknown), BAD_PIXMAP, unknown),
            ("mask operation", s.mask(wid, 0, op=6), BAD_VALUE, 6),
            ("combine source window", s.combine(wid, unknown), BAD_WINDOW, unknown),
            ("combine source kind", s.combine(wid, wid, src_kind=3), BAD_VALUE, 3),
            ("combine operation", s.combine(wid, wid, op=8), BAD_VALUE, 8),
            ("offset length", s.send(OFFSET, c.pack("B3xIhhI", 0, wid, 0, 0, 0)), BAD_LENGTH, None),
            ("select enable 2", s.select(wid, 2), BAD_VALUE, 2),
            ("get rectangles kind", s.send(GET_RECTS, c.pack("IB3x", wid, 2)), BAD_VALUE, 2),
            ("version length", s.send(Q_VERSION, b"\0\0\0\0"), BAD_LENGTH, None),
            ("minor 9", s.send(9, b""), BAD_REQUEST, None),
        ]
        for name, seq, code, value in cases:
            with self.subTest(name):
                p = s.error(seq)
                self.assertEqual(p.error_code, code, p)
                if value is not None:
                    self.assertEqual(p.bad_value, value)
        # Nothing of the refused requests stuck.
        self.assertEqual(s.query_extents(wid)[:2], (0, 0))

    def test_big_request_counts_every_rectangle(self):
        if self.s.c.enable_big_requests() is None:
            self.skipTest("BIG-REQUESTS is not served")
        wid = self.window()
        rects = [(x, 0, 1, 1) for x in range(0, 20, 2)]
        body = self.s.c.pack("BBBxIhh", SET, BOUNDING, YXBANDED, wid, 0, 0) + rect_bytes(self.s.c, rects)
        self.s.ok(self.s.send(RECTANGLES, body, big=True))
        self.assertEqual(self.s.get_rectangles(wid, BOUNDING)[1], rects)

    def test_notify_goes_to_each_selecting_client(self):
        other = ShapeClient(self.server.number)
        try:
            wid = self.window()
            other.ok(other.select(wid))
            other.ok(other.select(wid))          # a second selection adds nothing
            self.s.ok(self.s.select(wid))
            self.assertEqual(other.input_selected(wid), 1)
            # Different sequence numbers on the two connections.
            for _ in range(3):
                other.c.no_operation()
            other.c.sync()
            seq = self.s.rectangles(wid, [(0, 0, 3, 3)])
            mine = self.s.ok(seq)
            theirs = other.c.sync()
            self.assertEqual(len(self.s.notifies(mine)), 1)
            self.assertEqual(len(other.notifies(theirs)), 1)
            self.assertEqual([e.sequence for e in mine], [seq])
            self.assertEqual([e.wire_sequence for e in theirs if e.code == other.event],
                             [other.c.sequence - 1 & 0xFFFF])
            other.ok(other.select(wid, 0))
            other.ok(other.select(wid, 0))       # without a selection: quietly nothing
            self.assertEqual(other.input_selected(wid), 0)
            self.s.ok(self.s.rectangles(wid, [(0, 0, 2, 2)]))
            self.assertEqual(other.notifies(other.c.sync()), [])
        finally:
            other.close()

    def test_selections_go_with_their_window_and_client(self):
        wid = self.window()
        leaving = ShapeClient(self.server.number)
        leaving.ok(leaving.select(wid))
        self.s.ok(self.s.select(wid))
        leaving.close()
        time.sleep(0.2)
        self.s.c.sync()
        # The departed client is off the list: only this one hears of it.
        events = self.s.ok(self.s.rectangles(wid, [(0, 0, 1, 1)]))
        self.assertEqual(len(self.s.notifies(events)), 1)
        # The list goes with the window: a new window under the same
        # identifier starts with no selection.
        self.s.ok(self.s.c.request(4, self.s.c.pack("I", wid)))
        self.s.ok(create_window(self.s.c, wid, self.s.root))
        self.assertEqual(self.s.input_selected(wid), 0)
        events = self.s.ok(self.s.rectangles(wid, [(0, 0, 1, 1)]))
        self.assertEqual(self.s.notifies(events), [])
        # A child's list goes when its parent is destroyed.
        child = self.s.new_id()
        self.s.ok(create_window(self.s.c, child, wid))
        self.s.ok(self.s.select(child))
        self.s.ok(self.s.c.request(4, self.s.c.pack("I", wid)))
        self.s.ok(create_window(self.s.c, child, self.s.root))
        self.assertEqual(self.s.input_selected(child), 0)

    def test_byte_swapped_client(self):
        b = ShapeClient(self.server.number, "B")
        try:
            wid = self.window(client=b)
            b.ok(b.select(wid))
            rects = [(-1, 0, 3, 2), (4, 0, 2, 2), (0, 5, 7, 1)]
            events = b.ok(b.rectangles(wid, rects, ordering=YXBANDED, dx=1, dy=-1))
            moved = [(x + 1, y - 1, w, h) for x, y, w, h in rects]
            self.assertEqual(b.get_rectangles(wid, BOUNDING), (YXBANDED, moved))
            x, y, w, h = extents(pixels(moved), BOUNDING)
            self.assertEqual(b.notifies(events), [(wid, BOUNDING, x, y, w, h, 1)])
            self.assertEqual(b.query_extents(wid), (1, 0, (x, y, w, h), (0, 0, WIDTH, HEIGHT)))
        finally:
            b.close()

    def test_shaped_child_shows_its_parent_outside_the_shape(self):
        s, c = self.s, self.s.c
        parent_pixel, child_pixel = 5, 9
        parent = self.window(x=10, y=10, w=40, h=40, bw=0, background=parent_pixel)
        child = s.new_id()
        s.ok(create_window(c, child, parent, x=5, y=5, w=30, h=30, bw=0, background=child_pixel))
        # A disc of radius 12 around (15, 15), one rectangle per row.
        disc = []
        for row in range(3, 27):
            dy = row + 0.5 - 15
            half = int((144 - dy * dy) ** 0.5)
            if half:
                disc.append((15 - half, row, 2 * half, 1))
        s.ok(s.rectangles(child, disc, ordering=YXBANDED))
        s.ok(c.request(8, c.pack("I", child)))
        s.ok(c.request(8, c.pack("I", parent)))
        p = c.reply(c.request(73, c.pack("IhhHHI", parent, 0, 0, 40, 40, 0xFFFFFFFF), detail=2))
        self.assertEqual(p.kind, "reply", p)
        image = p.raw[32:32 + 40 * 40]
        inside = pixels(disc, 5, 5)
        wrong = [(x, y) for y in range(40) for x in range(40)
                 if image[y * 40 + x] != (child_pixel if (x, y) in inside else parent_pixel)]
        self.assertEqual(wrong, [])


if __name__ == "__main__":
    unittest.main()
