"""SYNC as clients see it: raw-protocol clients of both byte orders run the
requests, alarms and awaits; the server-time counter wakes sleepers on time
and leaves the server idle in between."""

import struct
import time
import unittest

import rawx
from qzharness import Server, ServerWithKeeper, cpu_seconds

BAD_REQUEST, BAD_VALUE, BAD_MATCH, BAD_ACCESS, BAD_LENGTH = 1, 2, 8, 10, 16
ORDERS = ("l", "B")
INITIALIZE, LIST, CREATE, SET, CHANGE, QUERY, DESTROY, AWAIT = range(8)
CREATE_ALARM, CHANGE_ALARM, QUERY_ALARM, DESTROY_ALARM, SET_PRIORITY, GET_PRIORITY = range(8, 14)
POS_TRANSITION, NEG_TRANSITION, POS_COMPARISON, NEG_COMPARISON = range(4)


def connect(server, order="l"):
    c = rawx.Connection.unix(server.number, order)
    setup = c.handshake()
    if setup.status != 1:
        raise AssertionError("setup refused: %r" % setup.reason)
    c.base = setup.resource_id_base
    c.next_id = 1
    return c


def new_id(c):
    c.next_id += 1
    return c.base | c.next_id


def hilo(value):
    return (value >> 32) & 0xFFFFFFFF, value & 0xFFFFFFFF


def val(hi, lo):
    v = (hi << 32) | lo
    return v - (1 << 64) if v & (1 << 63) else v


class SyncClient:
    """One connection with the SYNC opcode and bases at hand."""

    def __init__(self, server, order="l"):
        self.c = connect(server, order)
        present, self.major, self.event, self.error = self.c.query_extension("SYNC")
        if not present:
            raise unittest.SkipTest("SYNC is not registered")

    def close(self):
        self.c.close()

    def send(self, minor, fmt="", *values, length=None):
        return self.c.request(self.major, self.c.pack(fmt, *values) if fmt else b"", detail=minor, length=length)

    def ask(self, minor, fmt="", *values, length=None):
        return self.c.reply(self.send(minor, fmt, *values, length=length))

    def await_then_focus(self, *words):
        """Await and GetInputFocus in one write; the focus request's
        sequence number."""
        data = self.c.request_bytes(self.major, self.c.pack("I" * len(words), *words), detail=AWAIT)
        data += self.c.request_bytes(rawx.OP["GetInputFocus"])
        return self.c.send_requests(data, 2)

    def create_counter(self, value=0):
        cid = new_id(self.c)
        self.send(CREATE, "III", cid, *hilo(value))
        return cid

    def set_counter(self, cid, value):
        self.send(SET, "III", cid, *hilo(value))

    def query_counter(self, cid):
        p = self.ask(QUERY, "I", cid)
        assert p.kind == "reply", p
        return val(*p.unpack("iI", 8))

    def create_alarm(self, counter, value, test, delta, value_type=0):
        aid = new_id(self.c)
        self.send(CREATE_ALARM, "II" + "I" * 7, aid, 0x1F, counter, value_type, *hilo(value), test, *hilo(delta))
        return aid

    def query_alarm(self, aid):
        p = self.ask(QUERY_ALARM, "I", aid)
        assert p.kind == "reply", p
        counter, vtype, vh, vl, test, dh, dl, events, state = p.unpack("IIiIIiIBB", 8)
        return dict(counter=counter, value_type=vtype, value=val(vh, vl), test=test,
                    delta=val(dh, dl), events=events, state=state)

    def events(self):
        """Events that arrived before a round trip completes."""
        got = [p for p in getattr(self.c, "pending", []) if p.kind == "event"]
        self.c.pending = []
        return got + [p for p in self.c.sync() if p.kind == "event"]

    def servertime(self):
        p = self.ask(LIST)
        return struct.unpack_from(self.c.order + "I", p.raw, 32)[0]


