"""Grabs and SendEvent as clients see them: python-xlib active grabs answer
the grab statuses (AlreadyGrabbed, NotViewable, InvalidTime), a holder's
second grab crosses from the old grab window to the new one in Grab mode and
ChangeActivePointerGrab changes the mask those crossings are judged by;
passive key grabs conflict between clients by the wildcard rules, also after
an ungrab narrowed a wildcard grab; SendEvent reaches other clients with the
send-event bit, propagates until a client takes the event or the focus is
reached, refuses unknown codes and sends nothing to a None focus, and takes
a code with that bit set as the code without it, in both byte orders and
from libXext's MIT-SHM converter in a C client; a 'B' client receives every
core event code swapped; with XTEST, a synchronous
pointer grab holds the injected events until AllowEvents and a passive
button grab lasts from the press to the release.
"""

import os
import subprocess
import unittest

import rawx
from qzharness import ServerWithKeeper, build_c_client
from Xlib import X, display, error
from Xlib.protocol import event as xevent

OP_SEND_EVENT, OP_GRAB_KEY, OP_UNGRAB_KEY, OP_GRAB_BUTTON = 25, 33, 34, 28
OP_CREATE_WINDOW, OP_MAP_WINDOW = 1, 8
BAD_VALUE, BAD_WINDOW, BAD_ACCESS = 2, 3, 10
SUCCESS, ALREADY_GRABBED, INVALID_TIME, NOT_VIEWABLE = 0, 1, 2, 3
ANCESTOR, NONLINEAR = 0, 3

# Sends an MIT-SHM Completion with send_event set through XSendEvent (libXext
# writes its code with bit 7) to its own window, which selects nothing, and
# prints the error it got (0 for none) and the event it received.
SHM_COMPLETION_CLIENT = r"""
#include <stdio.h>
#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>

static int last_error;
static int on_error(Display* d, XErrorEvent* e) { (void)d; last_error = e->error_code; return 0; }

int main(void) {
    Display* dpy = XOpenDisplay(NULL);
    if (!dpy) { printf("open failed\n"); return 2; }
    XSetErrorHandler(on_error);
    if (!XShmQueryExtension(dpy)) { printf("no MIT-SHM\n"); return 3; }
    int base = XShmGetEventBase(dpy);
    Window w = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 5, 5, 0, 0, 0);
    XShmCompletionEvent sent = {0};
    sent.type = base + ShmCompletion;
    sent.send_event = True;
    sent.display = dpy;
    sent.drawable = w;
    sent.major_code = 0;
    sent.minor_code = 3;
    sent.shmseg = 0x1234;
    sent.offset = 64;
    Status status = XSendEvent(dpy, w, False, NoEventMask, (XEvent*)&sent);
    XSync(dpy, False);
    printf("sent %d %d\n", status != 0, last_error);
    XEvent got;
    if (XCheckTypedWindowEvent(dpy, w, base + ShmCompletion, &got)) {
        XShmCompletionEvent* c = (XShmCompletionEvent*)&got;
        printf("got %d %lu %d\n", c->send_event, c->shmseg, c->offset);
    } else {
        printf("got none\n");
    }
    XCloseDisplay(dpy);
    return 0;
}
"""


