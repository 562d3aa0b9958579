// The ordered map of identifiers in use: the first free identifier of a
// range over a full part, over word and page edges, and after frees.
// gtest comes first: the X headers define None, which gtest uses as a name.
#include <gtest/gtest.h>

#include "dix/resource_id_map.h"

#include <vector>

namespace {

constexpr XID kLast = RESOURCE_ID_MASK;

class IdMap : public testing::Test {
protected:
    void SetUp() override { InitResourceIdMap(map); }
    void TearDown() override { FreeResourceIdMap(map); }
    void Use(XID first, XID last) {
        for (XID id = first; id <= last; id++) ASSERT_TRUE(MarkResourceIdUsed(map, id));
    }
    ResourceIdMap map{};
};

TEST_F(IdMap, AFullPartHasNoFreeIdentifier) {
    Use(0, kLast);
    EXPECT_EQ(map.fullPageCount, 1024);
    EXPECT_EQ(FirstFreeResourceId(map, 0, kLast), -1);
    EXPECT_EQ(FirstFreeResourceId(map, 32, kLast), -1);
    // One freed anywhere is found from below, and nothing above it.
    MarkResourceIdFree(map, 0x2ABCDE);
    EXPECT_EQ(FirstFreeResourceId(map, 0, kLast), 0x2ABCDE);
    EXPECT_EQ(FirstFreeResourceId(map, 0x2ABCDF, kLast), -1);
    EXPECT_EQ(FirstFreeResourceId(map, 0, 0x2ABCDD), -1);
    ASSERT_TRUE(MarkResourceIdUsed(map, 0x2ABCDE));
    EXPECT_EQ(FirstFreeResourceId(map, 0, kLast), -1);
    // Freeing every identifier releases every page.
    for (XID id = 0; id <= kLast; id++) MarkResourceIdFree(map, id);
    EXPECT_EQ(map.fullPageCount, 0);
    for (int p = 0; p < 1024; p++) EXPECT_EQ(map.pages[p], nullptr);
}

TEST_F(IdMap, FirstFreeAcrossWordAndPageEdges) {
    struct Case {
        const char* name;
        std::vector<std::pair<XID, XID>> used;  // runs in use, inclusive
        XID first, last;
        long answer;
    };
    const Case cases[] = {
        {"empty map", {}, 5, 9, 5},
        {"empty range", {}, 9, 5, -1},
        {"run to the end of a word", {{0, 63}}, 0, kLast, 64},
        {"run to the end of a page", {{0, 4095}}, 0, kLast, 4096},
        {"run over three pages", {{10, 3 * 4096 + 7}}, 10, kLast, 3 * 4096 + 8},
        {"free below the start only", {{100, 5000}}, 100, kLast, 5001},
        {"start inside a free gap", {{0, 10}, {12, 20}}, 11, 20, 11},
        {"answer past the range", {{0, 99}}, 0, 99, -1},
        {"the last identifier", {{0, kLast - 1}}, 0, kLast, static_cast<long>(kLast)},
        {"full pages then a partial page", {{0, 8191}, {8193, 8200}}, 0, kLast, 8192},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FreeResourceIdMap(map);
        for (auto [a, b] : c.used) Use(a, b);
        EXPECT_EQ(FirstFreeResourceId(map, c.first, c.last), c.answer);
    }
}

TEST_F(IdMap, MarkingTwiceCountsOnce) {
    ASSERT_TRUE(MarkResourceIdUsed(map, 7));
    ASSERT_TRUE(MarkResourceIdUsed(map, 7));
    EXPECT_TRUE(ResourceIdUsed(map, 7));
    MarkResourceIdFree(map, 7);
    EXPECT_FALSE(ResourceIdUsed(map, 7));
    EXPECT_EQ(map.pages[0], nullptr) << "the emptied page is released";
}

}  // namespace
