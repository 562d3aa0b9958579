"""Clients of both byte orders get the same answers.

One table runs every core request, after the requests it needs, on a fresh
'l' connection and a fresh 'B' connection, and compares what comes back:
replies, list data, errors and events, each decoded from its X11 wire layout
in the connection's own byte order, sequence numbers included, with the
identifiers each client made replaced by their client-relative part. Rows
whose request both connections answer with BadRequest (a handler that is not
part of the server yet) are reported as skipped, so the table grows with the
server. Also the setup answer of both orders, and the length and event-code
checks that the swappers of a 'B' client make before any handler runs.
"""

import struct
import unittest

import rawx
from qzharness import ServerWithKeeper

BAD_REQUEST, BAD_VALUE, BAD_LENGTH = 1, 2, 16

# Identifiers each row may make, client-relative.
WIN, WIN2, PIX, GC, FONT, CMAP, CURSOR, BITMAP = range(1, 9)


def fields(fmt, tail=None):
    """A decoder: the struct format from byte 0, then the rest as repeated
    elements of format tail (whole ones), or as bytes when tail is None."""
    def decode(raw, order):
        size = struct.calcsize(order + fmt)
        head = struct.unpack_from(order + fmt, raw, 0)
        rest = raw[size:]
        if tail is None:
            return head + (bytes(rest),)
        step = struct.calcsize(order + tail)
        whole = len(rest) // step * step
        items = tuple(struct.iter_unpack(order + tail, rest[:whole]))
        return head + (items, bytes(rest[whole:]))
    return decode


def query_font(raw, order):
    """QueryFont: head, font properties, then character infos."""
    head_fmt = "BxHI" + "hhhhhH4x" * 2 + "HHHHBBBBhhI"
    head = struct.unpack_from(order + head_fmt, raw, 0)
    nprops, ninfos = head[18], head[25]
    at = 60
    props = tuple(struct.unpack_from(order + "II", raw, at + 8 * i) for i in range(nprops))
    at += 8 * nprops
    infos = tuple(struct.unpack_from(order + "hhhhhH", raw, at + 12 * i) for i in range(ninfos))
    return head + (props, infos)


def list_fonts_with_info(raw, order):
    """One ListFontsWithInfo reply: head, properties, then the name bytes."""
    head_fmt = "BBHI" + "hhhhhH4x" * 2 + "HHHHBBBBhhI"
    head = struct.unpack_from(order + head_fmt, raw, 0)
    nprops = head[19]
    props = tuple(struct.unpack_from(order + "II", raw, 60 + 8 * i) for i in range(nprops))
    return head + (props, bytes(raw[60 + 8 * nprops:]))


def list_hosts(raw, order):
    head = struct.unpack_from(order + "BBHIH", raw, 0)
    hosts, at = [], 32
    for _ in range(head[4]):
        family, length = struct.unpack_from(order + "BxH", raw, at)
        hosts.append((family, bytes(raw[at + 4:at + 4 + length])))
        at += 4 + length + rawx.pad4(length)
    return head + (tuple(hosts),)


# Event layouts by code; the position of a time stamp in the decoded tuple,
# which differs between two runs and is not compared.
POINTER = "BBHIIIIhhhhH"
EVENTS = {
    2: POINTER + "Bx", 3: POINTER + "Bx", 4: POINTER + "Bx", 5: POINTER + "Bx", 6: POINTER + "Bx",
    7: POINTER + "BB", 8: POINTER + "BB", 9: "BBHIB23x", 10: "BBHIB23x",
    12: "BxHIHHHHH14x", 13: "BxHIHHHHHHB11x", 14: "BxHIHB21x", 15: "BxHIB23x",
    16: "BxHIIhhHHHB9x", 17: "BxHII20x", 18: "BxHIIB19x", 19: "BxHIIB19x", 20: "BxHII20x",
    21: "BxHIIIhhB11x", 22: "BxHIIIhhHHHB5x", 23: "BBHIIIhhHHHH4x", 24: "BxHIIhh16x",
    25: "BxHIHH20x", 26: "BBHIIIB15x", 27: "BBHIIIB15x", 28: "BxHIIIB15x", 29: "BxHIII16x",
    30: "BxHIIIIII4x", 31: "BxHIIIII8x", 32: "BxHIIBB18x", 34: "BxHBBB25x",
}
TIME_AT = {2: 3, 3: 3, 4: 3, 5: 3, 6: 3, 7: 3, 8: 3, 28: 4, 29: 2, 30: 2, 31: 2}
CLIENT_MESSAGE = {8: "BBHII20s", 16: "BBHII10h", 32: "BBHII5I"}


