"""A raw X11 protocol client for tests.

Speaks either byte order: a connection opened with order 'l' packs and
unpacks every field least significant byte first, one opened with 'B' most
significant byte first, exactly as a client of that machine would. Nothing is
sent that the test does not ask for, so a test can send a lone byte-order
byte, a truncated prefix, a request with a wrong length or one bigger than
the server's maximum, and read what comes back packet by packet.
"""

import select
import socket
import struct
import time

X_PROTOCOL = 11
X_PROTOCOL_REVISION = 0

# Core request opcodes the tests use by name.
OP = {
    "CreateWindow": 1, "GetWindowAttributes": 3, "DestroyWindow": 4,
    "MapWindow": 8, "GetGeometry": 14, "QueryTree": 15, "InternAtom": 16,
    "GetAtomName": 17, "ChangeProperty": 18, "GetProperty": 20,
    "GetInputFocus": 43, "QueryFont": 47, "ListFonts": 49,
    "CreatePixmap": 53, "FreePixmap": 54, "CreateGC": 55, "FreeGC": 60,
    "PolyFillRectangle": 70, "PutImage": 72, "GetImage": 73,
    "QueryExtension": 98, "ListExtensions": 99, "GetKeyboardMapping": 101,
    "ChangeHosts": 109, "ListHosts": 110, "SetAccessControl": 111,
    "NoOperation": 127,
}

# Host families of ChangeHosts and ListHosts.
FAMILY_INTERNET = 0
FAMILY_LOCAL_HOST = 252
FAMILY_NETNAME = 254

ERROR_NAMES = {
    1: "BadRequest", 2: "BadValue", 3: "BadWindow", 4: "BadPixmap", 5: "BadAtom",
    6: "BadCursor", 7: "BadFont", 8: "BadMatch", 9: "BadDrawable", 10: "BadAccess",
    11: "BadAlloc", 12: "BadColor", 13: "BadGC", 14: "BadIDChoice", 15: "BadName",
    16: "BadLength", 17: "BadImplementation",
}

FULL_SERVER_REASON = b"Maximum number of clients reached"


class ProtocolError(Exception):
    """The server sent something that is not a well-formed X11 packet, or
    nothing arrived in time."""


class ConnectionClosed(ProtocolError):
    """The server closed the connection."""


def pad4(n):
    return (4 - n % 4) % 4


def padded(data):
    return bytes(data) + b"\0" * pad4(len(data))


class Visual:
    def __init__(self, **fields):
        self.__dict__.update(fields)


class Depth:
    def __init__(self, depth, visuals):
        self.depth = depth
        self.visuals = visuals


class Screen:
    def __init__(self, **fields):
        self.__dict__.update(fields)


class Setup:
    """The server's answer to the connection prefix.

    status: 0 refused, 1 accepted, 2 authenticate.
    raw: every byte received for the answer (prefix and additional data).
    For a refusal: reason (bytes) and the prefix fields. For an acceptance:
    release, resource_id_base, resource_id_mask, motion_buffer_size, vendor,
    max_request_length, image_byte_order, bitmap_bit_order,
    bitmap_scanline_unit, bitmap_scanline_pad, min_keycode, max_keycode,
    formats [(depth, bits per pixel, scanline pad)], roots [Screen].
    """

    def __init__(self, status, raw):
        self.status = status
        self.raw = raw


class Packet:
    """One packet from the server: kind is "reply", "error" or "event".

    raw: all its bytes (32, plus 4 * length for a reply). sequence: the full
    request count it answers (tracked by the connection), or None for
    KeymapNotify, which carries no sequence number.
    """

    def __init__(self, kind, raw, order):
        self.kind = kind
        self.raw = raw
        self.order = order
        self.code = raw[0] & 0x7F
        self.send_event = bool(raw[0] & 0x80)
        self.detail = raw[1]
        self.wire_sequence = None if self.code == 11 and kind == "event" else \
            struct.unpack(order + "H", raw[2:4])[0]
        self.sequence = None
        if kind == "reply":
            self.length = struct.unpack(order + "I", raw[4:8])[0]
        if kind == "error":
            self.error_code = raw[1]
            self.bad_value, self.minor_opcode, self.major_opcode = struct.unpack(
                order + "IHB", raw[4:11])

    def unpack(self, fmt, offset):
        """Unpack fields of this packet in the connection's byte order."""
        return struct.unpack_from(self.order + fmt, self.raw, offset)

    def __repr__(self):
        if self.kind == "error":
            return "<error %s value 0x%x major %d minor %d seq %s>" % (
                ERROR_NAMES.get(self.error_code, self.error_code), self.bad_value,
                self.major_opcode, self.minor_opcode, self.sequence)
        return "<%s code %d seq %s %d bytes>" % (self.kind, self.code, self.sequence, len(self.raw))