class GrabsTest(ServerWithKeeper):
    # The keeper is held for the whole class: without it the last client of
    # each test ends the generation, and the next test could connect during
    # the reset and be closed.
    server_name = "grabs"

    def connect(self):
        d = display.Display(":%d" % self.server.number)
        self.addCleanup(d.close)
        return d

    def setUp(self):
        self.a = self.connect()
        self.b = self.connect()
        self.root_a = self.a.screen().root

    def window(self, d, x, y, size=100, parent=None, mapped=True, mask=0):
        parent = parent or d.screen().root
        w = parent.create_window(x, y, size, size, 0, X.CopyFromParent, event_mask=mask)
        if mapped:
            w.map()
        d.sync()
        return w

    def server_time(self, d, w):
        """The server's time now: the stamp of a PropertyNotify."""
        w.change_attributes(event_mask=X.PropertyChangeMask)
        atom = d.intern_atom("QZ_GRABS_TIME")
        w.change_property(atom, atom, 8, b"t")
        d.sync()
        while True:
            e = d.next_event()
            if e.type == X.PropertyNotify:
                return e.time

    def crossings(self, d):
        d.sync()
        out = []
        while d.pending_events():
            e = d.next_event()
            if e.type in (X.EnterNotify, X.LeaveNotify):
                out.append(("Enter" if e.type == X.EnterNotify else "Leave", e.window.id, e.detail, e.mode))
        return out

    def test_active_grab_statuses(self):
        w = self.window(self.a, 10, 10)
        hidden = self.window(self.a, 200, 10, mapped=False)
        now = self.server_time(self.a, w)
        grab = lambda d, win, t=X.CurrentTime: win.grab_pointer(False, X.ButtonPressMask, X.GrabModeAsync,
                                                                  X.GrabModeAsync, X.NONE, X.NONE, t)
        self.assertEqual(grab(self.a, w, now), SUCCESS)
        bw = self.b.create_resource_object("window", w.id)
        cases = [
            ("another client holds the pointer", lambda: grab(self.b, bw), ALREADY_GRABBED),
            ("the holder on an unmapped window", lambda: grab(self.a, hidden), NOT_VIEWABLE),
            ("a time after the server's", lambda: grab(self.a, w, (now + 600000) & 0xFFFFFFFF), INVALID_TIME),
            ("a time before the last grab", lambda: grab(self.a, w, now - 10), INVALID_TIME),
            ("the keyboard on an unmapped window",
             lambda: hidden.grab_keyboard(False, X.GrabModeAsync, X.GrabModeAsync, X.CurrentTime), NOT_VIEWABLE),
            ("the keyboard", lambda: w.grab_keyboard(False, X.GrabModeAsync, X.GrabModeAsync, X.CurrentTime),
             SUCCESS),
            ("the keyboard by another client",
             lambda: bw.grab_keyboard(False, X.GrabModeAsync, X.GrabModeAsync, X.CurrentTime), ALREADY_GRABBED),
        ]
        for name, call, status in cases:
            with self.subTest(name):
                self.assertEqual(call(), status)
        self.a.ungrab_pointer(X.CurrentTime)
        self.a.ungrab_keyboard(X.CurrentTime)
        self.a.sync()
        self.assertEqual(grab(self.b, bw), SUCCESS)
        self.b.ungrab_pointer(X.CurrentTime)
        self.b.sync()

    def test_regrab_crosses_in_grab_mode_and_ungrab_in_ungrab_mode(self):
        crossing = X.EnterWindowMask | X.LeaveWindowMask
        # The pointer rests on the root, away from both windows.
        self.root_a.warp_pointer(1000, 900)
        w1 = self.window(self.a, 10, 10, mask=crossing)
        w2 = self.window(self.a, 200, 10, mask=crossing)
        cases = [
            ("the grab window's Leave is judged by the grab's mask", False,
             [("Leave", w1.id, NONLINEAR, X.NotifyGrab)]),
            ("a mask changed without LeaveWindow drops it", True, []),
        ]
        for name, change, expected in cases:
            with self.subTest(name):
                status = w1.grab_pointer(False, crossing, X.GrabModeAsync, X.GrabModeAsync, X.NONE, X.NONE,
                                         X.CurrentTime)
                self.assertEqual(status, SUCCESS)
                self.assertEqual(self.crossings(self.a), [("Enter", w1.id, ANCESTOR, X.NotifyGrab)])
                if change:
                    self.a.change_active_pointer_grab(X.EnterWindowMask, X.NONE, X.CurrentTime)
                status = w2.grab_pointer(False, crossing, X.GrabModeAsync, X.GrabModeAsync, X.NONE, X.NONE,
                                         X.CurrentTime)
                self.assertEqual(status, SUCCESS)
                # No Ungrab-mode events: the grab was replaced in place.
                self.assertEqual(self.crossings(self.a), expected)
                self.a.ungrab_pointer(X.CurrentTime)
                self.assertEqual(self.crossings(self.a), [("Leave", w2.id, ANCESTOR, X.NotifyUngrab)])

    def grab_key(self, d, w, modifiers, key):
        catcher = error.CatchError(error.BadAccess, error.BadValue, error.BadWindow)
        w.grab_key(key, modifiers, False, X.GrabModeAsync, X.GrabModeAsync, onerror=catcher)
        d.sync()
        e = catcher.get_error()
        return e.__class__.__name__ if e else "Success"

    def test_passive_key_grab_conflicts(self):
        key = self.a.display.info.min_keycode + 2
        w1 = self.window(self.a, 10, 10)
        w2 = self.window(self.a, 200, 10)
        b1 = self.b.create_resource_object("window", w1.id)
        b2 = self.b.create_resource_object("window", w2.id)
        self.assertEqual(self.grab_key(self.a, w1, X.ShiftMask, key), "Success")
        self.assertEqual(self.grab_key(self.a, w2, X.AnyModifier, key), "Success")
        w2.ungrab_key(key, X.ShiftMask)
        self.a.sync()
        cases = [
            ("(any, key) meets (Shift, key)", b1, X.AnyModifier, key, "BadAccess"),
            ("(Control, key) does not", b1, X.ControlMask, key, "Success"),
            ("(Shift, key) was taken out of A's wildcard", b2, X.ShiftMask, key, "Success"),
            ("(Control, key) is still A's", b2, X.ControlMask, key, "BadAccess"),
            ("AnyKey with AnyModifier is accepted", self.b.create_resource_object(
                "window", self.window(self.b, 400, 10).id), X.AnyModifier, 0, "Success"),
            ("modifiers with a bit of 0xFF00", b1, 0x100, key, "BadValue"),
        ]
        for name, w, modifiers, k, expected in cases:
            with self.subTest(name):
                self.assertEqual(self.grab_key(self.b, w, modifiers, k), expected)

    def test_passive_grab_request_checks(self):
        root = self.root_a.id
        with rawx.Connection.unix(self.server.number, "l") as c:
            setup = c.handshake()
            missing = setup.resource_id_base | 0x77
            min_key = setup.min_keycode
            cases = [
                ("GrabButton with mask 0x8000", OP_GRAB_BUTTON,
                 c.pack("IHBBIIBxH", root, 0x8000, 1, 1, 0, 0, 1, 0), 0, BAD_VALUE, 0x8000),
                ("UngrabKey on no window, key out of range", OP_UNGRAB_KEY, c.pack("IH2x", missing, 0),
                 min_key - 1, BAD_WINDOW, missing),
                ("GrabKey with a bad keyboard mode", OP_GRAB_KEY, c.pack("IHBBB3x", root, 0, 0, 1, 2), 0,
                 BAD_VALUE, 2),
            ]
            for name, opcode, body, detail, code, value in cases:
                with self.subTest(name):
                    p = c.reply(c.request(opcode, body, detail=detail))
                    self.assertEqual((p.kind, p.error_code, p.bad_value), ("error", code, value), p)

    def client_message(self, window):
        return xevent.ClientMessage(window=window, client_type=self.a.intern_atom("QZ_GRABS"),
                                    data=(32, [1, 2, 3, 4, 5]))

    def received(self, d):
        d.sync()
        out = []
        while d.pending_events():
            out.append(d.next_event())
        return out

    def test_send_event_reaches_other_clients_and_propagates(self):
        # B's window P holds Q (no selections) and R; the root is watched by A.
        p = self.window(self.b, 10, 10, size=300, mask=X.KeyPressMask)
        q = self.window(self.b, 10, 10, parent=p)
        r = self.window(self.b, 150, 150, parent=p)
        self.root_a.change_attributes(event_mask=X.KeyPressMask)
        self.a.sync()
        self.received(self.b)
        qa = self.a.create_resource_object("window", q.id)
        pa = self.a.create_resource_object("window", p.id)
        key = xevent.KeyPress(time=0, root=self.root_a, window=qa, same_screen=1, child=X.NONE, root_x=0,
                              root_y=0, event_x=0, event_y=0, state=0, detail=20)
        # A ClientMessage with an empty mask reaches the window's creator.
        pa.send_event(self.client_message(pa), event_mask=0, propagate=False)
        self.a.sync()
        got = self.received(self.b)
        self.assertEqual([(e.type, e.send_event, e.window.id) for e in got], [(X.ClientMessage, 1, p.id)])
        cases = [
            ("propagates from Q to P, and no further", q.id, True, [p.id], []),
            ("without propagate Q alone, and nobody takes it", q.id, False, [], []),
        ]
        for name, dest, propagate, at_b, at_a in cases:
            with self.subTest(name):
                self.a.send_event(dest, key, event_mask=X.KeyPressMask, propagate=propagate)
                self.a.sync()
                got_b = [e for e in self.received(self.b) if e.type == X.KeyPress]
                got_a = [e for e in self.received(self.a) if e.type == X.KeyPress]
                self.assertEqual(len(got_b), len(at_b))
                for e in got_b:
                    self.assertEqual(e.send_event, 1)
                    # The event's fields are the sender's.
                    self.assertEqual((e.window.id, e.detail), (q.id, 20))
                self.assertEqual(len(got_a), len(at_a))
        # The focus on R stops propagation there: P does not get it.
        ra = self.a.create_resource_object("window", r.id)
        self.root_a.warp_pointer(1000, 900)
        self.a.set_input_focus(ra, X.RevertToPointerRoot, X.CurrentTime)
        self.a.send_event(X.InputFocus, key, event_mask=X.KeyPressMask, propagate=True)
        self.a.sync()
        self.assertEqual([e for e in self.received(self.b) if e.type == X.KeyPress], [])
        # With the focus None nothing is sent, and there is no error.
        self.a.set_input_focus(X.NONE, X.RevertToNone, X.CurrentTime)
        catcher = error.CatchError()
        self.a.send_event(X.InputFocus, self.client_message(pa), event_mask=0, propagate=False, onerror=catcher)
        self.a.sync()
        self.assertIsNone(catcher.get_error())
        self.assertEqual(self.received(self.b), [])
        self.a.set_input_focus(X.PointerRoot, X.RevertToNone, X.CurrentTime)
        self.a.sync()

    def test_send_event_checks(self):
        with rawx.Connection.unix(self.server.number, "l") as c:
            setup = c.handshake()
            root = setup.roots[0].root

            def send(code, detail=0, propagate=0, mask=0, dest=root):
                event = bytes([code, detail]) + bytes(30)
                return c.request(OP_SEND_EVENT, c.pack("II", dest, mask) + event, detail=propagate)

            cases = [
                ("ClientMessage of format 7", lambda: send(33, 7), BAD_VALUE, 7),
                ("ClientMessage of format 7 with the sent bit", lambda: send(0x80 | 33, 7), BAD_VALUE, 7),
                ("a mask beyond OwnerGrabButton", lambda: send(33, 32, mask=0x2000000), BAD_VALUE, 0x2000000),
                ("propagate 2", lambda: send(33, 32, propagate=2), BAD_VALUE, 2),
                ("no such window", lambda: send(33, 32, dest=setup.resource_id_base | 0x55), BAD_WINDOW,
                 setup.resource_id_base | 0x55),
            ]
            for name, call, code, value in cases:
                with self.subTest(name):
                    p = c.reply(call())
                    self.assertEqual((p.kind, p.error_code, p.bad_value), ("error", code, value), p)
            # A good one answers nothing.
            send(33, 32)
            self.assertEqual([x for x in c.sync() if x.kind == "error"], [])

    def test_send_event_codes_with_and_without_the_sent_bit(self):
        # The code's bit 7 is the sent flag a client library may set: the
        # checks look at the rest of the code, and the event arrives with
        # the bit set whatever the sender gave.
        for order in ("l", "B"):
            with self.subTest(order=order), rawx.Connection.unix(self.server.number, order) as owner, \
                    rawx.Connection.unix(self.server.number, order) as sender:
                setup = owner.handshake()
                sender.handshake()
                wid = setup.resource_id_base | 1
                owner.request(OP_CREATE_WINDOW, owner.pack("IIhhHHHHII", wid, setup.roots[0].root, 0, 0, 5, 5, 0,
                                                           1, 0, 0))
                self.assertEqual(owner.sync(), [])
                shm_present, shm_major, shm_event, _ = sender.query_extension("MIT-SHM")
                key = sender.pack("IIIIhhhhHBx", 1234, setup.roots[0].root, wid, 0, 1, 2, 3, 4, 0x41, 1)
                message = sender.pack("II5I", wid, 39, 1, 2, 3, 4, 0x01020304)
                completion = sender.pack("IHBxII", wid, 3, shm_major, 0x200077, 64) + bytes(12)
                delivered = [
                    ("KeyPress", 2, 0, key),
                    ("KeyPress with the sent bit", 0x82, 0, key),
                    ("ClientMessage with the sent bit", 0x80 | 33, 32, message),
                ]
                if shm_present:
                    delivered += [("ShmCompletion", shm_event, 0, completion),
                                  ("ShmCompletion with the sent bit", shm_event | 0x80, 0, completion)]
                for name, code, detail, body in delivered:
                    with self.subTest(name):
                        sender.request(OP_SEND_EVENT, sender.pack("II", wid, 0) + bytes([code, detail]) +
                                             bytes(2) + body)
                        self.assertEqual(sender.sync(), [])
                        got = owner.sync()
                        self.assertEqual([(p.kind, p.raw[0]) for p in got], [("event", code | 0x80)], got)
                        # Everything but the sequence number is as the
                        # sender gave it; that one is the owner's.
                        self.assertEqual((got[0].raw[1], got[0].raw[4:]), (detail, body))
                        self.assertEqual(got[0].wire_sequence, (owner.sequence - 1) & 0xFFFF)
                # Replies and errors, codes no core event has, and a code
                # no extension registered (the extensions take a few from 64 on).
                refused = [0x00, 0x01, 0x80, 0x81, 35, 0xA3, 63, 0xBF, 127, 0xFF]
                for code in refused:
                    with self.subTest(code="0x%02x" % code):
                        p = sender.reply(sender.request(OP_SEND_EVENT, sender.pack("II", wid, 0) +
                                                        bytes([code]) + bytes(31)))
                        self.assertEqual((p.kind, p.error_code, p.bad_value), ("error", BAD_VALUE, code), p)
                self.assertEqual(owner.sync(), [])

    def test_xlib_client_sends_a_shm_completion_with_the_sent_flag(self):
        if not os.path.exists("/usr/include/X11/extensions/XShm.h"):
            self.skipTest("no XShm header")
        program = build_c_client(self, "completion", SHM_COMPLETION_CLIENT)
        run = subprocess.run([program], env=dict(os.environ, DISPLAY=":%d" % self.server.number),
                             capture_output=True, text=True, timeout=60)
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        self.assertEqual(run.stdout.splitlines(), ["sent 1 0", "got 1 4660 64"])

    def test_swapped_client_receives_every_core_code(self):
        with rawx.Connection.unix(self.server.number, "B") as c:
            setup = c.handshake()
            wid = setup.resource_id_base | 1
            root = setup.roots[0].root
            c.request(OP_CREATE_WINDOW, c.pack("IIhhHHHHII", wid, root, 0, 0, 5, 5, 0, 1, 0, 0), detail=0)
            c.sync()
            before = c.sequence
            with rawx.Connection.unix(self.server.number, "l") as sender:
                sender.handshake()
                for code in range(2, 35):
                    body = bytes([code, 32 if code == 33 else 0]) + bytes(30)
                    sender.request(OP_SEND_EVENT, sender.pack("II", wid, 0) + body)
                errors = [p for p in sender.sync() if p.kind == "error"]
                self.assertEqual(errors, [])
            events = [p for p in c.sync() if p.kind == "event"]
            self.assertEqual([p.code for p in events], list(range(2, 35)))
            for p in events:
                with self.subTest(code=p.code):
                    self.assertTrue(p.send_event)
                    # The sequence number in the client's byte order; a
                    # KeymapNotify carries none.
                    if p.code != 11:
                        self.assertEqual(p.wire_sequence, before & 0xFFFF)

    def test_sync_pointer_grab_holds_injected_events_until_allow_events(self):
        if not self.a.has_extension("XTEST"):
            self.skipTest("XTEST is not registered yet: no way to inject button events")
        from Xlib.ext import xtest
        w = self.window(self.a, 10, 10, size=300)
        self.root_a.warp_pointer(50, 50)
        self.a.sync()
        mask = X.ButtonPressMask | X.ButtonReleaseMask
        cases = [
            ("AsyncPointer releases both", X.AsyncPointer, [X.ButtonPress, X.ButtonRelease]),
            ("SyncPointer releases one", X.SyncPointer, [X.ButtonPress]),
        ]
        for name, mode, expected in cases:
            with self.subTest(name):
                self.assertEqual(w.grab_pointer(False, mask, X.GrabModeSync, X.GrabModeAsync, X.NONE, X.NONE,
                                                X.CurrentTime), SUCCESS)
                xtest.fake_input(self.b, X.ButtonPress, 1)
                xtest.fake_input(self.b, X.ButtonRelease, 1)
                self.b.sync()
                self.assertEqual([e.type for e in self.received(self.a)], [])
                self.a.allow_events(mode, X.CurrentTime)
                self.assertEqual([e.type for e in self.received(self.a) if e.type in expected], expected)
                self.a.ungrab_pointer(X.CurrentTime)
                self.received(self.a)

    def test_passive_button_grab_activates_on_press_and_ends_with_the_release(self):
        if not self.a.has_extension("XTEST"):
            self.skipTest("XTEST is not registered yet: no way to inject button events")
        from Xlib.ext import xtest
        w = self.window(self.a, 10, 10, size=300)
        bw = self.b.create_resource_object("window", w.id)
        mask = X.ButtonPressMask | X.ButtonReleaseMask
        w.grab_button(1, X.AnyModifier, False, mask, X.GrabModeAsync, X.GrabModeAsync, X.NONE, X.NONE)
        self.root_a.warp_pointer(50, 50)
        self.a.sync()
        self.received(self.a)
        grab_b = lambda: bw.grab_pointer(False, X.ButtonPressMask, X.GrabModeAsync, X.GrabModeAsync, X.NONE,
                                         X.NONE, X.CurrentTime)
        xtest.fake_input(self.b, X.ButtonPress, 1)
        self.b.sync()
        self.assertEqual([(e.type, e.detail) for e in self.received(self.a)], [(X.ButtonPress, 1)])
        self.assertEqual(grab_b(), ALREADY_GRABBED)
        xtest.fake_input(self.b, X.ButtonRelease, 1)
        self.b.sync()
        self.assertEqual([(e.type, e.detail) for e in self.received(self.a)], [(X.ButtonRelease, 1)])
        self.assertEqual(grab_b(), SUCCESS)
        self.b.ungrab_pointer(X.CurrentTime)
        w.ungrab_button(1, X.AnyModifier)
        self.a.sync()


if __name__ == "__main__":
    unittest.main()
