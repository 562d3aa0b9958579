"""XC-APPGROUP as clients see it: a C client on the library's Xag calls, raw
requests for the attribute masks the library does not send, in both byte
orders, and a reset that releases a retained client's group exactly once."""

import os
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

import rawx
from qzharness import Server, SharedServer, SignalCounter

BAD_REQUEST, BAD_WINDOW, BAD_MATCH, BAD_COLOR, BAD_ID_CHOICE, BAD_LENGTH = 1, 3, 8, 12, 14, 16
Q_VERSION, CREATE, DESTROY, GET_ATTR, QUERY, CREATE_ASSOC, DESTROY_ASSOC = range(7)
SINGLE_SCREEN, DEFAULT_ROOT, ROOT_VISUAL, DEFAULT_COLORMAP, BLACK, WHITE, LEADER = (1 << i for i in range(7))
RETAIN_PERMANENT = 1

C_CLIENT = r"""
#include <stdio.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xag.h>

static int last_error;
static int on_error(Display* d, XErrorEvent* e) { (void)d; last_error = e->error_code; return 0; }

int main(int argc, char** argv) {
    Display* dpy = XOpenDisplay(argc > 1 ? argv[1] : NULL);
    if (!dpy) { printf("open failed\n"); return 2; }
    XSetErrorHandler(on_error);
    int major = -1, minor = -1;
    Bool present = XagQueryVersion(dpy, &major, &minor);
    printf("version %d %d %d\n", present, major, minor);

    XAppGroup group = 0;
    Status status = XagCreateNonembeddedApplicationGroup(dpy, &group);
    XSync(dpy, False);
    printf("create %d %d\n", status, last_error);

    Window root = 1; VisualID visual = 1; Colormap colormap = 1; Bool single = 7, leader = 7;
    status = XagGetApplicationGroupAttributes(dpy, group, XagNdefaultRoot, &root, XagNrootVisual, &visual,
                                              XagNdefaultColormap, &colormap, XagNsingleScreen, &single,
                                              XagNappGroupLeader, &leader, NULL);
    printf("attr %d %lu %lu %lu %d %d\n", status, root, visual, colormap, single, leader);

    XAppGroup found = 0;
    last_error = 0;
    XagQueryApplicationGroup(dpy, DefaultRootWindow(dpy), &found);
    XSync(dpy, False);
    printf("query %d\n", last_error);

    last_error = 0;
    XagDestroyApplicationGroup(dpy, group);
    XSync(dpy, False);
    printf("destroy %d\n", last_error);

    last_error = 0;
    XagGetApplicationGroupAttributes(dpy, group, XagNdefaultRoot, &root, NULL);
    XSync(dpy, False);
    printf("gone %d\n", last_error);
    XCloseDisplay(dpy);
    return 0;
}
"""


class AppGroupClient:
    """A raw connection with the XC-APPGROUP opcode and error at hand."""

    def __init__(self, number, order="l"):
        self.c = rawx.Connection.unix(number, order)
        self.setup = self.c.handshake()
        self.screen = self.setup.roots[0]
        present, self.major, _, self.error_base = self.c.query_extension("XC-APPGROUP")
        assert present
        self.next_id = self.setup.resource_id_base + 0x100

    def close(self):
        self.c.close()

    def new_id(self):
        self.next_id += 1
        return self.next_id

    def send(self, minor, body=b"", length=None):
        return self.c.request(self.major, body, detail=minor, length=length)

    def create(self, gid, mask, values):
        return self.send(CREATE, self.c.pack("II", gid, mask) + b"".join(self.c.pack("I", v) for v in values))

    def answer(self, seq):
        return self.c.reply(seq)

    def get_attr(self, gid):
        p = self.answer(self.send(GET_ATTR, self.c.pack("I", gid)))
        if p.kind != "reply":
            return p
        root, visual, colormap = p.unpack("III", 8)
        return root, visual, colormap, p.raw[28], p.raw[29]


