// Byte-swapped requests: every request swapper reached through
// SwappedProcVector, judged by what the ordinary handler sees. Each request
// is written once as an X11 wire layout and built in both byte orders: the
// swapper gets the most-significant-first bytes, and the handler must see
// exactly the bytes a client of the server's order would have sent. Also
// the word swappers and the put-back of a swapped request.
// gtest comes first: the X headers define None, which gtest uses as a name.
#include <gtest/gtest.h>

#include "dix/swap_requests.h"

#include <cstring>
#include <functional>
#include <vector>

#include "core_services.h"
#include "dix/dispatch.h"
#include "operating_system.h"
#include "os_test_conn.h"
#include "request_driver.h"

namespace {

using ostest::Bytes;
using ostest::TestClient;
using requestdriver::Wire;

// The server runs least significant byte first.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__);

// A request layout, written once and built in either byte order.
using Layout = std::function<void(Wire&)>;

// Runs the layout on a fresh Wire and returns the bytes it collected. The tests build one layout
// twice, so a layout must write the same fields on every call. Only the multi-byte writers depend
// on msb: u16(0x0102) gives 01 02 with it and 02 01 without, while u8 and raw bytes come out
// alike.
Bytes Build(const Layout& layout, bool msb) {
    Wire w(msb);
    layout(w);
    return w.out;
}

// What the ordinary handler saw.
struct Seen {
    // Tells a request refused by its swapper from one that reached the handler. It is shared by
    // all tests here, so it means something only for the latest Run, which resets it first.
    bool called = false;
    Bytes bytes;
} seen;

// Stands in for every ordinary handler. A handler gets nothing but the client, so what it saw goes
// into the global seen. It returns Success, so any other result of a Run came from the swapper.
int RecordingHandler(ClientPtr client) {
    seen.called = true;
    // req_len counts four-byte words, so a length of 3 copies 12 bytes. The bytes are copied
    // because the request buffer need not outlive the call.
    seen.bytes.assign(client->requestBuffer, client->requestBuffer + size_t{client->req_len} * 4);
    return Success;
}

// Replaces the whole ordinary vector with RecordingHandler and leaves SwappedProcVector as it is.
// The real swappers therefore run, and whatever they pass on through ProcVector ends in the
// recorder instead of a handler that would need windows, colormaps or a screen.
class SwappedRequests : public testing::Test {
protected:
    void SetUp() override {
        // The vector is global and outlives the test, so its entries must be saved before the next
        // line overwrites them.
        std::memcpy(savedProcs, ProcVector, sizeof savedProcs);
        for (auto& proc : ProcVector) proc = RecordingHandler;
        client.swapped = TRUE;
    }
    void TearDown() override { std::memcpy(ProcVector, savedProcs, sizeof savedProcs); }

    // Runs the swapped-vector entry of the request's opcode on a copy of
    // bytes held in words, with the request length the reader would have
    // found in the header (in the client's order); length_units overrides it.
    int Run(const Bytes& bytes, long length_units = -1) {
        // Clears the previous result. Without this, a refused request run after an accepted one
        // would still show called as true.
        seen = Seen{};
        // The default of -1 means that the length comes from the header, read most significant
        // byte first. A given length, zero included, wins over the header, so a test can lengthen
        // or cut a request without rewriting its length field.
        const CARD32 units =
            length_units >= 0 ? static_cast<CARD32>(length_units) : requestdriver::LengthField(bytes, true);
        // The first byte of a request is its major opcode and picks the swapper, so bytes must
        // never be empty.
        return requestdriver::RunRequest(&client, SwappedProcVector[bytes[0]], bytes, units);
    }

