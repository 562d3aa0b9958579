"""MIT-SHM against the real server, through the raw-protocol client and
System V segments made here with ctypes (shmget, shmat, shmctl).

The permission matrix runs clients under other user ids (setpriv), so it
needs root; its expected answers come from the System V rule written out
in `expected_attach` below, over the local socket and over TCP (where the
server knows no peer and only the bits for others count).
"""

import ctypes
import json
import os
import shutil
import struct
import subprocess
import sys
import unittest

import qzharness
import rawx
from qzharness import ServerWithKeeper

libc = ctypes.CDLL(None, use_errno=True)
libc.shmget.restype = ctypes.c_int
libc.shmget.argtypes = [ctypes.c_int, ctypes.c_size_t, ctypes.c_int]
libc.shmat.restype = ctypes.c_void_p
libc.shmat.argtypes = [ctypes.c_int, ctypes.c_void_p, ctypes.c_int]
libc.shmdt.argtypes = [ctypes.c_void_p]
libc.shmctl.argtypes = [ctypes.c_int, ctypes.c_int, ctypes.c_void_p]

IPC_PRIVATE, IPC_CREAT, IPC_RMID, IPC_SET, IPC_STAT = 0, 0o1000, 0, 1, 2
# struct shmid_ds on x86-64 glibc: perm.uid, perm.gid, perm.mode, nattch.
DS_SIZE, DS_UID, DS_GID, DS_MODE, DS_NATTCH = 112, 4, 8, 20, 88

BAD_VALUE, BAD_MATCH, BAD_ACCESS, BAD_ALLOC, BAD_LENGTH = 2, 8, 10, 11, 16
XY_BITMAP, XY_PIXMAP, Z_PIXMAP = 0, 1, 2
WIDTH, HEIGHT = 1280, 1024
SCREEN_BYTES = WIDTH * HEIGHT


class Segment:
    """A System V segment of this process, attached read-write here."""

    def __init__(self, size, mode=0o600):
        self.size = size
        self.shmid = libc.shmget(IPC_PRIVATE, size, IPC_CREAT | mode)
        if self.shmid < 0:
            raise OSError(ctypes.get_errno(), "shmget")
        self.addr = libc.shmat(self.shmid, None, 0)
        if self.addr in (None, ctypes.c_void_p(-1).value):
            raise OSError(ctypes.get_errno(), "shmat")

    def status(self):
        buf = ctypes.create_string_buffer(DS_SIZE)
        if libc.shmctl(self.shmid, IPC_STAT, buf) != 0:
            raise OSError(ctypes.get_errno(), "shmctl")
        return buf

    def nattch(self):
        return struct.unpack_from("Q", self.status(), DS_NATTCH)[0]

    def set_owner(self, uid, gid, mode):
        buf = self.status()
        struct.pack_into("III", buf, DS_UID, uid, gid, 0)
        struct.pack_into("I", buf, DS_MODE, mode)
        if libc.shmctl(self.shmid, IPC_SET, buf) != 0:
            raise OSError(ctypes.get_errno(), "shmctl IPC_SET")

    def read(self, offset, count):
        return ctypes.string_at(self.addr + offset, count)

    def write(self, offset, data):
        ctypes.memmove(self.addr + offset, data, len(data))

    def close(self):
        libc.shmdt(ctypes.c_void_p(self.addr))
        libc.shmctl(self.shmid, IPC_RMID, None)