class AppGroupTest(SharedServer):

    server_name = "appgroup"

    def setUp(self):
        self.a = AppGroupClient(self.server.number)

    def tearDown(self):
        self.a.close()

    def expected_error_base(self):
        # With all eight extensions in, XC-APPGROUP's error is 131.
        if len(self.a.c.list_extensions()) == 8:
            self.assertEqual(self.a.error_base, 131)
        return self.a.error_base

    def test_library_calls(self):
        cc = shutil.which("cc") or shutil.which("gcc")
        if not cc or not os.path.exists("/usr/include/X11/extensions/Xag.h"):
            self.skipTest("no C compiler or Xag header")
        with tempfile.TemporaryDirectory() as tmp:
            source = os.path.join(tmp, "xag.c")
            binary = os.path.join(tmp, "xag")
            with open(source, "w") as f:
                f.write(C_CLIENT)
            subprocess.run([cc, "-o", binary, source, "-lXext", "-lX11"], check=True)
            out = subprocess.run([binary, self.server.display_name], capture_output=True, text=True, timeout=60)
        self.assertEqual(out.returncode, 0, out.stdout + out.stderr)
        lines = dict(line.split(" ", 1) for line in out.stdout.splitlines())
        self.assertEqual(lines["version"], "1 1 0")
        self.assertEqual(lines["create"].split()[1], "0", out.stdout)
        status, root, visual, colormap, single, leader = lines["attr"].split()
        self.assertNotEqual(status, "0")
        # The library names its own mask; whatever it asked for, the group
        # has no visual, colormap or single screen.
        self.assertEqual((visual, colormap, single), ("0", "0", "0"))
        self.assertIn(leader, ("0", "1"))
        self.assertIn(int(root), (0, self.a.screen.root))
        self.assertEqual(lines["query"], str(BAD_MATCH))
        self.assertEqual(lines["destroy"], "0")
        self.assertEqual(lines["gone"], str(self.expected_error_base()))

    def test_create_and_attributes(self):
        a, screen = self.a, self.a.screen
        child = a.new_id()
        a.c.request(1, a.c.pack("IIhhHHHHII", child, screen.root, 0, 0, 5, 5, 0, 1, 0, 0))
        self.assertEqual(a.c.sync(), [])
        cases = [
            # name, mask, values, error, attributes (root, visual, colormap, single, leader)
            ("root", DEFAULT_ROOT, [screen.root], None, (screen.root, 0, 0, 0, 0)),
            ("root and leader", DEFAULT_ROOT | LEADER, [screen.root, 0], None, (screen.root, 0, 0, 0, 1)),
            ("single screen with colormap and pixels",
             SINGLE_SCREEN | DEFAULT_ROOT | DEFAULT_COLORMAP | BLACK | WHITE,
             [1, screen.root, screen.default_colormap, 1, 0], None, (screen.root, 0, screen.default_colormap, 1, 0)),
            ("root visual", DEFAULT_ROOT | ROOT_VISUAL, [screen.root, screen.root_visual], None,
             (screen.root, screen.root_visual, 0, 0, 0)),
            ("bit 128 ignored", DEFAULT_ROOT | 128, [screen.root], None, (screen.root, 0, 0, 0, 0)),
            ("no default root: screen 0", ROOT_VISUAL, [screen.root_visual], None, (0, screen.root_visual, 0, 0, 0)),
            ("child as root", DEFAULT_ROOT, [child], BAD_WINDOW, None),
            ("foreign visual", DEFAULT_ROOT | ROOT_VISUAL, [screen.root, 0x7FFF0], BAD_MATCH, None),
            ("no such colormap", DEFAULT_ROOT | DEFAULT_COLORMAP, [screen.root, child], BAD_COLOR, None),
            ("values missing", DEFAULT_ROOT | ROOT_VISUAL, [screen.root], BAD_LENGTH, None),
        ]
        for name, mask, values, error, attributes in cases:
            with self.subTest(name):
                gid = a.new_id()
                seq = a.create(gid, mask, values)
                if error:
                    p = a.answer(seq)
                    self.assertEqual((p.kind, p.error_code), ("error", error), p)
                    # Nothing of the group remains.
                    self.assertEqual(a.get_attr(gid).error_code, a.error_base)
                    continue
                self.assertEqual(a.c.sync(), [])
                self.assertEqual(a.get_attr(gid), attributes)
                self.assertEqual(a.c.sync(), [])
                a.send(DESTROY, a.c.pack("I", gid))
                self.assertEqual(a.c.sync(), [])

    def test_requests_naming_no_group(self):
        a, base = self.a, self.expected_error_base()
        unknown = a.new_id()
        for name, seq, code in [
            ("destroy", a.send(DESTROY, a.c.pack("I", unknown)), base),
            ("get attributes", a.send(GET_ATTR, a.c.pack("I", unknown)), base),
            ("query the root", a.send(QUERY, a.c.pack("I", a.screen.root)), BAD_MATCH),
            ("query a client resource", a.send(QUERY, a.c.pack("I", a.screen.default_colormap)), BAD_MATCH),
            ("association of type 1", a.send(CREATE_ASSOC, a.c.pack("IHH", a.screen.root, 1, 0)), BAD_MATCH),
            ("id outside the range", a.create(0x5, DEFAULT_ROOT, [a.screen.root]), BAD_ID_CHOICE),
            ("version length", a.send(Q_VERSION, b""), BAD_LENGTH),
            ("minor 7", a.send(7, a.c.pack("I", 0)), BAD_REQUEST),
        ]:
            with self.subTest(name):
                p = a.answer(seq)
                self.assertEqual((p.kind, p.error_code), ("error", code), p)
        p = a.answer(a.send(Q_VERSION, a.c.pack("HH", 9, 9)))
        self.assertEqual(p.unpack("HH", 8), (1, 0))
        a.send(CREATE_ASSOC, a.c.pack("IHH", a.screen.root, 0, 0))
        a.send(DESTROY_ASSOC, a.c.pack("I", a.screen.root))
        self.assertEqual(a.c.sync(), [])

    def test_byte_swapped_client(self):
        b = AppGroupClient(self.server.number, "B")
        try:
            gid = b.new_id()
            b.create(gid, DEFAULT_ROOT | DEFAULT_COLORMAP | LEADER, [b.screen.root, b.screen.default_colormap, 0])
            b.send(CREATE_ASSOC, b.c.pack("IHH", b.screen.root, 0, 5))
            self.assertEqual(b.c.sync(), [])
            self.assertEqual(b.get_attr(gid), (b.screen.root, 0, b.screen.default_colormap, 0, 1))
            p = b.answer(b.send(Q_VERSION, b.c.pack("HH", 1, 0)))
            self.assertEqual(p.unpack("HH", 8), (1, 0))
            # Any client may destroy any group.
            self.a.send(DESTROY, self.a.c.pack("I", gid))
            self.assertEqual(self.a.c.sync(), [])
            self.assertEqual(b.get_attr(gid).error_code, b.error_base)
        finally:
            b.close()