def decode_event(raw, order):
    code = raw[0] & 0x7F
    if code == 11:
        return ("keymap", bytes(raw))
    if code == 33:
        fmt = CLIENT_MESSAGE.get(raw[1])
        return struct.unpack(order + fmt, raw) if fmt else ("client message", raw[1])
    fmt = EVENTS.get(code)
    if fmt is None:
        return ("event", code, bytes(raw))
    values = list(struct.unpack(order + fmt, raw))
    if code in TIME_AT:
        values[TIME_AT[code]] = "time"
    return tuple(values)


GENERIC_REPLY = fields("BBHI")


class Req:
    """One request of a row: opcode, body, data byte, decoder of its reply."""

    def __init__(self, opcode, body=b"", detail=0, decode=None):
        self.opcode, self.body, self.detail, self.decode = opcode, body, detail, decode


class Client:
    """A raw connection with the identifiers and screen values rows use."""

    def __init__(self, number, order):
        self.c = rawx.Connection.unix(number, order)
        setup = self.c.handshake()
        if setup.status != 1:
            raise AssertionError("setup refused: %r" % setup.reason)
        self.base = setup.resource_id_base
        self.mask = setup.resource_id_mask
        screen = setup.roots[0]
        self.root = screen.root
        self.colormap = screen.default_colormap
        self.visual = screen.root_visual
        self.min_keycode = setup.min_keycode

    def id(self, n):
        return self.base | n

    def pack(self, fmt, *values):
        return self.c.pack(fmt, *values)

    def close(self):
        self.c.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False

    def normal(self, value):
        """An identifier of this client as its client-relative part."""
        if isinstance(value, int) and self.base and value & ~self.mask == self.base:
            return ("id", value & self.mask)
        if isinstance(value, tuple):
            return tuple(self.normal(v) for v in value)
        return value

    def run(self, requests):
        """Sends the requests and a closing GetInputFocus; returns what came
        back before its reply, normalised, and the error code of the last
        request (None when it had none)."""
        decoders = {}
        for r in requests:
            seq = self.c.request(r.opcode, r.body, r.detail)
            decoders[seq] = r.decode
        last = self.c.sequence
        out, last_error = [], None
        for p in self.c.sync():
            if p.kind == "error":
                out.append(("error", p.sequence, p.error_code, self.normal(p.bad_value),
                            p.minor_opcode, p.major_opcode))
                if p.sequence == last:
                    last_error = p.error_code
            elif p.kind == "reply":
                decode = decoders.get(p.sequence) or GENERIC_REPLY
                out.append(("reply", p.sequence, self.normal(decode(p.raw, self.c.order))))
            else:
                out.append(("event", p.sequence, self.normal(decode_event(p.raw, self.c.order))))
        return out, last_error


# ---- What the rows build on -------------------------------------------------------------

def create_window(c, n=WIN, parent=None, mask=0, values=()):
    parent = c.root if parent is None else parent
    body = c.pack("IIhhHHHHII", c.id(n), parent, 2, 3, 20, 10, 1, 1, 0, mask)
    return Req(1, body + b"".join(c.pack("I", v) for v in values))


def create_pixmap(c, n=PIX, depth=8, w=8, h=4):
    return Req(53, c.pack("IIHH", c.id(n), c.root, w, h), detail=depth)


def create_gc(c, drawable=PIX):
    return Req(55, c.pack("III", c.id(GC), c.id(drawable), 0))


def open_font(c, name=b"fixed"):
    return Req(45, c.pack("IH2x", c.id(FONT), len(name)) + rawx.padded(name))


def atom(c, name):
    return Req(16, c.pack("H2x", len(name)) + rawx.padded(name), decode=fields("BxHII20x"))


def on_pixmap(c):
    return [create_pixmap(c), create_gc(c)]


def change_property(c, fmt, data, n_items, prop=39, type_=31):
    return Req(18, c.pack("IIIB3xI", c.id(WIN), prop, type_, fmt, n_items) + rawx.padded(data))


def values16(c, *vs):
    return b"".join(c.pack("H", v) for v in vs)