class Client:
    """A raw connection with the MIT-SHM requests."""

    def __init__(self, number, order="l", tcp=False):
        self.c = (rawx.Connection.tcp if tcp else rawx.Connection.unix)(number, order)
        self.setup = self.c.handshake()
        if self.setup.status != 1:
            raise AssertionError("setup refused")
        present, self.major, self.event, self.error = self.c.query_extension(b"MIT-SHM")
        if not present:
            raise unittest.SkipTest("MIT-SHM is not registered")
        self.root = self.setup.roots[0].root
        self.next_id = 1

    def new_id(self):
        self.next_id += 1
        return self.setup.resource_id_base + self.next_id

    def shm(self, minor, body=b""):
        return self.c.request(self.major, body, detail=minor)

    def answer(self, seq):
        return self.c.reply(seq)

    def error_of(self, seq):
        """The error code the request with this sequence earned, or None."""
        for p in self.c.sync():
            if p.kind == "error" and p.sequence == seq:
                return p.error_code
        return None

    def attach(self, shmid, read_only=False):
        seg = self.new_id()
        return seg, self.error_of(self.shm(1, self.c.pack("IIB3x", seg, shmid, int(read_only))))

    def detach(self, seg):
        return self.error_of(self.shm(2, self.c.pack("I", seg)))

    def put_image(self, drawable, gc, total, src, dst, depth, fmt, seg, offset, send_event=0):
        body = self.c.pack("IIHHHHHHhhBBBxII", drawable, gc, total[0], total[1], *src, dst[0], dst[1],
                           depth, fmt, send_event, seg, offset)
        return self.shm(3, body)

    def get_image(self, drawable, x, y, w, h, mask, fmt, seg, offset):
        return self.shm(4, self.c.pack("IhhHHIB3xII", drawable, x, y, w, h, mask, fmt, seg, offset))

    def create_pixmap(self, pid, drawable, w, h, depth, seg, offset):
        return self.shm(5, self.c.pack("IIHHB3xII", pid, drawable, w, h, depth, seg, offset))

    def create_gc(self, drawable, mask=0, values=()):
        gc = self.new_id()
        self.c.request(rawx.OP["CreateGC"], self.c.pack("III", gc, drawable, mask) +
                       b"".join(self.c.pack("I", v) for v in values))
        return gc

    def fill(self, drawable, gc, x, y, w, h):
        self.c.request(rawx.OP["PolyFillRectangle"], self.c.pack("IIhhHH", drawable, gc, x, y, w, h))

    def core_image(self, drawable, x, y, w, h, fmt=Z_PIXMAP, mask=0xFFFFFFFF):
        p = self.answer(self.c.request(rawx.OP["GetImage"], self.c.pack("IhhHHI", drawable, x, y, w, h, mask),
                                       detail=fmt))
        if p.kind != "reply":
            raise AssertionError("GetImage answered %r" % p)
        return p.raw[32:]

    def close(self):
        self.c.close()


def expected_attach(mode, who, tcp, read_only):
    """The System V rule, as the server must apply it: the owner by the
    owner bits, a group member by the group bits, others by the other
    bits; without a peer identity (TCP) always the other bits."""
    if tcp or who == "other":
        bits = mode & 7
    elif who == "owner":
        bits = (mode >> 6) & 7
    else:
        bits = (mode >> 3) & 7
    need = 4 if read_only else 6
    return (bits & need) == need


# Who attaches: (uid, gid). The segments belong to OWNER and its group.
OWNER_UID, OWNER_GID = 4101, 4101
IDENTITIES = {"owner": (OWNER_UID, OWNER_GID), "group": (4102, OWNER_GID), "other": (4103, 4103)}
MODES = [0o600, 0o640, 0o604, 0o644, 0o666]


def attach_child(number, rows):
    """Runs in a child under another uid: one Attach per row over a new
    connection; prints the answers (True for success) as JSON."""
    answers = []
    for shmid, tcp, read_only in rows:
        client = Client(number, tcp=tcp)
        _, error = client.attach(shmid, read_only)
        answers.append(error is None if error in (None, BAD_ACCESS) else "error %d" % error)
        client.close()
    print(json.dumps(answers))