def alarm_event(p):
    alarm, ch, cl, ah, al, stamp, state = p.unpack("IiIiIIB", 4)
    return dict(alarm=alarm, counter=val(ch, cl), value=val(ah, al), state=state)


class Sync(ServerWithKeeper):

    server_name = "sync"
    keeper_attribute = "holder"
    server_end = "close"

    @classmethod
    def open_keeper(cls):
        return connect(cls.server)

    def client(self, order="l"):
        s = SyncClient(self.server, order)
        self.addCleanup(s.close)
        return s

    def test_registration_and_system_counters(self):
        names = self.holder.list_extensions()
        self.assertIn(b"SYNC", names)
        present, major, event, error = self.holder.query_extension("SYNC")
        self.assertEqual(major, 128 + names.index(b"SYNC"))
        self.assertTrue(event >= 64 and error >= 128)
        for order in ORDERS:
            with self.subTest(order=order):
                s = self.client(order)
                p = s.ask(INITIALIZE, "BB2x", 9, 9)
                self.assertEqual((p.kind, p.raw[8], p.raw[9], p.length), ("reply", 3, 0, 0))
                p = s.ask(LIST)
                self.assertEqual((p.length, p.unpack("I", 8)[0]), (6, 1))
                cid, rh, rl, n = p.unpack("IiIH", 32)
                self.assertEqual((val(rh, rl), n, p.raw[46:56]), (4, 10, b"SERVERTIME"))
                self.assertEqual(len(p.raw), 56)
                first = s.query_counter(cid)
                time.sleep(0.2)
                later = s.query_counter(cid)
                self.assertTrue(150 <= later - first <= 1000, (first, later))
                for minor, fmt, values in ((SET, "III", (cid, 0, 0)), (CHANGE, "III", (cid, 0, 1)),
                                           (DESTROY, "I", (cid,))):
                    p = s.ask(minor, fmt, *values)
                    self.assertEqual((p.kind, p.error_code, p.bad_value), ("error", BAD_ACCESS, cid))

    def test_request_errors(self):
        for order in ORDERS:
            with self.subTest(order=order):
                s = self.client(order)
                top = s.create_counter(0x7FFFFFFFFFFFFFFF)
                unknown = s.c.base | 0x3FFF
                cases = [
                    ("SetCounter of length 3", SET, "II", (top, 0), BAD_LENGTH, None),
                    ("ChangeCounter overflows", CHANGE, "III", (top, 0, 1), BAD_VALUE, 0),
                    ("Await of length 2", AWAIT, "I", (top,), BAD_LENGTH, None),
                    ("Await of length 1", AWAIT, "", (), BAD_VALUE, 0),
                    ("CreateAlarm with bit 0x40", CREATE_ALARM, "III", (new_id(s.c), 0x40, 0), BAD_VALUE, 0),
                    ("unknown counter", QUERY, "I", (unknown,), s.error, unknown),
                    ("unknown alarm", QUERY_ALARM, "I", (unknown,), s.error + 1, unknown),
                    ("negative delta on a positive test", CREATE_ALARM, "IIIII",
                     (new_id(s.c), 0x18, POS_COMPARISON, 0xFFFFFFFF, 0xFFFFFFFF), BAD_MATCH, None),
                    ("priority of no client", GET_PRIORITY, "I", (unknown,), BAD_MATCH, unknown),
                    ("minor 14", 14, "", (), BAD_REQUEST, None),
                ]
                for name, minor, fmt, values, code, bad in cases:
                    with self.subTest(name=name):
                        p = s.ask(minor, fmt, *values)
                        self.assertEqual((p.kind, p.error_code, p.major_opcode, p.minor_opcode),
                                         ("error", code, s.major, minor))
                        if bad is not None:
                            self.assertEqual(p.bad_value, bad)
                self.assertEqual(s.query_counter(top), 0x7FFFFFFFFFFFFFFF)

    def test_alarm_cases(self):
        big = 0x40000000 << 32
        cases = [
            ("comparison moves on", POS_COMPARISON, 0, 10, 5, [23], [(10, 0)], 25, 0),
            ("transition fires once", POS_TRANSITION, 8, 10, 5, [23, 30], [(10, 0)], 15, 0),
            ("delta 0 comparison", POS_COMPARISON, 0, 10, 0, [23], [(10, 1)], 10, 1),
            ("far jump", POS_COMPARISON, -1, 0, 1, [big], [(0, 0)], big + 1, 0),
        ]
        for order in ORDERS:
            s = self.client(order)
            for name, test, start, value, delta, moves, notes, final, state in cases:
                with self.subTest(order=order, name=name):
                    cid = s.create_counter(start)
                    aid = s.create_alarm(cid, value, test, delta)
                    for m in moves:
                        s.set_counter(cid, m)
                    got = [alarm_event(p) for p in s.events()]
                    self.assertEqual([(e["value"], e["state"]) for e in got], notes)
                    self.assertTrue(all(e["alarm"] == aid for e in got))
                    q = s.query_alarm(aid)
                    self.assertEqual((q["value"], q["state"], q["counter"]), (final, state, cid))

            with self.subTest(order=order, name="empty mask, then ChangeAlarm"):
                aid = new_id(s.c)
                s.send(CREATE_ALARM, "II", aid, 0)
                self.assertEqual(s.events(), [])
                self.assertEqual(s.query_alarm(aid)["state"], 1)
                s.send(CHANGE_ALARM, "II", aid, 0)
                got = [alarm_event(p) for p in s.events()]
                self.assertEqual([(e["counter"], e["value"], e["state"]) for e in got], [(0, 0, 1)])

            with self.subTest(order=order, name="relative value is shown absolute"):
                cid = s.create_counter(100)
                aid = s.create_alarm(cid, 7, POS_COMPARISON, 1, value_type=1)
                q = s.query_alarm(aid)
                self.assertEqual((q["value_type"], q["value"]), (0, 107))

    def test_other_selection_and_owner_disconnect(self):
        owner, other = self.client(), self.client("B")
        cid = owner.create_counter(0)
        aid = owner.create_alarm(cid, 10, POS_COMPARISON, 10)
        owner.c.sync()
        other.send(CHANGE_ALARM, "III", aid, 0x20, 1)
        other.events()
        owner.send(CHANGE_ALARM, "III", aid, 0x20, 0)
        owner.set_counter(cid, 10)
        self.assertEqual(owner.events(), [])
        got = [alarm_event(p) for p in other.events()]
        self.assertEqual([(e["alarm"], e["value"], e["counter"]) for e in got], [(aid, 10, 10)])
        owner.close()
        time.sleep(0.2)
        self.assertEqual(other.events(), [], "the owner's disconnect tells nobody")

    def test_await_wakes_before_the_next_reply(self):
        for order in ORDERS:
            with self.subTest(order=order):
                a, b = self.client(order), self.client()
                c = b.create_counter(0)
                d = b.create_counter(0)
                b.c.sync()
                seq = a.await_then_focus(c, 0, 0, 5, POS_COMPARISON, 0, 0,
                                         d, 0, 0, 1, POS_COMPARISON, 0xFFFFFFFF, 0xFFFFFFFF)
                time.sleep(0.1)
                b.set_counter(c, 5)
                b.c.sync()
                p = a.c.reply(seq)
                self.assertEqual(p.kind, "reply")
                got = [e for e in a.c.pending if e.kind == "event"]
                a.c.pending = []
                self.assertEqual([e.code for e in got], [a.event, a.event])
                fields = [e.unpack("IiIiIIHB", 4) for e in got]
                self.assertEqual([(f[0], val(f[1], f[2]), val(f[3], f[4]), f[6], f[7]) for f in fields],
                                 [(c, 5, 5, 1, 0), (d, 1, 0, 0, 0)])

    def test_await_woken_by_counter_destroyed(self):
        for order in ORDERS:
            with self.subTest(order=order):
                a, b = self.client(order), self.client()
                d = b.create_counter(0)
                b.c.sync()
                seq = a.await_then_focus(d, 0, 0, 100, POS_COMPARISON, 0, 0)
                time.sleep(0.1)
                b.send(DESTROY, "I", d)
                b.c.sync()
                self.assertEqual(a.c.reply(seq).kind, "reply")
                got = [e for e in a.c.pending if e.kind == "event"]
                a.c.pending = []
                self.assertEqual([(e.unpack("I", 4)[0], e.unpack("H", 28)[0], e.raw[30]) for e in got],
                                 [(d, 0, 1)])

    def test_second_await_is_answered(self):
        # A client whose first Await was satisfied (at once, or by another
        # client) sends a second Await and a GetInputFocus; when the other
        # client moves the counter, the sleeper wakes and the request it had
        # buffered behind the Await is answered. The scenario is repeated
        # because the fault depends on which client the server reads first.
        def cond(counter, value):
            return (counter, 0, 0, value, POS_COMPARISON, 0, 0)

        for how in ("satisfied at once", "satisfied by the other client"):
            with self.subTest(how=how):
                answered = 0
                for _ in range(50):
                    a, b = SyncClient(self.server), SyncClient(self.server)
                    try:
                        c = b.create_counter(0)
                        b.c.sync()
                        try:
                            if how == "satisfied at once":
                                a.send(AWAIT, "I" * 7, *cond(c, 0))
                            else:
                                first = a.await_then_focus(*cond(c, 1))
                                b.set_counter(c, 1)
                                b.c.sync()
                                a.c.reply(first, timeout=1.0)
                            seq = a.await_then_focus(*cond(c, 2))
                            b.set_counter(c, 2)
                            b.c.sync()
                            p = a.c.reply(seq, timeout=1.0)
                        except rawx.ProtocolError:
                            continue   # no answer within the timeout
                        self.assertEqual(p.kind, "reply")
                        notes = [e.unpack("I", 4)[0] for e in a.c.pending if e.kind == "event"]
                        self.assertEqual(notes, [c, c])
                        answered += 1
                    finally:
                        a.close()
                        b.close()
                self.assertEqual(answered, 50)

    def test_change_under_many_alarms_answers_others(self):
        # One ChangeCounter under 16,000 alarms of one client, alarm i waiting
        # for i mod 100: another client's round trip right after it is
        # answered (a liveness bound, not a speed target), and every alarm
        # reports once, newest first.
        a, b = self.client(), self.client("B")
        cid = a.create_counter(0)
        ids = [new_id(a.c) for _ in range(16000)]
        a.c.send_requests(b"".join(
            a.c.request_bytes(a.major, a.c.pack("II7I", aid, 0x1F, cid, 0, 0, i % 100, POS_COMPARISON, 0, 1),
                              detail=CREATE_ALARM)
            for i, aid in enumerate(ids)), len(ids))
        at_once = [p for p in a.c.sync(timeout=60) if p.kind == "event"]
        self.assertEqual(len(at_once), 160, "the alarms waiting for 0 fire when made")
        start = time.monotonic()
        a.send(CHANGE, "III", cid, 0, 100)
        time.sleep(0.05)
        b.c.sync(timeout=10)
        self.assertLess(time.monotonic() - start, 10)
        notes = [alarm_event(p) for p in a.c.sync(timeout=60) if p.kind == "event"]
        self.assertEqual([n["alarm"] for n in notes], ids[::-1])
        self.assertEqual({(n["counter"], n["state"]) for n in notes}, {(100, 0)})
        self.assertEqual([n["value"] for n in notes[:3]], [99, 98, 97])

    def test_disconnect_with_many_alarms_answers_others(self):
        # A client with 128,000 alarms on another client's counter goes away:
        # each alarm leaves the counter's list without a search of it, and
        # the other client's round trip after it is answered (liveness bound).
        a, b = self.client(), self.client()
        cid = b.create_counter(0)
        b.c.sync()
        n = 128000
        a.c.send_requests(b"".join(
            a.c.request_bytes(a.major, a.c.pack("II7I", new_id(a.c), 0x1F, cid, 0, 0, 1000, POS_COMPARISON, 0, 1),
                              detail=CREATE_ALARM)
            for _ in range(n)), n)
        self.assertEqual([p for p in a.c.sync(timeout=60) if p.kind != "event"], [])
        start = time.monotonic()
        a.close()
        time.sleep(0.1)
        b.c.sync(timeout=10)
        self.assertLess(time.monotonic() - start, 10)
        b.set_counter(cid, 2000)
        self.assertEqual(b.events(), [], "no alarm is left on the counter")

    def test_priorities(self):
        a, b = self.client(), self.client("B")
        p = a.ask(GET_PRIORITY, "I", 0)
        self.assertEqual(p.unpack("i", 8)[0], 0)
        cid = b.create_counter(0)
        b.c.sync()
        a.send(SET_PRIORITY, "Ii", cid, -3)
        a.c.sync()
        self.assertEqual(b.ask(GET_PRIORITY, "I", 0).unpack("i", 8)[0], -3)
        a.send(SET_PRIORITY, "Ii", 0, 12)
        self.assertEqual(a.ask(GET_PRIORITY, "I", 0).unpack("i", 8)[0], 12)
        self.assertEqual(a.ask(GET_PRIORITY, "I", cid).unpack("i", 8)[0], -3)

    def test_server_time_wakes_on_time_and_stays_idle(self):
        s = self.client()
        servertime = s.servertime()
        pid = self.server.pid
        cpu0, wall0 = cpu_seconds(pid), time.monotonic()

        s.send(AWAIT, "I" * 7, servertime, 1, 0, 500, POS_COMPARISON, 0, 0)
        start = time.monotonic()
        seq = s.c.get_input_focus()
        s.c.reply(seq, timeout=5)
        waited = time.monotonic() - start
        self.assertTrue(0.45 <= waited <= 0.65, waited)
        s.c.pending = []

        aid = s.create_alarm(servertime, 1000, POS_COMPARISON, 1000, value_type=1)
        got = []
        deadline = time.monotonic() + 5.2
        while time.monotonic() < deadline:
            try:
                p = s.c.read_packet(timeout=max(0.01, deadline - time.monotonic()))
            except rawx.ProtocolError:
                break
            if p.kind == "event":
                got.append(p)
        self.assertTrue(4 <= len(got) <= 6, len(got))
        elapsed = time.monotonic() - wall0
        self.assertLess(cpu_seconds(pid) - cpu0, 0.05 * elapsed)

        s.send(DESTROY_ALARM, "I", aid)
        s.c.sync()
        cpu1, wall1 = cpu_seconds(pid), time.monotonic()
        time.sleep(1.0)
        self.assertLess(cpu_seconds(pid) - cpu1, 0.05 * (time.monotonic() - wall1))


class SyncReset(unittest.TestCase):

    def test_reset_lists_one_counter_again(self):
        with Server(name="sync_reset").start() as server:
            for _ in range(2):
                s = SyncClient(server)
                cid = s.create_counter(0)
                s.create_alarm(cid, 5, POS_COMPARISON, 1)
                s.send(AWAIT, "I" * 7, s.servertime(), 1, 0, 60000, POS_COMPARISON, 0, 0)
                s.close()
                time.sleep(0.3)
            s = SyncClient(server)
            try:
                p = s.ask(LIST)
                self.assertEqual(p.unpack("I", 8)[0], 1)
            finally:
                s.close()
            self.assertTrue(server.alive(), server.describe())


if __name__ == "__main__":
    unittest.main()
