// The extension registry: opcode, event and error numbering across
// generations, its limits, minor opcodes, and the QueryExtension and
// ListExtensions answers in both byte orders, judged against replies built
// here from the X11 wire layout.
// gtest comes first: the X headers define None, which gtest uses as a name.
#include <gtest/gtest.h>

#include "dix/extensions.h"

#include <cstring>
#include <string>
#include <vector>

#include "core_services.h"
#include "dix/swap_replies.h"
#include "dix/swap_requests.h"
#include "os_test_conn.h"
#include "request_driver.h"

namespace {

using ostest::Bytes;
using ostest::TestClient;
using requestdriver::Wire;

constexpr int kIndex = 3;

// Distinct handlers, so the vectors show which one was stored.
int Ignore(ClientPtr) {
    return Success;
}
// The differing result keeps the two bodies distinct, so a linker that folds identical functions
// cannot give both the same address.
int IgnoreSwapped(ClientPtr) {
    return BadImplementation;
}

// Filled by RecordCloseDown in the order the registry calls it. The strings are copies, so they
// can still be compared once CloseDownExtensions has left extensions null.
std::vector<std::string> closedNames;
// NumExtensions as each callback saw it; entry i belongs to entry i of closedNames.
std::vector<int> registeredAtClose;

void RecordCloseDown(ExtensionRecord* extension) {
    closedNames.emplace_back(extension->name);
    registeredAtClose.push_back(NumExtensions);
}

// Returns what AddExtension returns: the record, or null when the registration is refused. The
// tests tell the two apart by that alone.
ExtensionEntryPtr Register(const char* name, int events, int errors) {
    return AddExtension(name, events, errors, Ignore, IgnoreSwapped, RecordCloseDown, StandardMinorOpcode);
}

// The registry and the three vectors are process-wide, so the fixture saves the vectors before a
// test and puts them back after it, leaving the next test an empty registry.
class Registry : public testing::Test {
protected:
    void SetUp() override {
        std::memcpy(savedProcs, ProcVector, sizeof savedProcs);
        std::memcpy(savedSwapped, SwappedProcVector, sizeof savedSwapped);
        std::memcpy(savedReplies, ReplySwapVector, sizeof savedReplies);
        // TearDown closes extensions through RecordCloseDown too, so names from the previous test
        // can still be here.
        closedNames.clear();
        registeredAtClose.clear();
    }
    void TearDown() override {
        // Close-down goes first: whatever it does to the vectors is then overwritten by the saved
        // entries.
        CloseDownExtensions();
        std::memcpy(ProcVector, savedProcs, sizeof savedProcs);
        std::memcpy(SwappedProcVector, savedSwapped, sizeof savedSwapped);
        std::memcpy(ReplySwapVector, savedReplies, sizeof savedReplies);
    }

