// Byte-swapped replies, reply data and events, judged against bytes built
// here from the X11 wire layouts: each reply or event is written once as a
// layout and built in both byte orders; the swapper gets the server's order
// and must produce the other, with zeros where an event has no field.
// gtest comes first: the X headers define None, which gtest uses as a name.
#include <gtest/gtest.h>

#include "dix/swap_replies.h"

#include <cstring>
#include <functional>
#include <vector>

#include "core_services.h"
#include "operating_system.h"
#include "os/access_control.h"
#include "os_test_conn.h"

namespace {

using ostest::Bytes;
using ostest::TestClient;

// Source builds the server's bytes least significant first, which matches the structures the
// swappers read only on a little-endian host.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__);

// The client slot that the test connections in this file use.
constexpr int kIndex = 6;

// Bytes of a reply or event in one byte order. Unused bytes are filled
// with a marker in what the server hands the swapper, and must come out as
// zeros where the swapper writes the whole packet.
struct Wire {
    // TRUE writes 16- and 32-bit values most significant byte first, the order of the swapped
    // client.
    bool msb;
    bool source;  // the server's side: unused bytes hold the marker
    Bytes out;

    Wire(bool msb_first, bool is_source) : msb(msb_first), source(is_source) {}
    // Keeps the low eight bits of v; the wider writers below rely on that cut. Each writer returns
    // the object, so that a layout reads as one chain in wire order.
    Wire& u8(unsigned v) {
        out.push_back(static_cast<unsigned char>(v));
        return *this;
    }
    // 0x1234 becomes 12 34 for the client and 34 12 for the server.
    Wire& u16(unsigned v) { return msb ? u8(v >> 8).u8(v) : u8(v).u8(v >> 8); }
    // Both the halves and the bytes within them follow the order: 0x01020304 becomes 01 02 03 04
    // for the client and 04 03 02 01 for the server.
    Wire& u32(CARD32 v) { return msb ? u16(v >> 16).u16(v & 0xFFFF) : u16(v & 0xFFFF).u16(v >> 16); }
    // Adds bytes that are the same in both orders. A layout uses it for what a swapper must pass
    // on unchanged, such as names and pixels.
    Wire& raw(const Bytes& bytes) {
        out.insert(out.end(), bytes.begin(), bytes.end());
        return *this;
    }
    Wire& raw(size_t n, unsigned char v) {
        out.insert(out.end(), n, v);
        return *this;
    }
    // The two sides differ here on purpose: 0xEE goes in and 0 must come out, so a swapper that
    // copies the unused bytes along fails the comparison.
    Wire& unused(size_t n) { return raw(n, source ? 0xEE : 0); }
};

using Layout = std::function<void(Wire&)>;

// The server's bytes (least significant first) and the client's.
Bytes Source(const Layout& layout) {
    // Little-endian with markers: the input of a swapper.
    Wire w(false, true);
    layout(w);
    return w.out;
}
// Runs the same layout as Source, but in the client's order and with zeros for unused bytes. Input
// and expectation thus can't drift apart in their fields, only in order and filler.
Bytes Swapped(const Layout& layout) {
    Wire w(true, false);
    layout(w);
    return w.out;
}

// Zero-fills to a multiple of four, as a client receives the data: 6 bytes become 8, while 8 bytes
// stay 8.
Bytes Padded(Bytes bytes) {
    while (bytes.size() % 4) bytes.push_back(0);
    return bytes;
}

// ---- Events ----------------------------------------------------------------------------------

// Time, root, event and child, four coordinates and the state.
void Pointer(Wire& w) {
    // These fields take 26 bytes: four of 4 and five of 2. With the 4 bytes that each caller
    // writes before and the 2 after, the event has its full 32. 0xFFFE is the coordinate -2, so a
    // negative value is swapped too.
    w.u32(0x01020304).u32(0x100).u32(0x200001).u32(0x200002);
    w.u16(0x0A0B).u16(0xFFFE).u16(0x0304).u16(0x0506).u16(0x0105);
}

// Runs each layout through the table entry for its code and compares all 32 bytes, the zeroed ones
// included.
TEST(EventSwap, EveryCoreEventArrivesInTheClientsOrder) {
    struct Case {
        const char* name;
        Layout layout;
    };
    // Most multi-byte fields hold values whose bytes differ, such as 0x1234, so a field left
    // unswapped or swapped at the wrong width shows up. The fillers bring each layout to exactly
    // 32 bytes.
    const Case cases[] = {
        {"error", [](Wire& w) { w.u8(0).u8(3).u16(0x1234).u32(0x200001).u16(0x0102).u8(12).unused(21); }},
        {"KeyPress",
         [](Wire& w) {
             w.u8(2).u8(38).u16(0x1234);
             Pointer(w);
             w.u8(1).unused(1);
         }},
        {"KeyRelease sent by a client",
         [](Wire& w) {
             // The high bit marks an event sent by a client. It must survive in the output though
             // the table is indexed without it.
             w.u8(3 | 0x80).u8(38).u16(0x1234);
             Pointer(w);
             w.u8(0).unused(1);
         }},
        {"ButtonPress",
         [](Wire& w) {
             w.u8(4).u8(1).u16(0x1234);
             Pointer(w);
             w.u8(1).unused(1);
         }},
        {"ButtonRelease",
         [](Wire& w) {
             w.u8(5).u8(3).u16(0x1234);
             Pointer(w);
             w.u8(1).unused(1);
         }},
        {"MotionNotify",
         [](Wire& w) {
             w.u8(6).u8(0).u16(0x1234);
             Pointer(w);
             w.u8(1).unused(1);
         }},
        {"EnterNotify",
         [](Wire& w) {
             // Enter and leave events use both closing bytes, so unlike the key and button events
             // they have no filler.
             w.u8(7).u8(2).u16(0x1234);
             Pointer(w);
             w.u8(1).u8(3);
         }},
        {"LeaveNotify",
         [](Wire& w) {
             w.u8(8).u8(4).u16(0x1234);
             Pointer(w);
             w.u8(2).u8(2);
         }},
        {"FocusIn", [](Wire& w) { w.u8(9).u8(3).u16(0x1234).u32(0x200001).u8(1).unused(23); }},
        {"FocusOut", [](Wire& w) { w.u8(10).u8(5).u16(0x1234).u32(0x200001).u8(0).unused(23); }},
        {"Expose",
         [](Wire& w) {
             w.u8(12).unused(1).u16(0x1234).u32(0x200001).u16(1).u16(2).u16(0x0300).u16(0x0400).u16(5).unused(14);
         }},
        {"GraphicsExposure",
         [](Wire& w) {
             // Six 16-bit fields follow the drawable, and the one-byte major opcode comes after
             // them: 20 + 1 + 11 unused bytes make 32.
             w.u8(13).unused(1).u16(0x1234).u32(0x200005).u16(1).u16(2).u16(3).u16(4).u16(0x0102).u16(7);
             w.u8(62).unused(11);
         }},
        {"NoExposure", [](Wire& w) { w.u8(14).unused(1).u16(0x1234).u32(0x200005).u16(0x0102).u8(62).unused(21); }},
        {"VisibilityNotify", [](Wire& w) { w.u8(15).unused(1).u16(0x1234).u32(0x200001).u8(2).unused(23); }},
        {"CreateNotify",
         [](Wire& w) {
             w.u8(16).unused(1).u16(0x1234).u32(0x100).u32(0x200001).u16(0xFFF0).u16(2).u16(300).u16(200);
             w.u16(0x0102).u8(1).unused(9);
         }},
        {"DestroyNotify", [](Wire& w) { w.u8(17).unused(1).u16(0x1234).u32(0x100).u32(0x200001).unused(20); }},
        {"UnmapNotify", [](Wire& w) { w.u8(18).unused(1).u16(0x1234).u32(0x100).u32(0x200001).u8(1).unused(19); }},
        {"MapNotify", [](Wire& w) { w.u8(19).unused(1).u16(0x1234).u32(0x100).u32(0x200001).u8(1).unused(19); }},
        {"MapRequest", [](Wire& w) { w.u8(20).unused(1).u16(0x1234).u32(0x100).u32(0x200001).unused(20); }},
        {"ReparentNotify",
         [](Wire& w) {
             w.u8(21).unused(1).u16(0x1234).u32(0x100).u32(0x200001).u32(0x200002).u16(0xFF01).u16(0x0102);
             w.u8(1).unused(11);
         }},
        {"ConfigureNotify",
         [](Wire& w) {
             w.u8(22).unused(1).u16(0x1234).u32(0x100).u32(0x200001).u32(0x200002).u16(1).u16(2).u16(3);
             w.u16(4).u16(0x0102).u8(1).unused(5);
         }},
        {"ConfigureRequest",
         [](Wire& w) {
             w.u8(23).u8(3).u16(0x1234).u32(0x100).u32(0x200001).u32(0x200002).u16(1).u16(2).u16(3).u16(4);
             w.u16(0x0102).u16(0x007F).unused(4);
         }},
        {"GravityNotify",
         [](Wire& w) { w.u8(24).unused(1).u16(0x1234).u32(0x100).u32(0x200001).u16(0xFFF0).u16(2).unused(16); }},
        {"ResizeRequest",
         [](Wire& w) { w.u8(25).unused(1).u16(0x1234).u32(0x200001).u16(0x0102).u16(0x0304).unused(20); }},
        {"CirculateNotify",
         [](Wire& w) { w.u8(26).u8(0).u16(0x1234).u32(0x100).u32(0x200001).u32(0x01020304).u8(1).unused(15); }},
        {"CirculateRequest",
         [](Wire& w) { w.u8(27).u8(0).u16(0x1234).u32(0x100).u32(0x200001).u32(0x05060708).u8(0).unused(15); }},
        {"PropertyNotify",
         [](Wire& w) { w.u8(28).unused(1).u16(0x1234).u32(0x200001).u32(39).u32(0x01020304).u8(1).unused(15); }},
        {"SelectionClear",
         [](Wire& w) { w.u8(29).unused(1).u16(0x1234).u32(0x01020304).u32(0x200001).u32(1).unused(16); }},
        {"SelectionRequest",
         [](Wire& w) {
             w.u8(30).unused(1).u16(0x1234).u32(0x01020304).u32(0x200001).u32(0x400001).u32(1).u32(31);
             w.u32(70).unused(4);
         }},
        {"SelectionNotify",
         [](Wire& w) {
             w.u8(31).unused(1).u16(0x1234).u32(0x0A0B0C0D).u32(0x400001).u32(1).u32(31).u32(70).unused(8);
         }},
        {"ColormapNotify",
         [](Wire& w) { w.u8(32).unused(1).u16(0x1234).u32(0x200001).u32(0x20).u8(1).u8(0).unused(18); }},
        {"ClientMessage format 8: data unchanged",
         [](Wire& w) {
             // Only the sequence number, window and type are swapped; the twenty data bytes have
             // no byte order.
             w.u8(33).u8(8).u16(0x1234).u32(0x200001).u32(300);
             w.raw(
                 {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l', 'm', 'n', 'o', 'p', 'q', 'r', 's', 't'});
         }},
        {"ClientMessage format 16: ten values",
         [](Wire& w) {
             w.u8(33).u8(16).u16(0x1234).u32(0x200001).u32(300);
             // The values run 0x0102, 0x0304 and so on to 0x1314, so the twenty data bytes are 1
             // to 20 and each wrong position is visible.
             for (unsigned i = 0; i < 10; i++) w.u16(0x0102 + i * 0x0202);
         }},
        {"ClientMessage format 32: five values",
         [](Wire& w) {
             w.u8(33).u8(32).u16(0x1234).u32(0x200001).u32(300);
             // The same bytes 1 to 20 as in the 16-bit case, now grouped by four from 0x01020304
             // to 0x11121314. A swapper using the wrong width would give a different order.
             for (unsigned i = 0; i < 5; i++) w.u32(0x01020304 + i * 0x04040404);
         }},
        {"ClientMessage of another format: no data",
         [](Wire& w) { w.u8(33).u8(7).u16(0x1234).u32(0x200001).u32(300).unused(20); }},
        {"MappingNotify", [](Wire& w) { w.u8(34).unused(1).u16(0x1234).u8(1).u8(8).u8(248).unused(25); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes source = Source(c.layout);
        // The copy below reads a whole event, so a layout with a miscounted filler has to stop
        // here.
        ASSERT_EQ(source.size(), sizeof(xEvent));
        xEvent from, to;
        std::memcpy(&from, source.data(), sizeof from);
        // A third filler, different from both 0xEE and 0: a byte that the swapper never writes
        // stays 0x55 and fails the comparison.
        std::memset(&to, 0x55, sizeof to);
        // The mask drops the bit of client-sent events, so 0x83 finds the entry of KeyRelease, 3.
        EventSwapVector[source[0] & 0x7F](&from, &to);
        const auto* out = reinterpret_cast<const unsigned char*>(&to);
        EXPECT_EQ(Bytes(out, out + sizeof to), Swapped(c.layout));
        // The source, which may be delivered to other clients, stays.
        EXPECT_EQ(std::memcmp(&from, source.data(), sizeof from), 0);
    }
}

// This event has no sequence number: after the code come 31 bytes of key bits, so there is nothing
// to swap, not even in bytes 2 and 3 where other events carry the number.
TEST(EventSwap, KeymapNotifyArrivesByteForByte) {
    Bytes keys(32);
    keys[0] = 11;
    // Multiples of 7 up to 217 fit in a byte and are all different, so any exchange of two bytes
    // would be noticed.
    for (size_t i = 1; i < keys.size(); i++) keys[i] = static_cast<unsigned char>(i * 7);
    xEvent from, to;
    std::memcpy(&from, keys.data(), sizeof from);
    EventSwapVector[11](&from, &to);
    EXPECT_EQ(std::memcmp(&to, keys.data(), sizeof to), 0);
}

// A missed slot would stop the server at the first such packet to a
// swapped client.
TEST(SwapTables, EveryReplyAndEventTheCoreSendsHasASwapper) {
    // The tables hold different function types, so the placeholder is first converted to each type
    // by name and then compared with the entries.
    const ReplySwapFunc noReply = NotImplemented;
    const EventSwapFunc noEvent = NotImplemented;
    // The core requests that answer with a reply, by major opcode.
    const int withReply[] = {3,  14, 15, 16, 17, 20, 21, 23, 26, 31, 38, 39,  40,  43,  44,  47,  48,  49,  50,  52,
                             73, 83, 84, 85, 86, 87, 91, 92, 97, 98, 99, 101, 103, 106, 108, 110, 116, 117, 118, 119};
    for (int opcode : withReply) {
        SCOPED_TRACE(opcode);
        EXPECT_NE(ReplySwapVector[opcode], noReply);
    }
    // Entry 0 is the error packet. Code 1 marks a reply, which goes through the other table, so
    // the loop starts at 2.
    EXPECT_NE(EventSwapVector[0], noEvent);
    for (int code = 2; code <= 34; code++) {
        SCOPED_TRACE(code);
        EXPECT_NE(EventSwapVector[code], noEvent);
    }
}

// ---- Replies and reply data ---------------------------------------------------------------------

class SwappedReplies : public testing::Test {
protected:
    // Reset on both sides of a test, so that no connection or output state passes from one test to
    // the next.
    void SetUp() override { ostest::ResetOsState(); }
    void TearDown() override { ostest::ResetOsState(); }

    // What the client receives when the procedure writes size bytes of data.
    static Bytes Written(ReplySwapFunc proc, Bytes& data, int size = -1) {
        // Opens a connection of its own for each call, marks the client as swapped, lets the
        // procedure write, and returns what arrives at the other end. The procedure gets the
        // caller's buffer itself and may swap it in place, so expected bytes must come from the
        // layout or from an earlier copy.
        TestClient tc(kIndex);
        // An empty result fails the caller's comparison, as every expectation here has bytes.
        if (!tc.ok()) return {};
        tc.client()->swapped = TRUE;
        // A negative size stands for the whole buffer; a smaller explicit one lets a test keep
        // bytes behind the end that the procedure is told about.
        proc(tc.client(), size >= 0 ? size : static_cast<int>(data.size()), data.data());
        // Small writes may still sit in the output buffer, and the client would receive nothing
        // without this.
        FlushAllOutput();
        return tc.Receive(100);
    }
};

// Sends each reply through the table entry of its request's opcode and compares the bytes that
// come out at the client, rather than the buffer the procedure worked on.
TEST_F(SwappedReplies, ReplyHeadsArriveInTheClientsOrder) {
    struct Case {
        const char* name;
        int opcode;
        Layout layout;
    };
    // Reply heads with what the handler writes in the same buffer; list
    // parts written separately are the writers' business (below).
    auto head = [](Wire& w, unsigned data, CARD32 length) { w.u8(1).u8(data).u16(0x1234).u32(length); };
    // Unused bytes are written here as raw nines and not with unused(): replies pass on their
    // filler as it is, whereas the event swappers write zeros. The head takes 8 bytes, so 24 more
    // complete the fixed part of 32.
    const Case cases[] = {
        {"GetWindowAttributes", 3,
         [&](Wire& w) {
             // The length counts 4-byte units beyond the first 32 bytes. This reply has 44 bytes,
             // hence (44 - 32) / 4 = 3, and the fields past byte 32 have to be swapped as well.
             head(w, 1, 3);
             w.u32(0x21).u16(1).u8(1).u8(1).u32(0xFFFFFF01).u32(0x01020304).u8(0).u8(1).u8(2).u8(0);
             w.u32(0x20).u32(0x00FFFFFF).u32(0x00020001).u16(0x0102).raw(2, 9);
         }},
        {"GetGeometry", 14,
         [&](Wire& w) {
             head(w, 8, 0);
             w.u32(0x100).u16(0xFFFE).u16(2).u16(300).u16(0x0102).u16(1).raw(10, 9);
         }},
        {"QueryTree", 15,
         [&](Wire& w) {
             // The head announces two more words, the ids of the two children, but they are not in
             // this buffer. The swapper may therefore not take the length field as the number of
             // bytes it was given.
             head(w, 0, 2);
             w.u32(0x100).u32(0x200002).u16(2).raw(14, 9);
         }},
        {"InternAtom", 16,
         [&](Wire& w) {
             head(w, 0, 0);
             w.u32(0x01020304).raw(20, 9);
         }},
        {"GetAtomName with its name", 17,
         [&](Wire& w) {
             // The four name bytes follow in the same buffer, giving 36 bytes and a length of 1.
             // The name must come through in its own order.
             head(w, 0, 1);
             w.u16(4).raw(22, 9).raw({'A', 'T', 'O', 'M'});
         }},
        {"GetProperty", 20,
         [&](Wire& w) {
             head(w, 32, 2);
             w.u32(6).u32(0x0102).u32(2).raw(12, 9);
         }},
        {"ListProperties", 21,
         [&](Wire& w) {
             head(w, 0, 3);
             w.u16(3).raw(22, 9);
         }},
        {"GetSelectionOwner", 23,
         [&](Wire& w) {
             head(w, 0, 0);
             w.u32(0x200001).raw(20, 9);
         }},
        {"GrabPointer", 26,
         [&](Wire& w) {
             head(w, 1, 0);
             w.raw(24, 9);
         }},
        {"GrabKeyboard", 31,
         [&](Wire& w) {
             head(w, 3, 0);
             w.raw(24, 9);
         }},
        {"QueryPointer", 38,
         [&](Wire& w) {
             head(w, 1, 0);
             w.u32(0x100).u32(0x200001).u16(1).u16(0xFF01).u16(3).u16(4).u16(0x0105).raw(6, 9);
         }},
        {"GetMotionEvents", 39,
         [&](Wire& w) {
             head(w, 0, 4);
             w.u32(2).raw(20, 9);
         }},
        {"TranslateCoords", 40,
         [&](Wire& w) {
             head(w, 1, 0);
             w.u32(0x200001).u16(0xFFF0).u16(0x0102).raw(16, 9);
         }},
        {"GetInputFocus", 43,
         [&](Wire& w) {
             head(w, 2, 0);
             w.u32(0x200001).raw(20, 9);
         }},
        {"QueryKeymap: key bits stay", 44,
         [&](Wire& w) {
             // The 32 key-bit bytes begin right after the head, so the reply has 40 bytes and a
             // length of 2. Only the sequence number and the length change.
             head(w, 0, 2);
             for (unsigned i = 0; i < 32; i++) w.u8(i);
         }},
        {"QueryTextExtents", 48,
         [&](Wire& w) {
             head(w, 0, 0);
             w.u16(11).u16(3).u16(0xFF01).u16(4).u32(0x01020304).u32(0xFFFFFFFE).u32(70).raw(4, 9);
         }},
        {"ListFonts", 49,
         [&](Wire& w) {
             head(w, 0, 3);
             w.u16(2).raw(22, 9);
         }},
        {"GetFontPath", 52,
         [&](Wire& w) {
             head(w, 0, 5);
             w.u16(1).raw(22, 9);
         }},
        {"GetImage: pixels stay", 73,
         [&](Wire& w) {
             // The visual id is swapped while the pixel bytes behind the fixed part are left
             // alone.
             head(w, 8, 1);
             w.u32(0x21).raw(20, 9).raw({1, 2, 3, 4});
         }},
        {"ListInstalledColormaps", 83,
         [&](Wire& w) {
             head(w, 0, 1);
             w.u16(1).raw(22, 9);
         }},
        {"AllocColor", 84,
         [&](Wire& w) {
             head(w, 0, 0);
             w.u16(0xFF01).u16(0x0102).u16(3).raw(2, 9).u32(0x01020304).raw(12, 9);
         }},
        {"AllocNamedColor", 85,
         [&](Wire& w) {
             head(w, 0, 0);
             w.u32(0x01020304).u16(1).u16(2).u16(3).u16(0x0405).u16(0x0607).u16(0x0809).raw(8, 9);
         }},
        {"AllocColorCells", 86,
         [&](Wire& w) {
             head(w, 0, 3);
             w.u16(2).u16(1).raw(20, 9);
         }},
        {"AllocColorPlanes", 87,
         [&](Wire& w) {
             head(w, 0, 1);
             w.u16(1).raw(2, 9).u32(0x0100).u32(0x0200).u32(0x01020304).raw(8, 9);
         }},
        {"QueryColors", 91,
         [&](Wire& w) {
             head(w, 0, 4);
             w.u16(2).raw(22, 9);
         }},
        {"LookupColor", 92,
         [&](Wire& w) {
             head(w, 0, 0);
             w.u16(1).u16(2).u16(3).u16(0x0405).u16(0x0607).u16(0x0809).raw(12, 9);
         }},
        {"QueryBestSize", 97,
         [&](Wire& w) {
             head(w, 0, 0);
             w.u16(16).u16(0x0102).raw(20, 9);
         }},
        {"QueryExtension", 98,
         [&](Wire& w) {
             head(w, 0, 0);
             w.u8(1).u8(128).u8(64).u8(128).raw(20, 9);
         }},
        {"GetKeyboardMapping", 101,
         [&](Wire& w) {
             head(w, 2, 8);
             w.raw(24, 9);
         }},
        {"GetKeyboardControl: auto-repeat bits stay", 103,
         [&](Wire& w) {
             // The 32 auto-repeat bytes start at byte 20, within the fixed part, and end at byte
             // 52: (52 - 32) / 4 = 5.
             head(w, 1, 5);
             w.u32(0x01020304).u8(50).u8(50).u16(400).u16(0x0102).raw(2, 9);
             for (unsigned i = 0; i < 32; i++) w.u8(i);
         }},
        {"GetPointerControl", 106,
         [&](Wire& w) {
             head(w, 0, 0);
             w.u16(2).u16(0x0102).u16(4).raw(18, 9);
         }},
        {"GetScreenSaver", 108,
         [&](Wire& w) {
             head(w, 0, 0);
             w.u16(600).u16(0x0102).u8(1).u8(1).raw(18, 9);
         }},
        {"SetPointerMapping", 116,
         [&](Wire& w) {
             head(w, 0, 0);
             w.raw(24, 9);
         }},
        {"GetPointerMapping", 117,
         [&](Wire& w) {
             head(w, 3, 1);
             w.raw(24, 9);
         }},
        {"SetModifierMapping", 118,
         [&](Wire& w) {
             head(w, 0, 0);
             w.raw(24, 9);
         }},
        {"GetModifierMapping", 119,
         [&](Wire& w) {
             head(w, 2, 4);
             w.raw(24, 9);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes reply = Source(c.layout);
        // No reply is shorter than 32 bytes, so a smaller one means a miscounted layout.
        ASSERT_GE(reply.size(), 32u);
        EXPECT_EQ(Written(ReplySwapVector[c.opcode], reply), Padded(Swapped(c.layout)));
    }
}

// Font info of a QueryFont or ListFontsWithInfo reply: bounds, ranges,
// default character, property count, direction and byte-1 range, ascent,
// descent and the word at byte 56.
void FontInfo(Wire& w, unsigned props, CARD32 word56) {
    // One character's metrics: six 16-bit values, 12 bytes. Values with the top bit set, such as
    // 0x8001, cover negative metrics.
    auto charInfo = [&w](unsigned base) {
        w.u16(base).u16(0xFFFF - base).u16(base + 0x0100).u16(base + 2).u16(base + 3).u16(0x8001);
    };
    charInfo(1);
    w.raw(4, 9);
    charInfo(0x0A00);
    w.raw(4, 9);
    // With the two bounds of 12 + 4 bytes each, this line brings the font info to 52 bytes. Behind
    // an 8-byte head the last word thus lies at 8 + 48 = 56, and the reply is 60 bytes long before
    // any property.
    w.u16(32).u16(0x0120).u16(0x0102).u16(props).u8(0).u8(1).u8(2).u8(1).u16(11).u16(0xFFFD).u32(word56);
}

// Covers the three shapes a font reply takes: properties with character metrics, properties with a
// name, and a bare head. Counts inside the reply tell the swapper where each part ends, so they
// are needed in the server's order.
TEST_F(SwappedReplies, FontRepliesAreSwappedWhole) {
    // QueryFont with 2 properties and 3 character infos.
    const Layout queryFont = [](Wire& w) {
        // In words past the first 32 bytes: 7 for the rest of the fixed 60, 4 for two properties
        // of 8 bytes, 9 for three character infos of 12. That gives 20 words, or 112 bytes in all.
        w.u8(1).u8(0).u16(0x1234).u32(7 + 4 + 9);
        FontInfo(w, 2, 3);
        // Two properties, each a pair of 32-bit words.
        w.u32(0x01020304).u32(0x0A0B0C0D).u32(39).u32(0xFFFFFF01);
        for (unsigned i = 0; i < 3; i++) w.u16(i).u16(0x0102 + i).u16(7).u16(0xFFF0).u16(2).u16(0x0300);
    };
    Bytes reply = Source(queryFont);
    EXPECT_EQ(Written(ReplySwapVector[47], reply), Swapped(queryFont));

    // One reply of ListFontsWithInfo: 2 properties and the name, whose bytes
    // stay; the word at 56 is the replies hint.
    const Layout withInfo = [](Wire& w) {
        // The name "fixed" has five letters, given in the second byte, and is padded to 8 bytes;
        // these are the last 2 words. The whole reply is 60 + 16 + 8 = 84 bytes.
        w.u8(1).u8(5).u16(0x1234).u32(7 + 4 + 2);
        FontInfo(w, 2, 0x0102);
        w.u32(0x01020304).u32(0x0A0B0C0D).u32(39).u32(0xFFFFFF01);
        w.raw({'f', 'i', 'x', 'e', 'd', 0, 0, 0});
    };
    Bytes info = Source(withInfo);
    EXPECT_EQ(Written(ReplySwapVector[50], info), Swapped(withInfo));

    // The last reply of the series: a head only.
    const Layout last = [](Wire& w) {
        // A name length of zero ends the series. The 7 words are the fixed part alone, and with a
        // property count of 0 nothing may be swapped behind it.
        w.u8(1).u8(0).u16(0x1234).u32(7);
        FontInfo(w, 0, 0);
    };
    Bytes end = Source(last);
    EXPECT_EQ(Written(ReplySwapVector[50], end), Swapped(last));
}

TEST_F(SwappedReplies, FontCountsBeyondTheReplyAreNotFollowed) {
    // A reply that claims more properties than its bytes hold: only the
    // properties present are swapped, nothing past the reply is touched.
    const Layout claims = [](Wire& w) {
        w.u8(1).u8(0).u16(0x1234).u32(7 + 2);
        // The count says 256 properties and the last word 64 character infos, while the reply
        // holds a single property in its 68 bytes.
        FontInfo(w, 0x0100, 0x40);
        w.u32(0x01020304).u32(0x0A0B0C0D);
    };
    Bytes reply = Source(claims);
    reply.insert(reply.end(), 16, 0xAB);  // beyond the byte count given
    // Copied before the call, because the procedure works on this very buffer and may change it.
    const Bytes guard(reply.end() - 16, reply.end());
    // The size passed leaves out the 16 guard bytes: 84 - 16 = 68.
    const Bytes out = Written(ReplySwapVector[47], reply, static_cast<int>(reply.size() - 16));
    EXPECT_EQ(out, Swapped(claims));
    EXPECT_EQ(Bytes(reply.end() - 16, reply.end()), guard);
}

// Covers the writers that send list data apart from the reply head. Some may swap the caller's
// buffer in place; the copying ones must not, since their data is still the server's own
// afterwards.
TEST_F(SwappedReplies, WritersSwapTheListData) {
    struct Case {
        const char* name;
        ReplySwapFunc writer;
        Layout layout;
        bool keepsData;  // copy-swapping: the server's data stays as it was
        size_t written;  // bytes that reach the client before padding
    };
    const Case cases[] = {
        {"Swap32Write: window ids", Swap32Write, [](Wire& w) { w.u32(0x200001).u32(0x01020304).u32(0x100); }, false,
         12},
        {"CopySwap32Write: a format-32 property", CopySwap32Write, [](Wire& w) { w.u32(0x01020304).u32(0xFFFFFFFE); },
         true, 8},
        {"CopySwap16Write: a format-16 property of 3 values", CopySwap16Write,
         [](Wire& w) { w.u16(0x0102).u16(0x0304).u16(0xFFFE); }, true, 6},
        {"SwapTimeCoordWrite: motion history", SwapTimeCoordWrite,
         [](Wire& w) { w.u32(0x01020304).u16(0xFF01).u16(0x0102).u32(5).u16(6).u16(7); }, false, 16},
        {"SQColorsExtend: colours, unused bytes stay", SQColorsExtend,
         [](Wire& w) {
             // Each colour takes 8 bytes, three 16-bit values and two bytes that pass through, so
             // swapping the entry as four 16-bit values would exchange 7 and 8.
             w.u16(0xFF01).u16(0x0102).u16(0x0304).raw({7, 8}).u16(1).u16(2).u16(3).raw({9, 10});
         },
         false, 16},
        {"SLHostsExtend: hosts of 4 and 5 address bytes, in steps of 8 and 12", SLHostsExtend,
         [](Wire& w) {
             // An entry is 4 bytes of family, filler and address length, followed by the address
             // padded to four. The step to the next one comes from that length in the server's
             // order; read after swapping, 4 would be 1024.
             w.u8(0).raw(1, 0).u16(4).raw({10, 1, 2, 3});
             // Five address bytes are padded to 8, which makes this entry 12 bytes and the list 8
             // + 12 = 20.
             w.u8(254).raw(1, 0).u16(5).raw({'a', '@', 'b', 'c', 'd', 0, 0, 0});
         },
         false, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes data = Source(c.layout);
        // Kept apart because the writer gets data itself and may alter it.
        const Bytes before = data;
        const Bytes out = Written(c.writer, data);
        const Bytes expected = Swapped(c.layout);
        // Checks the layout against the stated byte count before its padded form is used as the
        // expectation.
        ASSERT_EQ(expected.size(), c.written);
        EXPECT_EQ(out, Padded(expected));
        if (c.keepsData) {
            EXPECT_EQ(data, before);
        }
    }
}

TEST_F(SwappedReplies, CopySwapWritersLeaveOutAPartValue) {
    Bytes data = {1, 2, 3, 4, 5, 6};
    // Six bytes hold one whole 32-bit value; the remaining two are neither sent nor padded into a
    // second word.
    EXPECT_EQ(Written(CopySwap32Write, data), (Bytes{4, 3, 2, 1}));
    Bytes odd = {1, 2, 3};
    // One whole 16-bit value is sent as 2, 1. The two zeros are padding, and the third data byte
    // does not appear.
    EXPECT_EQ(Written(CopySwap16Write, odd), (Bytes{2, 1, 0, 0}));
}

TEST_F(SwappedReplies, LargeCopySwapWriteIsSwappedThroughout) {
    // A property of many words (within what the socket takes at once):
    // every word arrives swapped and the stored words are untouched.
    const size_t words = 24 * 1024;
    Bytes data(words * 4);
    for (size_t i = 0; i < words; i++) {
        // Multiplying by an odd constant and keeping the low 32 bits gives each index a different
        // word, so a block that is repeated, dropped or moved can't match by chance.
        const CARD32 v = static_cast<CARD32>(i * 2654435761u);
        std::memcpy(&data[i * 4], &v, 4);
    }
    const Bytes before = data;
    // Does not use Written, because a single receive need not bring all 98304 bytes.
    TestClient tc(kIndex);
    ASSERT_TRUE(tc.ok());
    tc.client()->swapped = TRUE;
    Bytes out;
    // Read while writing: the output buffer flushes as it fills.
    CopySwap32Write(tc.client(), static_cast<int>(data.size()), data.data());
    FlushAllOutput();
    // The number of tries is limited, so lost output ends in the size check below instead of an
    // endless wait.
    for (int tries = 0; tries < 200 && out.size() < data.size(); tries++) {
        const Bytes chunk = tc.Receive(50);
        out.insert(out.end(), chunk.begin(), chunk.end());
        // Reading makes room in the socket, so output that was held back can go out now.
        FlushAllOutput();
    }
    // Fatal, because the loop below indexes out by the size of data.
    ASSERT_EQ(out.size(), data.size());
    for (size_t i = 0; i < words; i++) {
        // The first byte received must be the last one stored, and the next check is its mirror.
        // Fatal checks stop at the first wrong word and name its index instead of reporting
        // thousands.
        ASSERT_EQ(out[i * 4], data[i * 4 + 3]) << i;
        ASSERT_EQ(out[i * 4 + 3], data[i * 4]) << i;
    }
    // The writer must have swapped copies; the stored property is still needed in the server's
    // order.
    EXPECT_EQ(data, before);
}

}  // namespace