class Shm(ServerWithKeeper):

    server_name = "shm"
    server_end = "stop"

    @classmethod
    def setUpClass(cls):
        qzharness.require_server()
        super().setUpClass()

    @classmethod
    def open_keeper(cls):
        return Client(cls.server.number)

    def setUp(self):
        self.segments = []
        self.clients = []

    def tearDown(self):
        for client in self.clients:
            client.close()
        for segment in self.segments:
            segment.close()

    def client(self, order="l"):
        client = Client(self.server.number, order)
        self.clients.append(client)
        return client

    def segment(self, size, mode=0o600):
        segment = Segment(size, mode)
        self.segments.append(segment)
        return segment

    def test_query_version(self):
        for order in ("l", "B"):
            with self.subTest(order=order):
                c = self.client(order)
                p = c.answer(c.shm(0))
                self.assertEqual(p.kind, "reply")
                self.assertEqual(p.detail, 1)          # shared pixmaps
                self.assertEqual(p.unpack("HHHHB", 8), (1, 1, os.geteuid() & 0xFFFF, os.getegid() & 0xFFFF, 2))

    def test_request_errors(self):
        c = self.client()
        seg_small = self.segment(4096)
        seg, error = c.attach(seg_small.shmid)
        self.assertIsNone(error)
        gc = c.create_gc(c.root)
        cases = [
            ("attach of no segment", lambda: c.shm(1, c.c.pack("IIB3x", c.new_id(), 0x7FFFFFF0, 0)), BAD_ACCESS),
            ("attach read-only 2", lambda: c.shm(1, c.c.pack("IIB3x", c.new_id(), seg_small.shmid, 2)), BAD_VALUE),
            ("attach of length 3", lambda: c.c.request(c.major, c.c.pack("II", c.new_id(), seg_small.shmid),
                                                       detail=1), BAD_LENGTH),
            ("detach of unknown id", lambda: c.shm(2, c.c.pack("I", c.new_id())), c.error),
            ("put offset 2", lambda: c.put_image(c.root, gc, (4, 1), (0, 0, 4, 1), (0, 0), 8, Z_PIXMAP, seg, 2),
             BAD_VALUE),
            ("put offset past the end",
             lambda: c.put_image(c.root, gc, (4, 1), (0, 0, 4, 1), (0, 0), 8, Z_PIXMAP, seg, 4100), BAD_VALUE),
            ("put rows past the end",
             lambda: c.put_image(c.root, gc, (64, 65), (0, 0, 64, 1), (0, 0), 8, Z_PIXMAP, seg, 0), BAD_ACCESS),
            ("put wide source", lambda: c.put_image(c.root, gc, (40, 1), (8, 0, 33, 1), (0, 0), 8, Z_PIXMAP, seg, 0),
             BAD_VALUE),
            ("put bitmap of depth 8",
             lambda: c.put_image(c.root, gc, (32, 1), (0, 0, 32, 1), (0, 0), 8, XY_BITMAP, seg, 0), BAD_MATCH),
            ("get format 0", lambda: c.get_image(c.root, 0, 0, 4, 4, 0xFF, 0, seg, 0), BAD_VALUE),
            ("get past the right edge", lambda: c.get_image(c.root, 1277, 0, 4, 1, 0xFF, Z_PIXMAP, seg, 0),
             BAD_MATCH),
            ("pixmap width 0", lambda: c.create_pixmap(c.new_id(), c.root, 0, 4, 8, seg, 0), BAD_VALUE),
            ("pixmap depth 4", lambda: c.create_pixmap(c.new_id(), c.root, 4, 4, 4, seg, 0), BAD_VALUE),
            ("pixmap past the end", lambda: c.create_pixmap(c.new_id(), c.root, 64, 65, 8, seg, 0), BAD_ACCESS),
        ]
        for name, send, code in cases:
            with self.subTest(name):
                self.assertEqual(c.error_of(send()), code)
        # The source width is the error value of an overlong source.
        p = c.answer(c.put_image(c.root, gc, (40, 1), (8, 0, 33, 1), (0, 0), 8, Z_PIXMAP, seg, 0))
        self.assertEqual((p.kind, p.bad_value), ("error", 33))

    def test_shared_attachment_and_modes(self):
        a, b = self.client(), self.client()
        segment = self.segment(SCREEN_BYTES)
        before = segment.nattch()
        rw, error = a.attach(segment.shmid)
        self.assertIsNone(error)
        self.assertEqual(segment.nattch(), before + 1)
        ro, error = b.attach(segment.shmid, read_only=True)
        self.assertIsNone(error)
        self.assertEqual(segment.nattch(), before + 1, "a second id shares the attachment")
        # The read-only id may not have the server write into the segment.
        self.assertEqual(b.error_of(b.get_image(b.root, 0, 0, 8, 8, 0xFF, Z_PIXMAP, ro, 0)), BAD_ACCESS)
        p = a.answer(a.get_image(a.root, 0, 0, 8, 8, 0xFF, Z_PIXMAP, rw, 0))
        self.assertEqual((p.kind, p.unpack("I", 12)[0]), ("reply", 64))
        self.assertIsNone(a.detach(rw))
        self.assertEqual(segment.nattch(), before + 1, "the read-only id still holds it")
        self.assertIsNone(b.detach(ro))
        self.assertEqual(segment.nattch(), before)

        # Held read-only by the server: a read-write Attach is refused.
        other = self.segment(4096)
        ro, error = a.attach(other.shmid, read_only=True)
        self.assertIsNone(error)
        self.assertEqual(b.attach(other.shmid)[1], BAD_ACCESS)

    def test_full_screen_get_image(self):
        c = self.client()
        gc = c.create_gc(c.root, 0x4, [0x5A])             # foreground
        c.fill(c.root, gc, 100, 200, 300, 50)
        exact = self.segment(SCREEN_BYTES)
        seg, _ = c.attach(exact.shmid)
        p = c.answer(c.get_image(c.root, 0, 0, WIDTH, HEIGHT, 0xFF, Z_PIXMAP, seg, 0))
        self.assertEqual((p.kind, p.detail, p.unpack("I", 12)[0]), ("reply", 8, SCREEN_BYTES))
        core = c.core_image(c.root, 0, 0, WIDTH, HEIGHT)
        self.assertEqual(exact.read(0, SCREEN_BYTES), core)
        self.assertEqual(exact.read(200 * WIDTH + 100, 300), b"\x5a" * 300)
        # The cursor never shows: the root weave (period dividing 16) under
        # the pointer equals the weave at the origin.
        pointer = c.answer(c.c.request(38, c.c.pack("I", c.root))).unpack("hh", 16)   # QueryPointer
        x0, y0 = (pointer[0] - 16) & ~15, (pointer[1] - 16) & ~15

        def block(x, y):
            return b"".join(exact.read((y + j) * WIDTH + x, 32) for j in range(32))
        self.assertEqual(block(x0, y0), block(0, 0))

        short = self.segment(SCREEN_BYTES - 1)
        seg_short, _ = c.attach(short.shmid)
        self.assertEqual(c.error_of(c.get_image(c.root, 0, 0, WIDTH, HEIGHT, 0xFF, Z_PIXMAP, seg_short, 0)),
                         BAD_ACCESS)

        # Two planes, bit 7 first, each 160 x 1024 bytes.
        p = c.answer(c.get_image(c.root, 0, 0, WIDTH, HEIGHT, 0x81, XY_PIXMAP, seg, 0))
        plane = 160 * HEIGHT
        self.assertEqual(p.unpack("I", 12)[0], 2 * plane)
        self.assertEqual(exact.read(0, plane), c.core_image(c.root, 0, 0, WIDTH, HEIGHT, XY_PIXMAP, 0x80))
        self.assertEqual(exact.read(plane, plane), c.core_image(c.root, 0, 0, WIDTH, HEIGHT, XY_PIXMAP, 0x01))

    def test_put_image_paths_and_completion(self):
        c = self.client()
        segment = self.segment(65536)
        seg, _ = c.attach(segment.shmid)
        image = bytes((i * 7 + i // 40) & 0xFF for i in range(40 * 16))
        segment.write(0, image)
        gc = c.create_gc(c.root)
        # Direct (source x 0, full width) and through the pixmap header
        # (source x 8): the same columns 8..39 must land the same way.
        c.put_image(c.root, gc, (40, 16), (0, 0, 40, 16), (0, 0), 8, Z_PIXMAP, seg, 0)
        c.put_image(c.root, gc, (40, 16), (8, 0, 32, 16), (108, 0), 8, Z_PIXMAP, seg, 0)
        direct = c.core_image(c.root, 8, 0, 32, 16)
        indirect = c.core_image(c.root, 108, 0, 32, 16)
        self.assertEqual(direct, indirect)
        self.assertEqual(direct[:32], image[8:40])

        # XYBitmap, source x 5, width 35 of 40: 35 columns in the foreground.
        bitmap_gc = c.create_gc(c.root, 0x4 | 0x8, [0xC3, 0x11])  # foreground, background
        segment.write(4096, b"\xff" * (8 * 4))
        c.put_image(c.root, bitmap_gc, (40, 4), (5, 0, 35, 4), (300, 100), 1, XY_BITMAP, seg, 4096)
        row = c.core_image(c.root, 299, 100, 37, 1)
        self.assertEqual(row[1:36], b"\xc3" * 35)
        self.assertNotEqual(row[36], 0xC3)

        # Exactly one ShmCompletion with minor 3, the major opcode, shmseg, offset.
        c.c.pending = []
        seq = c.put_image(c.root, gc, (40, 16), (0, 0, 40, 16), (0, 0), 8, Z_PIXMAP, seg, 0, send_event=1)
        events = [p for p in c.c.sync() if p.kind == "event" and p.code == c.event]
        self.assertEqual(len(events), 1)
        e = events[0]
        self.assertEqual(e.sequence, seq)
        self.assertEqual(e.unpack("IHBxII", 4), (c.root, 3, c.major, seg, 0))

    def test_shared_pixmap_outlives_its_id(self):
        c = self.client()
        segment = self.segment(64 * 64)
        seg, _ = c.attach(segment.shmid)
        pid = c.new_id()
        self.assertIsNone(c.error_of(c.create_pixmap(pid, c.root, 64, 64, 8, seg, 0)))
        gc = c.create_gc(pid, 0x4, [0x77])
        c.fill(pid, gc, 0, 0, 64, 64)
        c.c.sync()
        self.assertEqual(segment.read(0, 64 * 64), b"\x77" * (64 * 64))
        # Changes in the segment show in the pixmap.
        segment.write(0, b"\x10" * 64)
        self.assertEqual(c.core_image(pid, 0, 0, 64, 1), b"\x10" * 64)

        # As a window background, the pixmap keeps the segment after
        # FreePixmap and Detach; destroying the window lets it go.
        attached = segment.nattch()
        wid = c.new_id()
        c.c.request(rawx.OP["CreateWindow"], c.c.pack("IIhhHHHHII", wid, c.root, 500, 500, 64, 64, 0, 1, 0, 1)
                    + c.c.pack("I", pid), detail=0)
        c.c.request(rawx.OP["MapWindow"], c.c.pack("I", wid))
        c.c.request(rawx.OP["FreePixmap"], c.c.pack("I", pid))
        self.assertIsNone(c.detach(seg))
        self.assertEqual(segment.nattch(), attached)
        segment.write(0, b"\x42" * (64 * 64))
        c.c.request(61, c.c.pack("IhhHH", wid, 0, 0, 0, 0))     # ClearArea of the whole window
        self.assertEqual(c.core_image(wid, 0, 0, 64, 64), b"\x42" * (64 * 64))
        c.c.request(rawx.OP["DestroyWindow"], c.c.pack("I", wid))
        c.c.sync()
        self.assertEqual(segment.nattch(), attached - 1)

    def test_swapped_client_and_oversized_pixmap(self):
        c = self.client("B")
        segment = self.segment(16 * 16)
        seg, error = c.attach(segment.shmid)
        self.assertIsNone(error)
        pid = c.new_id()
        self.assertIsNone(c.error_of(c.create_pixmap(pid, c.root, 16, 16, 8, seg, 0)))
        gc = c.create_gc(pid, 0x4, [0x33])
        c.fill(pid, gc, 0, 0, 16, 16)
        p = c.answer(c.get_image(pid, 0, 0, 16, 16, 0xFF, Z_PIXMAP, seg, 0))
        self.assertEqual((p.kind, p.unpack("II", 8)), ("reply", (0, 256)))
        self.assertEqual(segment.read(0, 256), b"\x33" * 256)
        big = self.segment(32768 * 4)
        seg_big, _ = c.attach(big.shmid)
        p = c.answer(c.create_pixmap(c.new_id(), c.root, 32768, 1, 8, seg_big, 0))
        self.assertEqual((p.kind, p.error_code), ("error", BAD_ALLOC))

    def test_permission_matrix(self):
        if os.geteuid() != 0:
            self.skipTest("other user ids need root (setpriv)")
        if not shutil.which("setpriv"):
            self.skipTest("setpriv is not installed")
        segments = {}
        for mode in MODES:
            segment = self.segment(4096)
            segment.set_owner(OWNER_UID, OWNER_GID, mode)
            segments[mode] = segment
        table = [(mode, who, tcp, ro) for who in IDENTITIES for mode in MODES
                 for tcp in (False, True) for ro in (True, False)]
        for who, (uid, gid) in IDENTITIES.items():
            rows = [(segments[m].shmid, tcp, ro) for m, w, tcp, ro in table if w == who]
            result = subprocess.run(
                ["setpriv", "--reuid", str(uid), "--regid", str(gid), "--clear-groups", sys.executable,
                 os.path.abspath(__file__), "--attach-child", str(self.server.number), json.dumps(rows)],
                capture_output=True, text=True, timeout=60)
            self.assertEqual(result.returncode, 0, result.stderr)
            answers = iter(json.loads(result.stdout))
            for mode, w, tcp, ro in table:
                if w != who:
                    continue
                with self.subTest(mode=oct(mode), who=who, tcp=tcp, read_only=ro):
                    self.assertEqual(next(answers), expected_attach(mode, who, tcp, ro))


if __name__ == "__main__":
    if len(sys.argv) == 4 and sys.argv[1] == "--attach-child":
        attach_child(int(sys.argv[2]), json.loads(sys.argv[3]))
        sys.exit(0)
    unittest.main()