class Connection:
    """One raw client connection."""

    def __init__(self, sock, order="l"):
        if order not in ("l", "B"):
            raise ValueError("byte order must be 'l' or 'B'")
        self.sock = sock
        self.byte_order = order
        self.order = "<" if order == "l" else ">"
        self.sequence = 0          # requests sent since the setup
        self.last_seen = 0         # full sequence of the last packet read
        self.setup = None
        self.max_request_length = None  # in 4-byte units, once known
        self._buffer = bytearray()

    # -- opening -----------------------------------------------------------

    @classmethod
    def unix(cls, number, order="l", timeout=10.0, path=None):
        s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        s.settimeout(timeout)
        s.connect(path or "/tmp/.X11-unix/X%d" % number)
        return cls(s, order)

    @classmethod
    def abstract(cls, number, order="l", timeout=10.0):
        s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        s.settimeout(timeout)
        s.connect("\0/tmp/.X11-unix/X%d" % number)
        return cls(s, order)

    @classmethod
    def tcp(cls, number, order="l", host="127.0.0.1", timeout=10.0):
        s = socket.create_connection((host, 6000 + number), timeout=timeout)
        s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        return cls(s, order)

    def close(self):
        if self.sock is not None:
            self.sock.close()
            self.sock = None

    def abort(self):
        """Close so that the server's next write fails at once (TCP: reset)."""
        if self.sock is not None and self.sock.family == socket.AF_INET:
            self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        self.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False

    # -- packing -----------------------------------------------------------

    def pack(self, fmt, *values):
        return struct.pack(self.order + fmt, *values)

    def unpack(self, fmt, data, offset=0):
        return struct.unpack_from(self.order + fmt, data, offset)

    def connection_prefix(self, auth_name=b"", auth_data=b"",
                          major=X_PROTOCOL, minor=X_PROTOCOL_REVISION):
        head = self.byte_order.encode() + b"\0" + self.pack(
            "HHHH", major, minor, len(auth_name), len(auth_data)) + b"\0\0"
        return head + padded(auth_name) + padded(auth_data)

    # -- raw I/O -----------------------------------------------------------

    def send(self, data):
        self.sock.sendall(data)

    def _fill(self, need, timeout):
        deadline = time.monotonic() + timeout
        while len(self._buffer) < need:
            left = deadline - time.monotonic()
            if left <= 0:
                raise ProtocolError("timed out with %d of %d bytes" % (len(self._buffer), need))
            ready, _, _ = select.select([self.sock], [], [], left)
            if not ready:
                continue
            chunk = self.sock.recv(65536)
            if not chunk:
                raise ConnectionClosed("closed with %d of %d bytes" % (len(self._buffer), need))
            self._buffer += chunk

    def recv_exact(self, n, timeout=10.0):
        self._fill(n, timeout)
        data = bytes(self._buffer[:n])
        del self._buffer[:n]
        return data

    def closed_by_server(self, timeout=5.0):
        """True when the server closes the connection (end of stream or
        reset) with no further bytes; False when bytes arrive or it stays
        open for the whole timeout."""
        if self._buffer:
            return False
        deadline = time.monotonic() + timeout
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                return False
            ready, _, _ = select.select([self.sock], [], [], left)
            if not ready:
                continue
            try:
                chunk = self.sock.recv(65536)
            except ConnectionResetError:
                return True
            if not chunk:
                return True
            self._buffer += chunk
            return False

    # -- connection setup --------------------------------------------------

    def handshake(self, auth_name=b"", auth_data=b"", timeout=10.0, **kw):
        """Send the connection prefix and read the answer."""
        self.send(self.connection_prefix(auth_name, auth_data, **kw))
        return self.read_setup(timeout)

    def read_setup(self, timeout=10.0):
        head = self.recv_exact(8, timeout)
        status, reason_length = head[0], head[1]
        major, minor, length = self.unpack("HHH", head, 2)
        rest = self.recv_exact(4 * length, timeout)
        setup = Setup(status, head + rest)
        setup.major, setup.minor, setup.length = major, minor, length
        if status == 0:
            setup.reason_length = reason_length
            setup.reason = rest[:reason_length]
        elif status == 2:
            setup.reason = rest.rstrip(b"\0")
        elif status == 1:
            self._parse_accept(setup, rest)
            self.max_request_length = setup.max_request_length
        else:
            raise ProtocolError("setup status %d" % status)
        self.setup = setup
        return setup

    def _parse_accept(self, s, data):
        if len(data) < 32:
            raise ProtocolError("setup block of %d bytes" % len(data))
        (s.release, s.resource_id_base, s.resource_id_mask, s.motion_buffer_size,
         vendor_length, s.max_request_length, roots, formats, s.image_byte_order,
         s.bitmap_bit_order, s.bitmap_scanline_unit, s.bitmap_scanline_pad,
         s.min_keycode, s.max_keycode) = self.unpack("IIIIHHBBBBBBBB", data, 0)
        at = 32
        s.vendor = data[at:at + vendor_length]
        at += vendor_length + pad4(vendor_length)
        s.formats = []
        for _ in range(formats):
            depth, bpp, pad = struct.unpack_from("BBB", data, at)
            s.formats.append((depth, bpp, pad))
            at += 8
        s.roots = []
        for _ in range(roots):
            f = self.unpack("IIIIIHHHHHHIBBBB", data, at)
            screen = Screen(root=f[0], default_colormap=f[1], white_pixel=f[2],
                            black_pixel=f[3], current_input_masks=f[4], width=f[5],
                            height=f[6], width_mm=f[7], height_mm=f[8],
                            min_installed_maps=f[9], max_installed_maps=f[10],
                            root_visual=f[11], backing_stores=f[12], save_unders=f[13],
                            root_depth=f[14], depths=[])
            at += 40
            for _ in range(f[15]):
                depth, visual_count = self.unpack("BxH", data, at)
                at += 8
                visuals = []
                for _ in range(visual_count):
                    v = self.unpack("IBBHIII", data, at)
                    visuals.append(Visual(id=v[0], visual_class=v[1], bits_per_rgb=v[2],
                                          colormap_entries=v[3], red_mask=v[4],
                                          green_mask=v[5], blue_mask=v[6]))
                    at += 24
                screen.depths.append(Depth(depth, visuals))
            s.roots.append(screen)
        if at != len(data):
            raise ProtocolError("setup block: %d bytes parsed of %d" % (at, len(data)))

    # -- requests ----------------------------------------------------------

    def request_bytes(self, opcode, body=b"", detail=0, big=False, length=None):
        """One request: header and body padded to four bytes. big selects
        the extended form (length 0 and a 32-bit length); length overrides
        the length field (in 4-byte units) for malformed requests."""
        body = padded(body)
        if big:
            units = (len(body) + 8) // 4 if length is None else length
            return struct.pack("BB", opcode, detail) + self.pack("HI", 0, units) + body
        units = (len(body) + 4) // 4 if length is None else length
        if units > 0xFFFF:
            raise ValueError("request of %d units needs the big form" % units)
        return struct.pack("BB", opcode, detail) + self.pack("H", units) + body

    def request(self, opcode, body=b"", detail=0, big=False, length=None):
        """Send one request; return its sequence number (counting from 1)."""
        self.send(self.request_bytes(opcode, body, detail, big, length))
        self.sequence += 1
        return self.sequence

    def send_requests(self, data, count):
        """Send prebuilt bytes holding `count` requests; return the last
        sequence number."""
        self.send(data)
        self.sequence += count
        return self.sequence

    # -- replies, events, errors --------------------------------------------

    def read_packet(self, timeout=10.0):
        head = self.recv_exact(32, timeout)
        kind = {0: "error", 1: "reply"}.get(head[0], "event")
        raw = head
        if kind == "reply":
            extra = self.unpack("I", head, 4)[0]
            raw = head + self.recv_exact(4 * extra, timeout)
        packet = Packet(kind, raw, self.order)
        if packet.wire_sequence is not None:
            # Widen the 16-bit wire value to the full count: the closest value
            # not above the number of requests sent.
            full = self.sequence - ((self.sequence - packet.wire_sequence) & 0xFFFF)
            packet.sequence = full
            self.last_seen = full
        return packet

    def reply(self, sequence, timeout=10.0):
        """Read packets until the reply or error for `sequence`; events and
        earlier packets are collected in self.pending."""
        self.pending = getattr(self, "pending", [])
        while True:
            p = self.read_packet(timeout)
            if p.kind in ("reply", "error") and p.sequence == sequence:
                return p
            if p.kind in ("reply", "error") and p.sequence is not None and p.sequence > sequence:
                raise ProtocolError("%r arrived after sequence %d got no answer" % (p, sequence))
            self.pending.append(p)

    def sync(self, timeout=10.0):
        """GetInputFocus round trip: returns every packet that came before its
        reply (errors and events of earlier requests)."""
        seq = self.request(OP["GetInputFocus"])
        before = []
        while True:
            p = self.read_packet(timeout)
            if p.kind == "reply" and p.sequence == seq:
                return before
            before.append(p)

    # -- common requests ----------------------------------------------------

    def no_operation(self, extra_units=0):
        return self.request(OP["NoOperation"], b"\0" * (4 * extra_units))

    def get_input_focus(self):
        return self.request(OP["GetInputFocus"])

    def intern_atom(self, name, only_if_exists=False):
        name = name.encode() if isinstance(name, str) else name
        return self.request(OP["InternAtom"], self.pack("H2x", len(name)) + name,
                            detail=1 if only_if_exists else 0)

    def get_atom_name(self, atom):
        return self.request(OP["GetAtomName"], self.pack("I", atom))

    def first_unused_atom(self):
        """The atom the next new name will get: the lowest atom above the
        68 predefined ones that GetAtomName refuses (the font library
        interns the names of font properties at start, so it need not be
        69). Atoms are dense, so a binary search finds it."""
        def used(atom):
            return self.reply(self.get_atom_name(atom)).kind == "reply"
        low, high = 68, 69          # used(low), and high is the guess above it
        while used(high):
            low, high = high, high * 2
        while high - low > 1:
            middle = (low + high) // 2
            if used(middle):
                low = middle
            else:
                high = middle
        return high

    def query_extension(self, name):
        """(present, major opcode, first event, first error)."""
        name = name.encode() if isinstance(name, str) else name
        p = self.reply(self.request(OP["QueryExtension"], self.pack("H2x", len(name)) + name))
        if p.kind != "reply":
            raise ProtocolError("QueryExtension answered %r" % p)
        return p.unpack("BBBB", 8)

    def list_extensions(self):
        """The names ListExtensions answers, in order (bytes)."""
        p = self.reply(self.request(OP["ListExtensions"]))
        if p.kind != "reply":
            raise ProtocolError("ListExtensions answered %r" % p)
        names, at = [], 32
        for _ in range(p.detail):
            length = p.raw[at]
            names.append(p.raw[at + 1:at + 1 + length])
            at += 1 + length
        return names

    def change_hosts_bytes(self, mode, family, address):
        """A ChangeHosts request (mode 0 insert, 1 delete)."""
        body = struct.pack("BB", family, 0) + self.pack("H", len(address)) + bytes(address)
        return self.request_bytes(OP["ChangeHosts"], body, detail=mode)

    def list_hosts(self):
        """(access enabled, [(family, address bytes)]) from ListHosts."""
        p = self.reply(self.request(OP["ListHosts"]))
        if p.kind != "reply":
            raise ProtocolError("ListHosts answered %r" % p)
        count = p.unpack("H", 8)[0]
        hosts, at = [], 32
        for _ in range(count):
            family = p.raw[at]
            length = p.unpack("H", at + 2)[0]
            hosts.append((family, p.raw[at + 4:at + 4 + length]))
            at += 4 + length + pad4(length)
        if at != len(p.raw):
            raise ProtocolError("ListHosts: %d bytes parsed of %d" % (at, len(p.raw)))
        return p.detail, hosts

    def enable_big_requests(self):
        """Turn on the extended length form; returns the new maximum request
        length in 4-byte units, or None when the server lacks the extension."""
        present, major, _, _ = self.query_extension("BIG-REQUESTS")
        if not present:
            return None
        p = self.reply(self.request(major, detail=0))
        if p.kind != "reply":
            raise ProtocolError("BigReqEnable answered %r" % p)
        self.max_request_length = p.unpack("I", 8)[0]
        return self.max_request_length


def refusal_bytes(order, reason, major=X_PROTOCOL, minor=X_PROTOCOL_REVISION):
    """The bytes of a refused connection setup for a client of this byte
    order: prefix, reason and zero padding to four bytes."""
    fmt = "<" if order == "l" else ">"
    units = (len(reason) + pad4(len(reason))) // 4
    return bytes([0, len(reason)]) + struct.pack(fmt + "HHH", major, minor, units) + padded(reason)