class RetainedGroupAtReset(unittest.TestCase):

    def test_reset_releases_a_retained_group_once(self):
        with SignalCounter(signal.SIGUSR1) as usr1, Server(smart_parent=True, name="appgroup-reset") as s:
            s.start()
            self.assertTrue(usr1.wait_for(1, 10), s.describe())
            keeper = AppGroupClient(s.number)
            gid = keeper.new_id()
            keeper.c.request(112, detail=RETAIN_PERMANENT)
            keeper.create(gid, DEFAULT_ROOT | LEADER, [keeper.screen.root, 0])
            self.assertEqual(keeper.c.sync(), [])
            keeper.close()
            time.sleep(0.3)
            # The retained group outlives its client until the last running
            # client leaves ...
            other = AppGroupClient(s.number)
            self.assertEqual(other.get_attr(gid), (keeper.screen.root, 0, 0, 0, 1))
            self.assertEqual(usr1.count, 1)
            other.close()
            self.assertTrue(usr1.wait_for(2, 10), "no reset\n" + s.describe())
            # ... which released it, and the next generation serves clients.
            after = AppGroupClient(s.number)
            try:
                self.assertEqual(after.get_attr(gid).error_code, after.error_base)
                self.assertEqual(after.c.sync(), [])
            except (OSError, rawx.ConnectionClosed) as e:
                self.fail("the next generation dropped its client: %r\n%s" % (e, s.describe()))
            finally:
                after.close()
            self.assertEqual(s.stop(), 0, s.describe())


if __name__ == "__main__":
    unittest.main()