    ProcFunc savedProcs[256]{};
    ClientRecord client{};
};

// A KeyPress event in wire layout: the unused last byte is zero.
void KeyPressEvent(Wire& w, unsigned code) {
    // Writes 32 bytes, the fixed size of an X event: 4 in the first three fields, 16 in the four
    // u32 fields, 10 in the five u16 fields and 2 at the end. With the three words before it,
    // SendEvent comes to 11 words. The code may carry the send-event bit 0x80.
    w.u8(code).u8(38).u16(0x1234).u32(0x11223344).u32(0x100).u32(0x200001).u32(0x200003);
    w.u16(10).u16(0xFFF0).u16(3).u16(4).u16(0x0105).u8(1).u8(0);
}

TEST(SwapWords, SwapsBlocksAndTheRest) {
    struct Case {
        const char* name;
        unsigned long count;
    };
    // The counts surround a block of eight words: 9 is one block plus one word, 16 ends exactly on
    // a block, and 7 and 0 never fill one.
    const Case cases[] = {{"none", 0}, {"one block and one word", 9}, {"two blocks", 16}, {"under a block", 7}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One word past the count must stay as it is.
        std::vector<CARD32> longs(c.count + 1);
        // Each word has a different value, and none reads the same backwards by bytes, so a
        // skipped swap or a result stored in the wrong place shows up. At index 16 the sum wraps
        // to 0x02030404, which still differs from its swapped form.
        for (size_t i = 0; i < longs.size(); i++) longs[i] = 0x01020304u + static_cast<CARD32>(i) * 0x10101010u;
        std::vector<CARD32> expected = longs;
        // The compiler's own byte swap gives the expected values independently of SwapLongs. The
        // loop stops before the last element, so the extra word is expected unchanged.
        for (size_t i = 0; i < c.count; i++) expected[i] = __builtin_bswap32(longs[i]);
        SwapLongs(longs.data(), c.count);
        EXPECT_EQ(longs, expected);

        // Twice the count covers the same number of bytes as the words did: 9 words become 18
        // shorts, plus one that must stay untouched.
        std::vector<short> shorts(c.count * 2 + 1);
        for (size_t i = 0; i < shorts.size(); i++) shorts[i] = static_cast<short>(0x0102 + i * 0x0101);
        std::vector<short> expectedShorts = shorts;
        for (size_t i = 0; i < c.count * 2; i++) {
            expectedShorts[i] = static_cast<short>(__builtin_bswap16(static_cast<unsigned short>(shorts[i])));
        }
        SwapShorts(shorts.data(), c.count * 2);
        EXPECT_EQ(shorts, expectedShorts);
    }
    short one = 0x0102;
    SwapShorts(&one, 0);
    EXPECT_EQ(one, 0x0102);
}

// Every core request with a swapper of this unit: the handler sees the
// request as a client of the server's order sends it, and nothing is
// swapped that the layout writes as raw bytes. A request of an exact size
// is BadLength one word longer; every request is BadLength one word
// shorter than its fixed part.
TEST_F(SwappedRequests, HandlerSeesTheRequestInTheServersOrder) {
    // Exact requests have one valid length, AtLeast requests a minimum, and Any requests are not
    // tried at other lengths by this test. The loop below derives its longer and shorter variants
    // from this.
    enum Size { Exact, AtLeast, Any };
    struct Case {
        const char* name;
        Size size;
        unsigned min;  // fixed part in words of an AtLeast request
        Layout layout;
    };
    // In head, the arguments are the opcode, the length in words and, where given, the header's
    // second byte. The length must match what the layout writes. Most multi-byte values have
    // unequal bytes, so that a missed swap is visible, and unused bytes are often nonzero, so that
    // a needless one is too.
    const Case cases[] = {
        {"CreateWindow with two values", AtLeast, 8,
         [](Wire& w) {
             // These two lines fill the eight fixed words. The mask 0x802 has two bits set, so two
             // value words follow and the length is 10.
             w.head(1, 10, 8).u32(0x200001).u32(0x100).u16(0xFFFE).u16(2).u16(300).u16(200).u16(1).u16(1);
             w.u32(0x21).u32(0x802).u32(0x11223344).u32(0x55667788);
         }},
        {"ChangeWindowAttributes", AtLeast, 3, [](Wire& w) { w.head(2, 4).u32(0x200001).u32(0x800).u32(0xA0B0C0D0); }},
        {"GetWindowAttributes of 3 words passes to its handler", AtLeast, 2,
         [](Wire& w) {
             // The extra third word is raw, so it must arrive as sent: the swapper accepts the
             // longer request but touches only the window field.
             w.head(3, 3).u32(0x200001).raw({1, 2, 3, 4});
         }},
        {"DestroyWindow", AtLeast, 2, [](Wire& w) { w.head(4, 2).u32(0x200001); }},
        {"ReparentWindow", Exact, 0, [](Wire& w) { w.head(7, 4).u32(0x200001).u32(0x100).u16(0xFF01).u16(7); }},
        {"ConfigureWindow", AtLeast, 3,
         [](Wire& w) {
             w.head(12, 5).u32(0x200001).u16(0x000C).raw({9, 9}).u32(640).u32(480);
         }},
        {"InternAtom: the name stays", AtLeast, 2,
         [](Wire& w) {
             w.head(16, 4, 1).u16(5).raw({0, 0}).raw({'H', 'E', 'L', 'L', 'O', 0, 0, 0});
         }},
        {"ChangeProperty format 8: data stays", AtLeast, 6,
         [](Wire& w) {
             // Five bytes of data are padded to eight, giving 6 + 2 words. The padding 1, 2, 3 is
             // nonzero so that a swap reaching into it would be noticed.
             w.head(18, 8).u32(0x200001).u32(39).u32(31).u8(8).raw({0, 0, 0}).u32(5);
             w.raw({'h', 'e', 'l', 'l', 'o', 1, 2, 3});
         }},
        {"ChangeProperty format 16 with 3 items swaps 4 values", AtLeast, 6,
         [](Wire& w) {
             // Three 16-bit items take 6 bytes, padded to 8. The swap covers the padded data, so
             // the fourth value, 0x0708, is swapped although it lies past the item count.
             w.head(18, 8).u32(0x200001).u32(39).u32(19).u8(16).raw({0, 0, 0}).u32(3);
             w.u16(0x0102).u16(0x0304).u16(0x0506).u16(0x0708);
         }},
        {"ChangeProperty format 32", AtLeast, 6,
         [](Wire& w) {
             w.head(18, 8).u32(0x200001).u32(39).u32(6).u8(32).raw({0, 0, 0}).u32(2);
             w.u32(0x01020304).u32(0x05060708);
         }},
        {"ChangeProperty format 7: data stays", AtLeast, 6,
         [](Wire& w) {
             // An unknown format is not refused here. The fixed fields are swapped as usual and
             // the request goes on to the handler with its data untouched.
             w.head(18, 7).u32(0x200001).u32(39).u32(6).u8(7).raw({0, 0, 0}).u32(1).raw({1, 2, 3, 4});
         }},
        {"DeleteProperty", Exact, 0, [](Wire& w) { w.head(19, 3).u32(0x200001).u32(39); }},
        {"GetProperty", Exact, 0,
         [](Wire& w) { w.head(20, 6, 1).u32(0x200001).u32(39).u32(31).u32(0x10).u32(0x7FFFFFFF); }},
        {"SetSelectionOwner", Exact, 0, [](Wire& w) { w.head(22, 4).u32(0x200001).u32(1).u32(0x01020304); }},
        {"ConvertSelection", Exact, 0,
         [](Wire& w) { w.head(24, 6).u32(0x200001).u32(1).u32(31).u32(70).u32(0x0A0B0C0D); }},
        {"SendEvent of a KeyPress", Exact, 0,
         [](Wire& w) {
             w.head(25, 11, 1).u32(0x200001).u32(0x00000001);
             KeyPressEvent(w, 2);
         }},
        {"SendEvent of a KeyPress with the send-event bit", Exact, 0,
         [](Wire& w) {
             // The code byte is 0x82. The bit must be ignored when choosing the event's swapper,
             // since the fields are swapped as for code 2, yet the handler must still find 0x82 in
             // the byte.
             w.head(25, 11).u32(1).u32(0x00FFFFFF);
             KeyPressEvent(w, 2 | 0x80);
         }},
        // The error's swapper writes an error code of its own; the handler
        // still sees the code as sent, to refuse it by that value.
        {"SendEvent of an error code with the send-event bit", Exact, 0,
         [](Wire& w) {
             w.head(25, 11).u32(0x200001).u32(0);
             w.u8(0x80).u8(2).u16(0x1234).u32(0x01020304).u16(5).u8(7).zeros(21);
         }},
        {"GrabPointer", Exact, 0,
         [](Wire& w) { w.head(26, 6, 1).u32(0x200001).u16(0x0004).u8(1).u8(1).u32(0x0A0B0C0D).u32(0x200002).u32(77); }},
        {"UngrabPointer", AtLeast, 2, [](Wire& w) { w.head(27, 2).u32(0x01020304); }},
        {"GrabButton", Exact, 0,
         [](Wire& w) {
             w.head(28, 6, 1).u32(0x200001).u16(0x0004).u8(1).u8(0).u32(0x200003).u32(0x200002);
             w.u8(1).raw({0}).u16(0x8000);
         }},
        {"UngrabButton", Exact, 0,
         [](Wire& w) {
             w.head(29, 3, 1).u32(0x200001).u16(0x8000).raw({5, 6});
         }},
        {"ChangeActivePointerGrab", Exact, 0,
         [](Wire& w) {
             w.head(30, 4).u32(0x200002).u32(77).u16(0x0C).raw({5, 6});
         }},
        {"GrabKeyboard", Exact, 0,
         [](Wire& w) {
             w.head(31, 4, 1).u32(0x200001).u32(77).u8(1).u8(0).raw({5, 6});
         }},
        {"GrabKey", Exact, 0,
         [](Wire& w) {
             w.head(33, 4, 1).u32(0x200001).u16(0x8000).u8(38).u8(1).u8(1).raw({5, 6, 7});
         }},
        {"UngrabKey", Exact, 0,
         [](Wire& w) {
             w.head(34, 3, 38).u32(0x200001).u16(0x0001).raw({5, 6});
         }},
        {"GrabServer: only the length", Any, 0, [](Wire& w) { w.head(36, 1); }},
        {"GetMotionEvents", Exact, 0, [](Wire& w) { w.head(39, 4).u32(0x200001).u32(0x0A0B0C0D).u32(0x01020304); }},
        {"TranslateCoords", Exact, 0, [](Wire& w) { w.head(40, 4).u32(0x200001).u32(0x100).u16(0xFFF0).u16(16); }},
        {"WarpPointer", Exact, 0,
         [](Wire& w) { w.head(41, 6).u32(0x200011).u32(0x100).u16(1).u16(2).u16(3).u16(4).u16(0xFFFB).u16(0x0506); }},
        {"SetInputFocus", Exact, 0, [](Wire& w) { w.head(42, 3, 2).u32(0x200001).u32(0x01020304); }},
        {"QueryTextExtents: the characters stay", AtLeast, 2,
         [](Wire& w) {
             // A 16-bit character is sent as a pair of single bytes, high one first in either byte
             // order. Swapping the pair 0, 'A' would turn it into another character.
             w.head(48, 3, 1).u32(0x200010).raw({0, 'A', 0, 'B'});
         }},
        {"CreatePixmap", Exact, 0, [](Wire& w) { w.head(53, 4, 8).u32(0x200005).u32(0x100).u16(64).u16(0x0102); }},
        {"PolyLine: points swapped", AtLeast, 3,
         [](Wire& w) { w.head(65, 5).u32(0x200005).u32(0x200006).u16(1).u16(0xFF01).u16(0x0203).u16(4); }},
        {"PolyFillArc", AtLeast, 3,
         [](Wire& w) { w.head(71, 6).u32(0x200005).u32(0x200006).u16(1).u16(2).u16(3).u16(4).u16(5760).u16(0xE9A0); }},
        {"CreateColormap", Exact, 0, [](Wire& w) { w.head(78, 4, 1).u32(0x200007).u32(0x100).u32(0x21); }},
        {"CopyColormapAndFree", Exact, 0, [](Wire& w) { w.head(80, 3).u32(0x200008).u32(0x20); }},
        {"AllocColor", Exact, 0,
         [](Wire& w) {
             w.head(84, 4).u32(0x20).u16(0xFF01).u16(0x8000).u16(0x0102).raw({5, 6});
         }},
        {"AllocNamedColor: the name stays", AtLeast, 3,
         [](Wire& w) {
             w.head(85, 4).u32(0x20).u16(4).raw({0, 0}).raw({'r', 'e', 'd', 0});
         }},
        {"AllocColorCells", Exact, 0, [](Wire& w) { w.head(86, 3, 1).u32(0x20).u16(0x0102).u16(3); }},
        {"AllocColorPlanes", Exact, 0,
         [](Wire& w) { w.head(87, 4, 1).u32(0x20).u16(0x0102).u16(1).u16(2).u16(0x0304); }},
        {"FreeColors", AtLeast, 3, [](Wire& w) { w.head(88, 5).u32(0x20).u32(0xFF00).u32(0x01020304).u32(5); }},
        {"StoreColors of 2 words swaps no item", AtLeast, 2, [](Wire& w) { w.head(89, 2).u32(0x20); }},
        {"StoreColors of 5 words swaps one item", AtLeast, 2,
         [](Wire& w) { w.head(89, 5).u32(0x20).u32(0x01020304).u16(0x1111).u16(0x2233).u16(0x4455).u8(7).u8(0); }},
        {"StoreColors leaves a part of an item", AtLeast, 2,
         [](Wire& w) {
             // Two fixed words leave four for items of three words each, so one item is swapped.
             // The fourth word is no whole item and must stay as raw bytes.
             w.head(89, 6).u32(0x20).u32(0x01020304).u16(0x1111).u16(0x2233).u16(0x4455).u8(7).u8(0);
             w.raw({1, 2, 3, 4});
         }},
        {"StoreNamedColor", AtLeast, 4,
         [](Wire& w) {
             w.head(90, 5, 7).u32(0x20).u32(0x0102).u16(4).raw({0, 0}).raw({'r', 'e', 'd', 0});
         }},
        {"QueryColors", AtLeast, 2, [](Wire& w) { w.head(91, 4).u32(0x20).u32(1).u32(0x01020304); }},
        {"LookupColor", AtLeast, 3,
         [](Wire& w) {
             w.head(92, 4).u32(0x20).u16(3).raw({0, 0}).raw({'r', 'e', 'd', 0});
         }},
        {"CreateCursor", Exact, 0,
         [](Wire& w) {
             w.head(93, 8).u32(0x200009).u32(0x200005).u32(0x200004).u16(1).u16(2).u16(3).u16(0xFF01).u16(0xFFFE);
             w.u16(0x0102).u16(8).u16(0x0301);
         }},
        {"CreateGlyphCursor", Exact, 0,
         [](Wire& w) {
             w.head(94, 8).u32(0x200009).u32(0x200010).u32(0x200010).u16(68).u16(69).u16(1).u16(2).u16(3);
             w.u16(0xFF01).u16(0xFFFE).u16(0x0102);
         }},
        {"RecolorCursor", Exact, 0,
         [](Wire& w) { w.head(96, 5).u32(0x200009).u16(1).u16(2).u16(3).u16(0xFF01).u16(0xFFFE).u16(0x0102); }},
        {"QueryBestSize", Exact, 0, [](Wire& w) { w.head(97, 3, 1).u32(0x100).u16(16).u16(0x0102); }},
        {"ChangeKeyboardMapping", AtLeast, 2,
         [](Wire& w) {
             w.head(100, 4, 1).u8(8).u8(2).raw({0, 0}).u32(0x61).u32(0x41);
         }},
        {"ChangeKeyboardControl", AtLeast, 2, [](Wire& w) { w.head(102, 4).u32(0x0003).u32(50).u32(0x01020304); }},
        {"ChangePointerControl", Exact, 0, [](Wire& w) { w.head(105, 3).u16(2).u16(0x0102).u16(0xFF01).u8(1).u8(1); }},
        {"SetScreenSaver", Exact, 0,
         [](Wire& w) {
             w.head(107, 3).u16(600).u16(0xFF01).u8(2).u8(2).raw({5, 6});
         }},
        {"KillClient", AtLeast, 2, [](Wire& w) { w.head(113, 2).u32(0x00400001); }},
        {"RotateProperties", AtLeast, 3,
         [](Wire& w) { w.head(114, 5).u32(0x200001).u16(2).u16(0xFF01).u32(39).u32(0x01020304); }},
        {"NoOperation of one word", Any, 0, [](Wire& w) { w.head(127, 1); }},
        {"NoOperation of four words: nothing but the length", Any, 0,
         [](Wire& w) {
             w.head(127, 4).raw({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The swapper gets this build, while the expected bytes come from the same layout built in
        // the server's order. The comparison thus also covers the length field in the header.
        const Bytes sent = Build(c.layout, true);
        ASSERT_EQ(sent.size() % 4, 0u);
        const long units = static_cast<long>(sent.size() / 4);
        EXPECT_EQ(Run(sent), Success);
        EXPECT_TRUE(seen.called);
        EXPECT_EQ(seen.bytes, Build(c.layout, false));

        if (c.size == Exact) {
            // The added word is zero and the header keeps its old length, so the new length is
            // passed to Run explicitly.
            Bytes longer = sent;
            longer.insert(longer.end(), 4, 0);
            EXPECT_EQ(Run(longer, units + 1), BadLength);
            EXPECT_FALSE(seen.called);
        }
        if (c.size != Any) {
            // For an Exact request the whole sample is the fixed part. For an AtLeast request it
            // is min, so CreateWindow, sent with 10 words, is cut to 7 here.
            const long fixed = c.size == Exact ? units : static_cast<long>(c.min);
            // At least one word must remain after the cut, because Run reads the opcode from the
            // first byte.
            ASSERT_GE(fixed, 2);
            ASSERT_LE(fixed, units);
            const Bytes shorter(sent.begin(), sent.begin() + (fixed - 1) * 4);
            EXPECT_EQ(Run(shorter, fixed - 1), BadLength);
            EXPECT_FALSE(seen.called);
        }
    }
}

// The length checks that decide between BadLength and the handler.
TEST_F(SwappedRequests, LengthChecksComeBeforeTheHandler) {
    struct Case {
        const char* name;
        unsigned opcode;
        unsigned units;
        int result;
    };
    // The bodies are all zeros, so CreateWindow of 8 words has an empty value mask and needs no
    // value words. GetProperty, exactly 6 words long, is tried on both sides of its size.
    const Case cases[] = {
        {"CreateWindow of 7 words", 1, 7, BadLength},
        {"CreateWindow of 8 words", 1, 8, Success},
        {"GetProperty of 7 words", 20, 7, BadLength},
        {"GetProperty of 5 words", 20, 5, BadLength},
        {"GetWindowAttributes of 1 word", 3, 1, BadLength},
        {"ChangeProperty of 5 words", 18, 5, BadLength},
        {"PolyPoint of 2 words", 64, 2, BadLength},
        {"SendEvent of 10 words", 25, 10, BadLength},
        {"StoreColors of 1 word", 89, 1, BadLength},
        {"NoOperation of 0 words", 127, 0, Success},
        {"GetInputFocus of 3 words: its handler judges", 43, 3, Success},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Wire w(true);
        w.head(c.opcode, c.units);
        // Fills the words after the header with zeros. With a length of 0 or 1 nothing is added,
        // but the header word itself is there, so the opcode can still be read for a request of
        // length 0.
        for (unsigned i = 1; i < std::max(c.units, 1u); i++) w.u32(0);
        EXPECT_EQ(Run(w.out, c.units), c.result);
        // The handler must run exactly when the request is accepted: a BadLength reported after
        // the handler had run would fail here.
        EXPECT_EQ(seen.called, c.result == Success);
    }
}

TEST_F(SwappedRequests, SendEventWithoutAnEventSwapperIsBadValue) {
    // 0x81 is code 1 with the send-event bit set. It is refused like code 1 itself, and errorValue
    // must report the byte as sent, bit included.
    for (unsigned code : {1u, 35u, 40u, 63u, 0x81u}) {
        SCOPED_TRACE(code);
        Wire w(true);
        w.head(25, 11).u32(1).u32(0);
        KeyPressEvent(w, code);
        EXPECT_EQ(Run(w.out), BadValue);
        EXPECT_FALSE(seen.called);
        EXPECT_EQ(client.errorValue, code);
    }
}

// A handler that puts its request back, as GrabServer does while another
// client holds the grab.
int PutBackHandler(ClientPtr client) {
    // Records before the put-back, while the buffer still holds the request as the swapper passed
    // it on.
    RecordingHandler(client);
    PutBackRequest(client);
    return Success;
}

TEST(PutBack, SwappedRequestIsReadAgainAsSent) {
    struct Case {
        const char* name;
        bool swapped;
        unsigned opcode;
        unsigned units;
    };
    // The swappers of opcodes 36 and 127 change only the length field. The second read can
    // therefore match the sent bytes once that field is turned back. The ordinary client shows
    // that a length that was never swapped is left alone.
    const Case cases[] = {
        {"swapped GrabServer", true, 36, 1},
        {"swapped request of 3 words", true, 127, 3},
        {"ordinary client", false, 127, 2},
    };
    // This test does not use the fixture, so it saves the vector itself. Entries replaced in the
    // loop stay replaced until the copy back at the end.
    ProcFunc saved[256];
    std::memcpy(saved, ProcVector, sizeof saved);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ostest::ResetOsState();
        // The handler goes into the ordinary vector for swapped clients too, because their swapper
        // passes the request on through it.
        ProcVector[c.opcode] = PutBackHandler;
        TestClient tc(5);
        ASSERT_TRUE(tc.ok());
        // Must be set before the first read, which needs the client's byte order to find the
        // request's length in its header.
        tc.client()->swapped = c.swapped;
        const Bytes first = ostest::Request(static_cast<unsigned char>(c.opcode), c.units, c.swapped);
        // Both requests are sent together, so the second already lies behind the first when that
        // one is put back. This shows whether the put-back moves the read position by exactly one
        // request.
        tc.Send(ostest::Join({first, ostest::Request(43, 1, c.swapped)}));
        ASSERT_EQ(ReadRequestFromClient(tc.client()), static_cast<int>(c.units * 4));
        const ProcFunc* vector = c.swapped ? SwappedProcVector : ProcVector;
        EXPECT_EQ(vector[c.opcode](tc.client()), Success);
        // Read again: the same request, whole, with the length the client sent.
        ASSERT_EQ(ReadRequestFromClient(tc.client()), static_cast<int>(c.units * 4));
        // A length left in the server's order would be misread here: 3 is sent as 00 03, the
        // swapper makes it 03 00, and reading that in the client's order gives 768 words.
        EXPECT_EQ(tc.client()->req_len, c.units);
        EXPECT_EQ(Bytes(tc.client()->requestBuffer, tc.client()->requestBuffer + c.units * 4), first);
        // And the request behind it after that.
        ASSERT_EQ(ReadRequestFromClient(tc.client()), 4);
        EXPECT_EQ(tc.client()->requestBuffer[0], 43);
    }
    std::memcpy(ProcVector, saved, sizeof saved);
    ostest::ResetOsState();
}

}  // namespace