def values32(c, *vs):
    return b"".join(c.pack("I", v) for v in vs)


def get_property(c, type_=0, length=100):
    return Req(20, c.pack("IIIII", c.id(WIN), 39, type_, 0, length), decode=property_reply)


def property_reply(raw, order):
    fmt = raw[1]
    tail = {16: "H", 32: "I"}.get(fmt)
    return fields("BBHIIII12x", tail)(raw, order)


COLOUR_NAME = b"red"


def rows():
    """(name, requests(c)) for every core request; the last request of each
    row is the one the row is about."""
    W = WIN
    return [
        ("CreateWindow", lambda c: [create_window(c, mask=0x2, values=(5,))]),
        ("ChangeWindowAttributes", lambda c: [create_window(c), Req(2, c.pack("III", c.id(W), 0x2, 7))]),
        ("GetWindowAttributes", lambda c: [create_window(c), Req(3, c.pack("I", c.id(W)),
                                                               decode=fields("BBHIIHBBIIBBBBIIIHxx"))]),
        ("DestroyWindow", lambda c: [create_window(c), Req(4, c.pack("I", c.id(W)))]),
        ("DestroySubwindows", lambda c: [create_window(c), create_window(c, WIN2, c.id(W)),
                                         Req(5, c.pack("I", c.id(W)))]),
        ("ChangeSaveSet of an own window", lambda c: [create_window(c), Req(6, c.pack("I", c.id(W)))]),
        ("ReparentWindow", lambda c: [create_window(c), create_window(c, WIN2),
                                      Req(7, c.pack("IIhh", c.id(WIN2), c.id(W), -1, 4))]),
        ("MapWindow", lambda c: [create_window(c), Req(8, c.pack("I", c.id(W)))]),
        ("MapSubwindows", lambda c: [create_window(c), create_window(c, WIN2, c.id(W)),
                                     Req(9, c.pack("I", c.id(W)))]),
        ("UnmapWindow", lambda c: [create_window(c), Req(8, c.pack("I", c.id(W))),
                                   Req(10, c.pack("I", c.id(W)))]),
        ("UnmapSubwindows", lambda c: [create_window(c), Req(11, c.pack("I", c.id(W)))]),
        ("ConfigureWindow", lambda c: [create_window(c),
                                       Req(12, c.pack("IH2xIIII", c.id(W), 0xF, 5, 0xFFFFFFFE, 30, 40))]),
        ("CirculateWindow", lambda c: [create_window(c), Req(13, c.pack("I", c.root), detail=1)]),
        ("GetGeometry", lambda c: [create_window(c), Req(14, c.pack("I", c.id(W)),
                                                         decode=fields("BBHIIhhHHH10x"))]),
        ("QueryTree", lambda c: [create_window(c), create_window(c, WIN2, c.id(W)),
                                 Req(15, c.pack("I", c.id(W)), decode=fields("BxHIIIH14x", "I"))]),
        ("InternAtom", lambda c: [atom(c, b"QZ_BYTE_ORDER_TABLE")]),
        ("GetAtomName", lambda c: [Req(17, c.pack("I", 39), decode=fields("BxHIH22x"))]),
        ("ChangeProperty format 16", lambda c: [create_window(c), change_property(c, 16, values16(c, 1, 2, 0x0304), 3),
                                                get_property(c)]),
        ("ChangeProperty format 32", lambda c: [create_window(c), change_property(c, 32, values32(c, 1, 0x01020304), 2),
                                                get_property(c)]),
        ("ChangeProperty format 8", lambda c: [create_window(c), change_property(c, 8, b"hello", 5),
                                               get_property(c)]),
        ("DeleteProperty", lambda c: [create_window(c), change_property(c, 8, b"x", 1),
                                      Req(19, c.pack("II", c.id(W), 39))]),
        ("GetProperty of part of a format-32 value", lambda c: [
            create_window(c), change_property(c, 32, values32(c, 1, 2, 3), 3), get_property(c, 31, 1)]),
        ("ListProperties", lambda c: [create_window(c), change_property(c, 8, b"x", 1),
                                      change_property(c, 8, b"y", 1, prop=40),
                                      Req(21, c.pack("I", c.id(W)), decode=fields("BxHIH22x", "I"))]),
        ("SetSelectionOwner", lambda c: [create_window(c), Req(22, c.pack("III", c.id(W), 1, 0))]),
        ("GetSelectionOwner", lambda c: [create_window(c), Req(22, c.pack("III", c.id(W), 1, 0)),
                                         Req(23, c.pack("I", 1), decode=fields("BxHII20x"))]),
        ("ConvertSelection without an owner", lambda c: [
            create_window(c), Req(24, c.pack("IIIII", c.id(W), 2, 31, 39, 1234))]),
        ("SendEvent of a ClientMessage", lambda c: [
            create_window(c),
            Req(25, c.pack("II", c.id(W), 0) + struct.pack("BB", 33, 32) + c.pack("HII5I", 0, c.id(W), 39,
                                                                                 1, 2, 3, 0x01020304, 5))]),
        ("GrabPointer", lambda c: [create_window(c), Req(26, c.pack("IHBBIII", c.id(W), 0x4, 1, 1, 0, 0, 0),
                                                         detail=1, decode=fields("BBHI24x")),
                                   Req(27, c.pack("I", 0))]),
        ("UngrabPointer", lambda c: [Req(27, c.pack("I", 0))]),
        ("GrabButton", lambda c: [create_window(c), Req(28, c.pack("IHBBIIBxH", c.id(W), 0x4, 1, 1, 0, 0, 1, 0x8000),
                                                        detail=1)]),
        ("UngrabButton", lambda c: [create_window(c), Req(29, c.pack("IH2x", c.id(W), 0x8000), detail=1)]),
        ("ChangeActivePointerGrab", lambda c: [Req(30, c.pack("IIH2x", 0, 0, 0x4))]),
        ("GrabKeyboard", lambda c: [create_window(c), Req(31, c.pack("IIBB2x", c.id(W), 0, 1, 1), detail=1,
                                                          decode=fields("BBHI24x")),
                                    Req(32, c.pack("I", 0))]),
        ("UngrabKeyboard", lambda c: [Req(32, c.pack("I", 0))]),
        ("GrabKey", lambda c: [create_window(c), Req(33, c.pack("IHBBB3x", c.id(W), 0x8000, 0, 1, 1), detail=1)]),
        ("UngrabKey", lambda c: [create_window(c), Req(34, c.pack("IH2x", c.id(W), 0x8000), detail=0)]),
        ("AllowEvents", lambda c: [Req(35, c.pack("I", 0), detail=0)]),
        ("GrabServer and UngrabServer", lambda c: [Req(36), Req(37)]),
        ("QueryPointer", lambda c: [create_window(c), Req(38, c.pack("I", c.id(W)),
                                                          decode=fields("BBHIIIhhhhH6x"))]),
        ("GetMotionEvents", lambda c: [create_window(c), Req(39, c.pack("III", c.id(W), 0, 0),
                                                             decode=fields("BxHII20x", "Ihh"))]),
        ("TranslateCoords", lambda c: [create_window(c), Req(40, c.pack("IIhh", c.id(W), c.root, 5, -6),
                                                             decode=fields("BBHIIhh16x"))]),
        ("WarpPointer", lambda c: [Req(41, c.pack("IIhhHHhh", 0, c.root, 0, 0, 0, 0, 40, 30))]),
        ("SetInputFocus", lambda c: [Req(42, c.pack("II", 1, 0), detail=1)]),
        ("GetInputFocus", lambda c: [Req(43, decode=fields("BBHII20x"))]),
        ("QueryKeymap", lambda c: [Req(44, decode=fields("BxHI32s"))]),
        ("OpenFont", lambda c: [open_font(c)]),
        ("CloseFont", lambda c: [open_font(c), Req(46, c.pack("I", c.id(FONT)))]),
        ("QueryFont", lambda c: [open_font(c), Req(47, c.pack("I", c.id(FONT)), decode=query_font)]),
        ("QueryTextExtents", lambda c: [open_font(c), Req(48, c.pack("I", c.id(FONT)) + b"\0A\0B", detail=0,
                                                          decode=fields("BBHIhhhhiii4x"))]),
        ("ListFonts", lambda c: [Req(49, c.pack("HH", 5, 5) + rawx.padded(b"fixed"),
                                     decode=fields("BxHIH22x"))]),
        ("ListFontsWithInfo", lambda c: [Req(50, c.pack("HH", 5, 5) + rawx.padded(b"fixed"),
                                             decode=list_fonts_with_info)]),
        ("SetFontPath to the default", lambda c: [Req(51, c.pack("H2x", 0))]),
        ("GetFontPath", lambda c: [Req(52, decode=fields("BxHIH22x"))]),
        ("CreatePixmap", lambda c: [create_pixmap(c)]),
        ("FreePixmap", lambda c: [create_pixmap(c), Req(54, c.pack("I", c.id(PIX)))]),
        ("CreateGC", lambda c: [create_pixmap(c), Req(55, c.pack("IIIII", c.id(GC), c.id(PIX), 0x0C, 3, 4))]),
        ("ChangeGC", lambda c: on_pixmap(c) + [Req(56, c.pack("IIII", c.id(GC), 0x0C, 0x01020304, 9))]),
        ("CopyGC", lambda c: on_pixmap(c) + [Req(55, c.pack("III", c.id(GC + 10), c.id(PIX), 0)),
                                             Req(57, c.pack("III", c.id(GC), c.id(GC + 10), 0x7FFFFF))]),
        ("SetDashes", lambda c: on_pixmap(c) + [Req(58, c.pack("IHH", c.id(GC), 1, 3) + rawx.padded(b"\1\2\3"))]),
        ("SetClipRectangles", lambda c: on_pixmap(c) + [Req(59, c.pack("Ihh", c.id(GC), 1, -2) +
                                                             c.pack("hhHH", 0, 0, 5, 0x0102))]),
        ("FreeGC", lambda c: on_pixmap(c) + [Req(60, c.pack("I", c.id(GC)))]),
        ("ClearArea", lambda c: [create_window(c), Req(61, c.pack("IhhHH", c.id(W), 1, 2, 3, 4))]),
        ("CopyArea", lambda c: on_pixmap(c) + [Req(62, c.pack("IIIhhhhHH", c.id(PIX), c.id(PIX), c.id(GC),
                                                               0, 0, 1, 1, 3, 2))]),
        ("CopyPlane", lambda c: on_pixmap(c) + [Req(63, c.pack("IIIhhhhHHI", c.id(PIX), c.id(PIX), c.id(GC),
                                                                0, 0, 1, 1, 3, 2, 1))]),
        ("PolyPoint", lambda c: on_pixmap(c) + [Req(64, c.pack("IIhhhh", c.id(PIX), c.id(GC), 1, 2, 3, 0x0102))]),
        ("PolyLine", lambda c: on_pixmap(c) + [Req(65, c.pack("IIhhhh", c.id(PIX), c.id(GC), 0, 0, 7, 3))]),
        ("PolySegment", lambda c: on_pixmap(c) + [Req(66, c.pack("IIhhhh", c.id(PIX), c.id(GC), 0, 3, 7, 0))]),
        ("PolyRectangle", lambda c: on_pixmap(c) + [Req(67, c.pack("IIhhHH", c.id(PIX), c.id(GC), 1, 1, 4, 2))]),
        ("PolyArc", lambda c: on_pixmap(c) + [Req(68, c.pack("IIhhHHhh", c.id(PIX), c.id(GC), 0, 0, 6, 3,
                                                              0, 5760))]),
        ("FillPoly", lambda c: on_pixmap(c) + [Req(69, c.pack("IIBBxxhhhhhh", c.id(PIX), c.id(GC), 0, 0,
                                                              0, 0, 6, 0, 3, 3))]),
        ("PolyFillRectangle", lambda c: on_pixmap(c) + [Req(70, c.pack("IIhhHH", c.id(PIX), c.id(GC),
                                                                       -1, 1, 5, 0x0102))]),
        ("PolyFillArc", lambda c: on_pixmap(c) + [Req(71, c.pack("IIhhHHhh", c.id(PIX), c.id(GC), 1, 0, 5, 3,
                                                                 0, 23040))]),
        ("PutImage", lambda c: on_pixmap(c) + [Req(72, c.pack("IIHHhhBB2x", c.id(PIX), c.id(GC), 3, 2, 1, 1, 0, 8)
                                                   + bytes([1, 2, 3, 0, 4, 5, 6, 0]), detail=2)]),
        ("GetImage after PutImage", lambda c: on_pixmap(c) + [
            Req(72, c.pack("IIHHhhBB2x", c.id(PIX), c.id(GC), 3, 2, 1, 1, 0, 8) + bytes([1, 2, 3, 0, 4, 5, 6, 0]),
                detail=2),
            Req(73, c.pack("IhhHHI", c.id(PIX), 0, 0, 8, 4, 0xFFFFFFFF), detail=2,
                decode=fields("BBHII20x"))]),
        ("PolyText8", lambda c: on_pixmap(c) + [open_font(c), Req(56, c.pack("III", c.id(GC), 0x4000, c.id(FONT))),
                                                Req(74, c.pack("IIhh", c.id(PIX), c.id(GC), 1, 5)
                                                    + rawx.padded(b"\2\0AB"))]),
        ("PolyText16", lambda c: on_pixmap(c) + [open_font(c), Req(56, c.pack("III", c.id(GC), 0x4000, c.id(FONT))),
                                                 Req(75, c.pack("IIhh", c.id(PIX), c.id(GC), 1, 5)
                                                     + rawx.padded(b"\1\0\0A"))]),
        ("ImageText8", lambda c: on_pixmap(c) + [open_font(c), Req(56, c.pack("III", c.id(GC), 0x4000, c.id(FONT))),
                                                 Req(76, c.pack("IIhh", c.id(PIX), c.id(GC), 1, 5) + rawx.padded(b"AB"),
                                                     detail=2)]),
        ("ImageText16", lambda c: on_pixmap(c) + [open_font(c), Req(56, c.pack("III", c.id(GC), 0x4000, c.id(FONT))),
                                                  Req(77, c.pack("IIhh", c.id(PIX), c.id(GC), 1, 5) + b"\0A\0B",
                                                      detail=2)]),
        ("CreateColormap", lambda c: [create_window(c), Req(78, c.pack("III", c.id(CMAP), c.id(W), c.visual))]),
        ("FreeColormap", lambda c: [create_window(c), Req(78, c.pack("III", c.id(CMAP), c.id(W), c.visual)),
                                    Req(79, c.pack("I", c.id(CMAP)))]),
        ("CopyColormapAndFree", lambda c: [create_window(c), Req(78, c.pack("III", c.id(CMAP), c.id(W), c.visual)),
                                           Req(80, c.pack("II", c.id(CMAP + 10), c.id(CMAP)))]),
        ("InstallColormap", lambda c: [Req(81, c.pack("I", c.colormap))]),
        ("UninstallColormap", lambda c: [create_window(c), Req(78, c.pack("III", c.id(CMAP), c.id(W), c.visual)),
                                         Req(82, c.pack("I", c.id(CMAP)))]),
        ("ListInstalledColormaps", lambda c: [Req(83, c.pack("I", c.root), decode=fields("BxHIH22x", "I"))]),
        ("AllocColor", lambda c: [Req(84, c.pack("IHHH2x", c.colormap, 0xFFFF, 0x8000, 0x0102),
                                      decode=fields("BxHIHHH2xI12x"))]),
        ("AllocNamedColor", lambda c: [Req(85, c.pack("IH2x", c.colormap, len(COLOUR_NAME)) + rawx.padded(COLOUR_NAME),
                                           decode=fields("BxHIIHHHHHH8x"))]),
        ("AllocColorCells", lambda c: [Req(86, c.pack("IHH", c.colormap, 2, 1), detail=0,
                                           decode=fields("BxHIHH20x", "I"))]),
        ("AllocColorPlanes", lambda c: [Req(87, c.pack("IHHHH", c.colormap, 1, 1, 1, 1), detail=0,
                                            decode=fields("BxHIH2xIII8x", "I"))]),
        ("FreeColors", lambda c: [Req(88, c.pack("III", c.colormap, 0, 0x0102))]),
        ("StoreColors", lambda c: [Req(89, c.pack("I", c.colormap) + c.pack("IHHHBx", 0, 1, 2, 3, 7))]),
        ("StoreNamedColor", lambda c: [Req(90, c.pack("IIH2x", c.colormap, 0, len(COLOUR_NAME))
                                           + rawx.padded(COLOUR_NAME), detail=7)]),
        ("QueryColors", lambda c: [Req(91, c.pack("III", c.colormap, 0, 1), decode=fields("BxHIH22x", "HHH2x"))]),
        ("LookupColor", lambda c: [Req(92, c.pack("IH2x", c.colormap, len(COLOUR_NAME)) + rawx.padded(COLOUR_NAME),
                                       decode=fields("BxHIHHHHHH12x"))]),
        ("CreateCursor", lambda c: [create_pixmap(c, BITMAP, depth=1),
                                    Req(93, c.pack("IIIHHHHHHHH", c.id(CURSOR), c.id(BITMAP), 0, 1, 2, 3,
                                                   0xFFFF, 0xFF00, 0x0102, 1, 2))]),
        ("CreateGlyphCursor", lambda c: [open_font(c, b"cursor"),
                                         Req(94, c.pack("IIIHHHHHHHH", c.id(CURSOR), c.id(FONT), c.id(FONT), 68, 69,
                                                        0, 0, 0, 0xFFFF, 0xFFFF, 0xFFFF))]),
        ("FreeCursor", lambda c: [open_font(c, b"cursor"),
                                  Req(94, c.pack("IIIHHHHHHHH", c.id(CURSOR), c.id(FONT), c.id(FONT), 68, 69,
                                                 0, 0, 0, 0xFFFF, 0xFFFF, 0xFFFF)),
                                  Req(95, c.pack("I", c.id(CURSOR)))]),
        ("RecolorCursor", lambda c: [open_font(c, b"cursor"),
                                     Req(94, c.pack("IIIHHHHHHHH", c.id(CURSOR), c.id(FONT), c.id(FONT), 68, 69,
                                                    0, 0, 0, 0xFFFF, 0xFFFF, 0xFFFF)),
                                     Req(96, c.pack("IHHHHHH", c.id(CURSOR), 1, 2, 3, 0x0102, 5, 6))]),
        ("QueryBestSize", lambda c: [Req(97, c.pack("IHH", c.root, 16, 0x0102), detail=0,
                                         decode=fields("BxHIHH20x"))]),
        ("QueryExtension", lambda c: [Req(98, c.pack("H2x", 5) + rawx.padded(b"SHAPE"), decode=fields("BxHIBBBB20x"))]),
        ("ListExtensions", lambda c: [Req(99, decode=fields("BBHI24x"))]),
        ("ChangeKeyboardMapping", lambda c: [Req(100, struct.pack("BB2x", c.min_keycode, 1) + c.pack("I", 0x61),
                                                 detail=1)]),
        ("GetKeyboardMapping", lambda c: [Req(101, struct.pack("BB2x", c.min_keycode, 4),
                                              decode=fields("BBHI24x", "I"))]),
        ("ChangeKeyboardControl", lambda c: [Req(102, c.pack("III", 0x3, 50, 60))]),
        ("GetKeyboardControl", lambda c: [Req(103, decode=fields("BBHIIBBHH2x32s"))]),
        ("Bell", lambda c: [Req(104, detail=0)]),
        ("ChangePointerControl", lambda c: [Req(105, c.pack("hhhBB", 2, 1, 4, 1, 1))]),
        ("GetPointerControl", lambda c: [Req(106, decode=fields("BxHIHHH18x"))]),
        ("SetScreenSaver", lambda c: [Req(107, c.pack("hhBB2x", -1, -1, 2, 2))]),
        ("GetScreenSaver", lambda c: [Req(108, decode=fields("BxHIHHBB18x"))]),
        ("ChangeHosts insert", lambda c: [Req(109, struct.pack("BB", 0, 0) + c.pack("H", 4) + bytes([10, 1, 2, 3]),
                                              detail=0)]),
        ("ListHosts", lambda c: [Req(110, decode=list_hosts)]),
        ("SetAccessControl", lambda c: [Req(111, detail=1)]),
        ("SetCloseDownMode", lambda c: [Req(112, detail=0)]),
        ("KillClient of no client", lambda c: [Req(113, c.pack("I", 0x1FC00001))]),
        ("RotateProperties", lambda c: [create_window(c), change_property(c, 8, b"x", 1),
                                        change_property(c, 8, b"y", 1, prop=40),
                                        Req(114, c.pack("IHh", c.id(W), 2, 1) + values32(c, 39, 40)),
                                        get_property(c)]),
        ("ForceScreenSaver", lambda c: [Req(115, detail=0)]),
        ("SetPointerMapping", lambda c: [Req(116, bytes([1, 2, 3, 0]), detail=3, decode=fields("BBHI24x"))]),
        ("GetPointerMapping", lambda c: [Req(117, decode=fields("BBHI24x"))]),
        ("SetModifierMapping of no keys", lambda c: [Req(118, detail=0, decode=fields("BBHI24x"))]),
        ("GetModifierMapping", lambda c: [Req(119, decode=fields("BBHI24x"))]),
        ("NoOperation", lambda c: [Req(127, b"\0" * 8)]),
    ]


