// BIG-REQUESTS, MIT-SUNDRY-NONSTANDARD and XC-MISC through their request
// vectors, in both byte orders: what each request changes, and that a
// refused one changes nothing.
// gtest comes first: the X headers define None, which gtest uses as a name.
#include <gtest/gtest.h>

#include "ext/big_requests.h"
#include "ext/sundry_nonstandard.h"
#include "ext/xc_misc.h"

#include <cstring>

#include "core_services.h"
#include "dix/extensions.h"
#include "dix/resources.h"
#include "resource_records.h"
#include "request_driver.h"

namespace {

// A request of up to 12 bytes in the client's byte order.
struct Request {
    // Bytes 0 to 3 are the header and 4 to 7 the argument; the last four stay zero and back a
    // length field of 3, the largest used.
    unsigned char bytes[12];
};

Request MakeRequest(int major, int minor, bool big, CARD16 length, CARD32 word) {
    Request r{};
    r.bytes[0] = static_cast<unsigned char>(major);
    r.bytes[1] = static_cast<unsigned char>(minor);
    // Length 2 becomes 0, 2 for a big-endian client and 2, 0 for a little-endian one; the loop
    // below likewise writes word 5 as 0, 0, 0, 5 or 5, 0, 0, 0.
    r.bytes[2] = static_cast<unsigned char>(big ? length >> 8 : length);
    r.bytes[3] = static_cast<unsigned char>(big ? length : length >> 8);
    for (int i = 0; i < 4; i++) r.bytes[4 + i] = static_cast<unsigned char>(word >> (big ? 24 - 8 * i : 8 * i));
    return r;
}

// The same with an 8-bit value at byte 4 (SetBugMode's on/off).
Request MakeByteRequest(int major, int minor, bool big, CARD16 length, CARD8 value) {
    // A single byte has no order. Sent as a word, the value 2 would land in byte 7 for a
    // big-endian client and byte 4 would hold 0.
    Request r = MakeRequest(major, minor, big, length, 0);
    r.bytes[4] = value;
    return r;
}

// Names an extension in the case table; it selects the major opcode, through MajorFor, and the
// request layout.
enum class Ext { BigReq, Misc, XCMisc };

class SmallExtensions : public testing::Test {
protected:
    void SetUp() override {
        serverGeneration++;
        serverClient = &records[0];
        for (int i = 0; i < 2; i++) {
            records[i] = ClientRecord{};
            records[i].index = i;
            records[i].clientAsMask = CLIENT_BITS(i);
            clients[i] = &records[i];
            ASSERT_TRUE(InitClientResources(&records[i]));
        }
        currentMaxClients = 2;
        BigReqExtensionInit();
        MITMiscExtensionInit();
        XCMiscExtensionInit();
        bigReq = MajorOf("BIG-REQUESTS");
        misc = MajorOf("MIT-SUNDRY-NONSTANDARD");
        xcmisc = MajorOf("XC-MISC");
        // The cases write this server-wide variable, so TearDown puts the saved value back.
        savedBugs = permitOldBugs;
    }
    void TearDown() override {
        permitOldBugs = savedBugs;
        // Extensions and resources go while the client table is still filled; its pointers are
        // cleared last, before the records die with the fixture.
        CloseDownExtensions();
        FreeAllResources();
        clients[0] = clients[1] = nullptr;
        serverClient = nullptr;
        currentMaxClients = 0;
    }
    static int MajorOf(const char* name) {
        const int index = FindExtension(name, static_cast<int>(std::strlen(name)));
        // Index 0 is a real extension, so only a negative index yields -1.
        return index < 0 ? -1 : extensions[index]->majorOpcode;
    }
    // Runs the request as the dispatcher would: length from the header,
    // through the vector of the client's byte order.
    int Run(bool swapped, Request& r, CARD32 units) {
        ClientPtr client = &records[1];
        client->swapped = swapped;
        return requestdriver::DispatchRequest(client, r.bytes, units);
    }

    int MajorFor(Ext ext) const {
        switch (ext) {
        case Ext::BigReq: return bigReq;
        case Ext::Misc: return misc;
        case Ext::XCMisc: return xcmisc;
        }
        return -1;
    }

    ClientRecord records[2];
    int bigReq = -1, misc = -1, xcmisc = -1;
    int savedBugs = 0;
};

TEST_F(SmallExtensions, RequestsChangeOnlyWhatTheyMayInBothByteOrders) {
    // MajorOf gives -1 for an extension that did not register; as the request's first byte that
    // would become 255, so the test stops here instead.
    ASSERT_GT(bigReq, 0);
    ASSERT_GT(misc, 0);
    ASSERT_GT(xcmisc, 0);
    struct Case {
        const char* name;
        Ext ext;
        int minor;
        CARD16 length;
        CARD32 word;
        int result;
        XID errorValue;
        bool bigRequests;  // the client's flag afterwards
        int bugs;          // permitOldBugs afterwards
    };
    // Refused rows expect the flag and permitOldBugs at their reset values: SetBugMode 2 ends in
    // BadValue with 2 as the error value and leaves permitOldBugs at 0. The largest possible count
    // in GetXIDList must still succeed, not fail for its size.
    const Case cases[] = {
        {"Enable of length 2 is refused", Ext::BigReq, 0, 2, 0, BadLength, 0, false, 0},
        {"Enable minor 1", Ext::BigReq, 1, 1, 0, BadRequest, 0, false, 0},
        {"Enable", Ext::BigReq, 0, 1, 0, Success, 0, true, 0},
        {"SetBugMode 2", Ext::Misc, 0, 2, 2, BadValue, 2, false, 0},
        {"SetBugMode of length 3", Ext::Misc, 0, 3, 1, BadLength, 0, false, 0},
        {"SetBugMode 1", Ext::Misc, 0, 2, 1, Success, 0, false, 1},
        {"GetBugMode of length 2", Ext::Misc, 1, 2, 0, BadLength, 0, false, 0},
        {"XC-MISC minor 3", Ext::XCMisc, 3, 1, 0, BadRequest, 0, false, 0},
        {"GetXIDList of length 1", Ext::XCMisc, 2, 1, 5, BadLength, 0, false, 0},
        {"GetXIDList of every id", Ext::XCMisc, 2, 2, 0xFFFFFFFF, Success, 0, false, 0},
        {"GetXIDRange of length 2", Ext::XCMisc, 1, 2, 0, BadLength, 0, false, 0},
    };
    for (bool swapped : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            SCOPED_TRACE(swapped ? "swapped" : "own byte order");
            // Enable and SetBugMode 1 leave their marks, so both are reset before each request;
            // the row after Enable expects the flag to be false again.
            records[1].big_requests = FALSE;
            permitOldBugs = 0;
            // The swapped flag is passed on as big, so the client's own order is taken to be
            // little-endian.
            Request r = c.ext == Ext::Misc
                            ? MakeByteRequest(MajorFor(c.ext), c.minor, swapped, c.length, static_cast<CARD8>(c.word))
                            : MakeRequest(MajorFor(c.ext), c.minor, swapped, c.length, c.word);
            EXPECT_EQ(Run(swapped, r, c.length), c.result);
            // errorValue is not cleared between cases, so it is compared only where this request
            // must set it; the 0 in the other rows is never checked.
            if (c.result == BadValue) {
                EXPECT_EQ(records[1].errorValue, c.errorValue);
            }
            EXPECT_EQ(records[1].big_requests != FALSE, c.bigRequests);
            EXPECT_EQ(permitOldBugs, c.bugs);
        }
    }
}

}  // namespace