    ProcFunc savedProcs[256];
    ProcFunc savedSwapped[256];
    ReplySwapFunc savedReplies[256];
};

// The eight extensions of this server, in their start-up order, with the
// numbers the registry must hand them.
struct Expected {
    const char* name;
    int events, errors;
    int major, firstEvent, firstError;
};
// Majors count up from 128, events from 64 and errors from 128, and an extension asking for no
// events or errors gets base 0. SYNC's first event is 64 + 1 + 1 = 66 and its first error 128 + 1
// = 129; its two errors put XC-APPGROUP at 131.
constexpr Expected kServerExtensions[] = {
    {"SHAPE", 1, 0, 128, 64, 0},
    {"MIT-SHM", 1, 1, 129, 65, 128},
    {"XTEST", 0, 0, 130, 0, 0},
    {"BIG-REQUESTS", 0, 0, 131, 0, 0},
    {"MIT-SUNDRY-NONSTANDARD", 0, 0, 132, 0, 0},
    {"SYNC", 2, 2, 133, 66, 129},
    {"XC-MISC", 0, 0, 134, 0, 0},
    {"XC-APPGROUP", 0, 1, 135, 0, 131},
};

// A failed ASSERT returns from this helper only, not from the calling test.
void RegisterServerExtensions() {
    for (const Expected& e : kServerExtensions) ASSERT_NE(Register(e.name, e.events, e.errors), nullptr) << e.name;
}

TEST_F(Registry, EightExtensionsGetTheSameNumbersInEveryGeneration) {
    // The second pass starts from what CloseDownExtensions left. A counter that was not reset,
    // such as lastEvent still at 68, would shift the numbers of the second generation.
    for (int generation = 1; generation <= 2; generation++) {
        SCOPED_TRACE("generation " + std::to_string(generation));
        RegisterServerExtensions();
        ASSERT_EQ(NumExtensions, 8);
        for (const Expected& e : kServerExtensions) {
            SCOPED_TRACE(e.name);
            const int index = FindExtension(e.name, static_cast<int>(std::strlen(e.name)));
            // Fatal because the index subscripts extensions next, and a failed lookup gives -1.
            ASSERT_EQ(index, e.major - 128);
            const ExtensionRecord& record = *extensions[index];
            EXPECT_EQ(record.majorOpcode, e.major);
            EXPECT_EQ(record.eventBase, e.firstEvent);
            // The end is one past the last code, 66 + 2 = 68 for SYNC, and 0 when the extension
            // has no events.
            EXPECT_EQ(record.eventEnd, e.events ? e.firstEvent + e.events : 0);
            EXPECT_EQ(record.errorBase, e.firstError);
            EXPECT_EQ(record.errorEnd, e.errors ? e.firstError + e.errors : 0);
            EXPECT_EQ(ProcVector[e.major], Ignore);
            EXPECT_EQ(SwappedProcVector[e.major], IgnoreSwapped);
        }
        // The next free codes: 64 + 1 + 1 + 2 events and 128 + 1 + 2 + 1 errors.
        EXPECT_EQ(lastEvent, 68);
        EXPECT_EQ(lastError, 132);

        CloseDownExtensions();
        // Last registered first, each seeing itself and the earlier ones.
        const std::vector<std::string> order = {"XC-APPGROUP",  "XC-MISC", "SYNC",    "MIT-SUNDRY-NONSTANDARD",
                                                "BIG-REQUESTS", "XTEST",   "MIT-SHM", "SHAPE"};
        EXPECT_EQ(closedNames, order);
        // The first callback still sees 8, so an extension is counted out only after its own
        // close-down procedure has run.
        EXPECT_EQ(registeredAtClose, (std::vector<int>{8, 7, 6, 5, 4, 3, 2, 1}));
        EXPECT_EQ(NumExtensions, 0);
        EXPECT_EQ(extensions, nullptr);
        EXPECT_EQ(lastEvent, 64);
        EXPECT_EQ(lastError, 128);
        // Otherwise the second generation would be compared with sixteen names instead of eight.
        closedNames.clear();
        registeredAtClose.clear();
    }
}

TEST_F(Registry, RefusesWhatWouldOverrunItsRanges) {
    struct Step {
        const char* name;
        int events, errors;
        bool accepted;
    };
    // The steps build on each other, so their order matters. 64 + 65 = 129 passes the event limit
    // of 128, while 64 + 64 = 128 just fits and leaves nothing for the next step. For errors, 128
    // + 128 = 256 passes the limit of 255 and 128 + 127 = 255 just fits.
    const Step steps[] = {
        {"65 events from 64 end beyond 127", 65, 0, false},
        {"64 events take 64..127", 64, 0, true},
        {"no event code is left", 1, 0, false},
        {"128 errors end beyond 254", 0, 128, false},
        {"127 errors take 128..254", 0, 127, true},
        {"no error code is left", 0, 1, false},
        {"negative count", -1, 0, false},
        {"without events or errors it still fits", 0, 0, true},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        // A refusal must leave the count and both next free codes as they were, or later
        // extensions would get shifted numbers.
        const int before = NumExtensions;
        const int eventsBefore = lastEvent;
        const int errorsBefore = lastError;
        ExtensionEntryPtr e = Register(s.name, s.events, s.errors);
        EXPECT_EQ(e != nullptr, s.accepted);
        if (!e) {
            EXPECT_EQ(NumExtensions, before);
            EXPECT_EQ(lastEvent, eventsBefore);
            EXPECT_EQ(lastError, errorsBefore);
        }
    }
    // Refused steps take no slot, so the 64 events sit at index 0 and the 127 errors at index 1.
    EXPECT_EQ(extensions[0]->eventEnd, 128);
    EXPECT_EQ(extensions[1]->errorEnd, 255);
}

TEST_F(Registry, RefusesMissingProceduresAndLongNames) {
    // ListExtensions sends a name's length in one byte, so 255 is the longest that fits. This name
    // is one over, and substr(1) below drops one character to reach exactly 255.
    const std::string longName(256, 'x');
    EXPECT_EQ(AddExtension("A", 0, 0, nullptr, IgnoreSwapped, RecordCloseDown, StandardMinorOpcode), nullptr);
    EXPECT_EQ(AddExtension("A", 0, 0, Ignore, nullptr, RecordCloseDown, StandardMinorOpcode), nullptr);
    EXPECT_EQ(AddExtension("A", 0, 0, Ignore, IgnoreSwapped, nullptr, StandardMinorOpcode), nullptr);
    EXPECT_EQ(AddExtension("A", 0, 0, Ignore, IgnoreSwapped, RecordCloseDown, nullptr), nullptr);
    EXPECT_EQ(Register(longName.c_str(), 0, 0), nullptr);
    EXPECT_NE(Register(longName.substr(1).c_str(), 0, 0), nullptr);
    EXPECT_EQ(NumExtensions, 1);
}

// Majors 128 to 255 give 128 opcodes, so index 127 holds 255 and the next registration is refused
// although it asks for no events or errors.
TEST_F(Registry, The129thExtensionFindsNoOpcode) {
    for (int i = 0; i < 128; i++) {
        const std::string name = "EXT" + std::to_string(i);
        ASSERT_NE(Register(name.c_str(), 0, 0), nullptr) << i;
    }
    EXPECT_EQ(extensions[127]->majorOpcode, 255);
    EXPECT_EQ(Register("ONE-TOO-MANY", 0, 0), nullptr);
    EXPECT_EQ(NumExtensions, 128);
}

TEST_F(Registry, LookupIsExactAndSeesAliases) {
    RegisterServerExtensions();
    // An alias has no index of its own: looking it up must give 0, the index of SHAPE.
    ASSERT_TRUE(AddExtensionAlias("Shape-Alias", extensions[0]));
    struct Case {
        const char* name;
        int length;
        int index;
    };
    const Case cases[] = {
        {"SHAPE", 5, 0},        {"shape", 5, -1},       {"SHAP", 4, -1},
        {"SHAPES", 6, -1},      {"SHAPE", 4, -1},  // the length decides, not a NUL
        {"Shape-Alias", 11, 0}, {"XC-APPGROUP", 11, 7}, {"", 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FindExtension(c.name, c.length), c.index);
    }
}

TEST_F(Registry, MinorOpcodeComesFromTheExtensionOfTheMajor) {
    RegisterServerExtensions();
    struct Case {
        const char* name;
        unsigned char major, minor;
        unsigned short expected;
    };
    // With eight extensions registered, 135 is the last major in use and 136 the first free one. A
    // core request has no minor opcode, so its second byte, 7 here, must not come through.
    const Case cases[] = {
        {"core request", 98, 7, 0},        {"first extension", 128, 7, 7},
        {"last extension", 135, 200, 200}, {"major beyond the registered ones", 136, 7, 0},
        {"highest major", 255, 7, 0},
    };
    ClientRecord client{};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Byte 0 is the major opcode and byte 1 the minor, as in the header of an X request.
        unsigned char request[4] = {c.major, c.minor, 1, 0};
        client.requestBuffer = reinterpret_cast<char*>(request);
        EXPECT_EQ(MinorOpcodeOfRequest(&client), c.expected);
    }
    // With no current request the answer is 0 too.
    client.requestBuffer = nullptr;
    EXPECT_EQ(MinorOpcodeOfRequest(&client), 0);
}

