#!/usr/bin/python3
"""What a client with very many resources costs the others: XC-MISC
GetXIDList(100) beside 10,000, 100,000 and 500,000 pixmaps of its own, and
the longest round trip of a second client while a client with 1,000, 10,000
and 64,000 SERVERTIME alarms, or 1,000, 5,000 and 20,000 mapped overlapping
windows, disconnects. Each case has a fresh server; the raw local-socket
round trip of the same run is the limit beside them.

Usage: bench/resource_costs.py <server binary>
Prints "name value unit" lines like bench_limits; bench/run reads them.
"""

import os
import struct
import sys
import time
from array import array

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "tests", "lib"))

import qzharness  # noqa: E402
import rawx  # noqa: E402

CREATE_WINDOW, MAP_WINDOW, CREATE_PIXMAP = 1, 8, 53
XID_COUNTS = (10000, 100000, 500000)
ALARM_COUNTS = (1000, 10000, 64000)
WINDOW_COUNTS = (1000, 5000, 20000)
SAMPLES = 5


def client(server):
    c = rawx.Connection.unix(server.number, timeout=600)
    assert c.handshake().status == 1
    return c


def pixmaps(c, count):
    """count 1x1 pixmaps with the identifiers base | 1 ... base | count."""
    header, = struct.unpack("<I", c.request_bytes(CREATE_PIXMAP, c.pack("IIHH", 0, 0, 1, 1), detail=1)[:4])
    words = array("I", bytes(16 * count))
    words[0::4] = array("I", [header]) * count
    words[1::4] = array("I", range(c.setup.resource_id_base | 1, (c.setup.resource_id_base | 1) + count))
    words[2::4] = array("I", [c.setup.roots[0].root]) * count
    words[3::4] = array("I", [1 | 1 << 16]) * count
    c.send_requests(words.tobytes(), count)
    c.sync(timeout=600)


def xid_list_seconds(server, count):
    with client(server) as c:
        major = c.query_extension("XC-MISC")[1]
        pixmaps(c, count)
        best = None
        for _ in range(SAMPLES):
            start = time.monotonic()
            c.reply(c.request(major, c.pack("I", 100), detail=2), timeout=600)
            elapsed = time.monotonic() - start
            best = elapsed if best is None else min(best, elapsed)
        return best


def alarms(c, count):
    major = c.query_extension("SYNC")[1]
    p = c.reply(c.request(major, b"", detail=1))   # ListSystemCounters: SERVERTIME first
    counter, = p.unpack("I", 32)
    base = c.setup.resource_id_base
    data = b"".join(c.request_bytes(major, c.pack("IIIIIIIIII", base | (i + 1), 0x3F, counter, 0, 1, i, 2, 0, 1, 1),
                                    detail=8) for i in range(count))
    c.send_requests(data, count)


def windows(c, count):
    base, root = c.setup.resource_id_base, c.setup.roots[0].root
    data = b"".join(c.request_bytes(CREATE_WINDOW, c.pack("IIhhHHHHII", base | (i + 1), root, i % 300, (i * 7) % 300,
                                                          400, 300, 0, 1, 0, 2) + c.pack("I", i & 0xFF)) +
                    c.request_bytes(MAP_WINDOW, c.pack("I", base | (i + 1))) for i in range(count))
    c.send_requests(data, 2 * count)


def disconnect_gap(server, build, count):
    """The longest round trip of a second client from the first one's close
    until a second has passed."""
    a = client(server)
    build(a, count)
    a.sync(timeout=600)
    with client(server) as b:
        b.sync()
        a.close()
        worst, start = 0.0, time.monotonic()
        while time.monotonic() - start < 1.0:
            t = time.monotonic()
            b.sync(timeout=600)
            worst = max(worst, time.monotonic() - t)
        return worst


def main():
    qzharness.SERVER = sys.argv[1]
    cases = [("xid_list_100_at_%d" % n, xid_list_seconds, (n,)) for n in XID_COUNTS]
    cases += [("disconnect_alarms_%d" % n, disconnect_gap, (alarms, n)) for n in ALARM_COUNTS]
    cases += [("disconnect_windows_%d" % n, disconnect_gap, (windows, n)) for n in WINDOW_COUNTS]
    for name, measure, args in cases:
        with qzharness.Server(name="bench-" + name) as server:
            server.start()
            value = measure(server, *args)
            server.stop()
        print("%s %.6f s" % (name, value))
        sys.stdout.flush()
    return 0


if __name__ == "__main__":
    sys.exit(main())