class ByteOrder(ServerWithKeeper):

    server_name = "byteorder"
    keeper_attribute = "holder"
    server_end = "close"

    @classmethod
    def open_keeper(cls):
        # Held open so that no row's last close resets the server.
        return Client(cls.server.number, "l")

    def answers(self, order, build):
        c = Client(self.server.number, order)
        try:
            return c.run(build(c))
        finally:
            c.close()

    def test_both_orders_get_the_same_answers(self):
        compared = 0
        for name, build in rows():
            with self.subTest(request=name):
                little, little_last = self.answers("l", build)
                big, big_last = self.answers("B", build)
                if little_last == BAD_REQUEST and big_last == BAD_REQUEST:
                    self.skipTest("not served yet: both orders answer BadRequest")
                self.assertEqual(big, little)
                compared += 1
        self.assertTrue(self.server.alive(), self.server.describe())
        self.assertGreater(compared, 0)

    def test_setup_answers_hold_the_same_values(self):
        answers = {}
        for order in ("l", "B"):
            with rawx.Connection.unix(self.server.number, order) as c:
                s = c.handshake()
                self.assertEqual(s.status, 1)
                answers[order] = s
        little, big = answers["l"], answers["B"]
        for field in ("release", "resource_id_mask", "motion_buffer_size", "vendor", "max_request_length",
                      "image_byte_order", "bitmap_bit_order", "bitmap_scanline_unit", "bitmap_scanline_pad",
                      "min_keycode", "max_keycode", "formats"):
            self.assertEqual(getattr(big, field), getattr(little, field), field)
        self.assertEqual(len(big.raw), len(little.raw))
        self.assertEqual([vars(r).keys() for r in big.roots], [vars(r).keys() for r in little.roots])
        for r_big, r_little in zip(big.roots, little.roots):
            self.assertEqual([(d.depth, [vars(v) for v in d.visuals]) for d in r_big.depths],
                             [(d.depth, [vars(v) for v in d.visuals]) for d in r_little.depths])
            for key in ("root", "default_colormap", "white_pixel", "black_pixel", "width", "height",
                        "width_mm", "height_mm", "root_visual", "root_depth"):
                self.assertEqual(getattr(r_big, key), getattr(r_little, key), key)

    def swapped(self):
        c = rawx.Connection.unix(self.server.number, "B")
        self.assertEqual(c.handshake().status, 1)
        return c

    def test_swapper_length_checks(self):
        cases = [
            ("CreateWindow of 7 words", 1, 6 * 4),
            ("GetProperty of 7 words", 20, 6 * 4),
        ]
        with self.swapped() as c:
            for name, opcode, body_bytes in cases:
                with self.subTest(request=name):
                    p = c.reply(c.request(opcode, b"\1" * body_bytes))
                    self.assertEqual((p.kind, p.error_code, p.major_opcode), ("error", BAD_LENGTH, opcode))
        self.assertTrue(self.server.alive(), self.server.describe())

    def test_no_operation_of_any_length_answers_nothing(self):
        with self.swapped() as c:
            for words in (0, 1, 2, 7, 300):
                c.no_operation(words)
            self.assertEqual(c.sync(), [])

    def test_send_event_without_an_event_swapper_is_bad_value(self):
        for code in (1, 40):
            with self.subTest(code=code):
                with self.swapped() as c:
                    event = bytes([code, 0]) + b"\0" * 30
                    p = c.reply(c.request(25, c.pack("II", 0, 0) + event))
                    self.assertEqual((p.kind, p.error_code, p.major_opcode), ("error", BAD_VALUE, 25))
                    self.assertEqual(p.bad_value, code)
                with Client(self.server.number, "l") as little:
                    q = little.c.reply(little.c.request(25, little.pack("II", 0, 0) + event))
                if q.kind == "error" and q.error_code == BAD_REQUEST:
                    self.skipTest("SendEvent is not served yet: no 'l' answer to compare")
                self.assertEqual((q.kind, q.error_code, q.bad_value), ("error", BAD_VALUE, code))


if __name__ == "__main__":
    unittest.main()