// ---- The requests, through a client connection ---------------------------

class ExtensionRequests : public Registry {
protected:
    void SetUp() override {
        // The base saves the vectors before the four entries below are set, so its TearDown takes
        // them out again.
        Registry::SetUp();
        ostest::ResetOsState();
        ProcVector[X_QueryExtension] = ProcQueryExtension;
        ProcVector[X_ListExtensions] = ProcListExtensions;
        ReplySwapVector[X_QueryExtension] = SGenericReply;
        ReplySwapVector[X_ListExtensions] = SListExtensionsReply;
    }
    void TearDown() override {
        Registry::TearDown();
        ostest::ResetOsState();
    }

    // Runs one request (in the client's byte order; its length field gives
    // req_len, the buffer is zero-filled up to it) and answers the result
    // and the bytes written back.
    static int Run(TestClient& tc, ProcFunc handler, const Bytes& request, int sequence, Bytes* answer) {
        ClientPtr client = tc.client();
        // Set by hand, since the handler is called directly; the replies must carry this number.
        client->sequence = sequence;
        const int result =
            requestdriver::RunRequest(client, handler, request, requestdriver::LengthField(request, client->swapped));
        *answer = requestdriver::Answer(tc);
        return result;
    }

    static Bytes QueryRequest(bool msb, const std::string& name, int extraUnits = 0) {
        Wire w(msb);
        // The length in 4-byte units, rounded up: for SHAPE (8 + 5 + 3) / 4 = 4. The extra units
        // are counted here and added as zeros after the padded name, so the length is consistent
        // but too large for the name.
        const unsigned units = static_cast<unsigned>((8 + name.size() + 3) / 4 + extraUnits);
        w.u8(X_QueryExtension).u8(0).u16(units).u16(static_cast<unsigned>(name.size())).u16(0).text(name).pad();
        w.zeros(4 * static_cast<size_t>(extraUnits));
        return w.out;
    }
};

