// The tests' request driver: the bytes it writes and the length it reads
// in either byte order, the zero-filled copy a handler is given, and the
// vector it picks for a client of either byte order.
// gtest comes first: the X headers define None, which gtest uses as a name.
#include <gtest/gtest.h>

#include "request_driver.h"

#include <string>

namespace {

using requestdriver::Bytes;
using requestdriver::Wire;

TEST(RequestDriver, WritesFieldsInEitherByteOrder) {
    const auto layout = [](bool msb) {
        return Wire(msb).head(1, 0x0203, 4).u32(0x05060708).raw({9, 10}).text("k").pad().zeros(1).out;
    };
    EXPECT_EQ(layout(false), (Bytes{1, 4, 3, 2, 8, 7, 6, 5, 9, 10, 'k', 0, 0}));
    EXPECT_EQ(layout(true), (Bytes{1, 4, 2, 3, 5, 6, 7, 8, 9, 10, 'k', 0, 0}));
}

// What the last handler run saw.
struct Seen {
    std::string vector;
    CARD32 units = 0;
    XID errorValue = 0;
    Bytes bytes;
} seen;

template <const char* kVector>
int Recording(ClientPtr client) {
    seen.vector = kVector;
    seen.units = client->req_len;
    seen.errorValue = client->errorValue;
    // The whole held copy: the request and the word behind it.
    seen.bytes.assign(client->requestBuffer, client->requestBuffer + (size_t{client->req_len} + 1) * 4);
    return Success;
}
constexpr char kOwn[] = "own", kSwapped[] = "swapped";

TEST(RequestDriver, CopiesTheRequestAndRunsTheVectorOfTheClientsOrder) {
    constexpr int kOpcode = 126;  // no core request
    const ProcFunc own = ProcVector[kOpcode], swapped = SwappedProcVector[kOpcode];
    ProcVector[kOpcode] = Recording<kOwn>;
    SwappedProcVector[kOpcode] = Recording<kSwapped>;
    struct Case {
        const char* name;
        Bytes request;
        bool msb;
        CARD32 units;
        Bytes held;  // the copy as the handler sees it, the word behind included
    };
    const Case cases[] = {
        {"least significant first, bytes as long as the field",
         {kOpcode, 1, 2, 0, 5, 6, 7, 8},
         false,
         2,
         {kOpcode, 1, 2, 0, 5, 6, 7, 8, 0, 0, 0, 0}},
        {"most significant first, short bytes zero-filled",
         {kOpcode, 1, 0, 3, 5},
         true,
         3,
         {kOpcode, 1, 0, 3, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"a field of 258 words", {kOpcode, 0, 1, 2}, true, 258, {}},
        {"a field of 513 words the other way round", {kOpcode, 0, 1, 2}, false, 513, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(requestdriver::LengthField(c.request, c.msb), c.units);
        if (c.held.empty()) continue;
        const std::vector<CARD32> words = requestdriver::RequestWords(c.request, c.units);
        EXPECT_EQ(Bytes(reinterpret_cast<const unsigned char*>(words.data()),
                        reinterpret_cast<const unsigned char*>(words.data() + words.size())),
                  c.held);

        ClientRecord client{};
        client.swapped = c.msb;
        client.errorValue = 99;
        std::vector<CARD32> dispatched = words;
        EXPECT_EQ(requestdriver::DispatchRequest(&client, dispatched.data(), c.units), Success);
        EXPECT_EQ(seen.vector, c.msb ? kSwapped : kOwn);
        EXPECT_EQ(seen.units, c.units);
        EXPECT_EQ(seen.bytes, c.held);
        EXPECT_EQ(seen.errorValue, 0u) << "a fresh request";

        seen = Seen{};
        client.errorValue = 99;
        EXPECT_EQ(requestdriver::RunRequest(&client, Recording<kOwn>, c.request, c.units), Success);
        EXPECT_EQ(seen.bytes, c.held);
        EXPECT_EQ(client.requestBuffer, nullptr) << "the copy is gone";
    }
    ProcVector[kOpcode] = own;
    SwappedProcVector[kOpcode] = swapped;
}

}  // namespace