TEST_F(ExtensionRequests, QueryExtensionAnswersInBothByteOrders) {
    RegisterServerExtensions();
    struct Case {
        const char* name;
        // A function rather than bytes, because each case is built once per byte order.
        Bytes (*request)(bool msb);
        int result;
        int present, major, event, error;
    };
    // In the last case a name of 9 bytes would need (8 + 9 + 3) / 4 = 5 units, but the length
    // field grants 3, so the handler must refuse it before reading the name.
    const Case cases[] = {
        {"SHAPE", [](bool m) { return QueryRequest(m, "SHAPE"); }, Success, 1, 128, 64, 0},
        {"XTEST", [](bool m) { return QueryRequest(m, "XTEST"); }, Success, 1, 130, 0, 0},
        {"SYNC", [](bool m) { return QueryRequest(m, "SYNC"); }, Success, 1, 133, 66, 129},
        {"other case", [](bool m) { return QueryRequest(m, "shape"); }, Success, 0, 0, 0, 0},
        {"prefix", [](bool m) { return QueryRequest(m, "SHAP"); }, Success, 0, 0, 0, 0},
        {"unknown", [](bool m) { return QueryRequest(m, "NO-SUCH-EXTENSION"); }, Success, 0, 0, 0, 0},
        {"one unit too long", [](bool m) { return QueryRequest(m, "SHAPE", 1); }, BadLength, 0, 0, 0, 0},
        {"header only, 4 bytes", [](bool m) { return Wire(m).u8(X_QueryExtension).u8(0).u16(1).out; }, BadLength, 0, 0,
         0, 0},
        {"name longer than the request",
         [](bool m) { return Wire(m).u8(X_QueryExtension).u8(0).u16(3).u16(9).u16(0).text("SHAPE").pad().out; },
         BadLength, 0, 0, 0, 0},
    };
    for (bool msb : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (msb ? " (swapped client)" : ""));
            TestClient tc(kIndex);
            ASSERT_TRUE(tc.ok());
            // The client that sends the most significant byte first is the swapped one, which fits
            // a host that stores the least significant byte first.
            tc.client()->swapped = msb;
            Bytes answer;
            const int result = Run(tc, msb ? SProcQueryExtension : ProcQueryExtension, c.request(msb), 0x1234, &answer);
            EXPECT_EQ(result, c.result);
            if (c.result != Success) {
                EXPECT_TRUE(answer.empty());
                continue;
            }
            Wire expected(msb);
            // 8 header bytes, 4 single bytes and 20 zeros make the fixed 32-byte reply. Its extra
            // length is 0, so only the sequence number looks different in the two byte orders.
            expected.u8(X_Reply).u8(0).u16(0x1234).u32(0).u8(c.present).u8(c.major).u8(c.event).u8(c.error).zeros(20);
            EXPECT_EQ(answer, expected.out);
        }
    }
}

TEST_F(ExtensionRequests, ListExtensionsListsNamesInRegistrationOrder) {
    struct Case {
        const char* name;
        void (*registerExtensions)();
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {"none registered", [] {}, {}},
        {"three with an alias, newest alias first",
         [] {
             ASSERT_NE(Register("SHAPE", 1, 0), nullptr);
             ExtensionEntryPtr shm = Register("MIT-SHM", 1, 1);
             ASSERT_NE(shm, nullptr);
             ASSERT_TRUE(AddExtensionAlias("SHM-OLD", shm));
             // The newer alias must be listed before the older one, both straight after MIT-SHM
             // and before XTEST, which is registered later.
             ASSERT_TRUE(AddExtensionAlias("SHM-NEW", shm));
             ASSERT_NE(Register("XTEST", 0, 0), nullptr);
         },
         {"SHAPE", "MIT-SHM", "SHM-NEW", "SHM-OLD", "XTEST"}},
    };
    for (const Case& c : cases) {
        for (bool msb : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (msb ? " (swapped client)" : ""));
            c.registerExtensions();
            TestClient tc(kIndex);
            ASSERT_TRUE(tc.ok());
            tc.client()->swapped = msb;
            Bytes list;
            // The wire list is a length byte followed by the characters, with no NUL. The five
            // names take 6 + 8 + 8 + 8 + 6 = 36 bytes.
            for (const std::string& n : c.names) {
                list.push_back(static_cast<unsigned char>(n.size()));
                list.insert(list.end(), n.begin(), n.end());
            }
            // The reply length counts 4-byte units after the first 32 bytes: 36 / 4 = 9 for the
            // five names, 0 for the empty list.
            const size_t padded = (list.size() + 3) & ~size_t{3};
            Wire expected(msb);
            // The second byte counts names, aliases included: 5 for three extensions.
            expected.u8(X_Reply)
                .u8(static_cast<unsigned>(c.names.size()))
                .u16(7)
                .u32(static_cast<CARD32>(padded / 4))
                .zeros(24);
            expected.out.insert(expected.out.end(), list.begin(), list.end());
            expected.pad();

            Bytes answer;
            const Bytes request = Wire(msb).u8(X_ListExtensions).u8(0).u16(1).out;
            EXPECT_EQ(Run(tc, msb ? SProcSimpleReq : ProcListExtensions, request, 7, &answer), Success);
            EXPECT_EQ(answer, expected.out);

            // The request is a bare header of one unit, so a length of 2 must be refused even
            // though the added bytes are there.
            const Bytes tooLong = Wire(msb).u8(X_ListExtensions).u8(0).u16(2).zeros(4).out;
            EXPECT_EQ(Run(tc, msb ? SProcSimpleReq : ProcListExtensions, tooLong, 8, &answer), BadLength);
            EXPECT_TRUE(answer.empty());
            // The next pass registers its extensions from scratch; any left over would appear in
            // its list as well.
            CloseDownExtensions();
        }
    }
}

}  // namespace
