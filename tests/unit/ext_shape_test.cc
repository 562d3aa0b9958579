// RegionOperate on a window of its own: what a missing source means for
// each operation, and that a region that cannot be made leaves the old
// shape in place with no SetShape call.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <utility>
#include <vector>

#include "alloc_fault.h"
#include "ext/shape.h"
#include "region/regions.h"
#include "screen_records.h"
#include "window_records.h"

namespace {

using Pixels = std::set<std::pair<int, int>>;

// Global because the screen procedure receives just the window. SetUp clears it, and the loops
// clear it again for each round.
int setShapeCalls = 0;
void CountSetShape(WindowPtr) {
    setShapeCalls++;
}

// Turns a region into its set of pixels, so two regions compare equal however they are cut into
// rectangles. Boxes are half open: x2 and y2 lie outside.
Pixels PixelsOf(RegionPtr region) {
    Pixels out;
    for (long i = 0; i < RegionNumRects(region); i++) {
        const BoxRecord& b = RegionRects(region)[i];
        for (int y = b.y1; y < b.y2; y++)
            for (int x = b.x1; x < b.x2; x++) out.insert({x, y});
    }
    return out;
}

// The expected side of the comparisons, worked out without the region code. Box(4, 4, 2, 2) holds
// the four pixels from (4, 4) to (5, 5).
Pixels Box(int x, int y, int w, int h) {
    Pixels out;
    for (int j = y; j < y + h; j++)
        for (int i = x; i < x + w; i++) out.insert({i, j});
    return out;
}

RegionPtr NewBox(int x, int y, int w, int h) {
    BoxRecord box{static_cast<short>(x), static_cast<short>(y), static_cast<short>(x + w), static_cast<short>(y + h)};
    return miRegionCreate(&box, 1);
}

// A bordered 10 by 20 child of a parent, on a screen whose SetShape counts.
struct ShapeFixture : ::testing::Test {
    ScreenRecord screen{};
    WindowRecord parent{};
    WindowRecord window{};
    WindowOptionalRecord optional{};

    void SetUp() override {
        screen.SetShape = CountSetShape;
        parent.header.screen = &screen;
        window.header.screen = &screen;
        window.header.width = 10;
        window.header.height = 20;
        // The border widens the default bounding region: a 10 by 20 window with border 2 covers 14
        // by 24, starting at (-2, -2).
        window.borderWidth = 2;
        // A window without a parent counts as the root, for which RegionOperate does nothing.
        window.parent = &parent;
        window.optional = &optional;
        setShapeCalls = 0;
    }
    void TearDown() override {
        miRegionDestroy(optional.boundingShape);
        miRegionDestroy(optional.clipShape);
    }
};

TEST_F(ShapeFixture, MissingSourceIsEmptyExceptUnderSet) {
    // The window's bounding default is (-2, -2) to (12, 22).
    const Pixels prior = Box(0, 0, 4, 4);
    struct Case {
        const char* name;
        int op;
        bool shaped;
        bool wantShape;
        Pixels want;
    };
    // A null shape means unshaped, while an empty region is a shape that covers nothing. wantShape
    // keeps the two apart: set ends with null, intersect and invert with an empty region. Subtract
    // on an unshaped window takes nothing from the default and stores that default as the shape.
    const Case cases[] = {
        {"set removes the shape", ShapeSetOp, true, false, {}},
        {"union keeps the shape", ShapeUnionOp, true, true, prior},
        {"union keeps the window unshaped", ShapeUnionOp, false, false, {}},
        {"intersect empties", ShapeIntersectOp, true, true, {}},
        {"intersect on unshaped empties", ShapeIntersectOp, false, true, {}},
        {"subtract keeps the shape", ShapeSubtractOp, true, true, prior},
        {"subtract on unshaped gives the default", ShapeSubtractOp, false, true, Box(-2, -2, 14, 24)},
        {"invert empties", ShapeInvertOp, true, true, {}},
        {"invert on unshaped empties", ShapeInvertOp, false, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        miRegionDestroy(optional.boundingShape);
        optional.boundingShape = c.shaped ? NewBox(0, 0, 4, 4) : nullptr;
        setShapeCalls = 0;
        // The offset of 3, 3 has no source to move, so it must not shift the shape that is already
        // there.
        ASSERT_EQ(RegionOperate(nullptr, &window, ShapeBoundingKind, &optional.boundingShape, nullptr, c.op, 3, 3,
                                CreateBoundingShape),
                  Success);
        // SetShape is called once even where the shape ends as it began, as in the union cases.
        EXPECT_EQ(setShapeCalls, 1);
        ASSERT_EQ(optional.boundingShape != nullptr, c.wantShape);
        if (c.wantShape) {
            EXPECT_EQ(PixelsOf(optional.boundingShape), c.want);
        }
    }
}

TEST_F(ShapeFixture, BadOperationAndRootChangeNothing) {
    ClientRecord client{};
    optional.clipShape = NewBox(1, 1, 2, 2);
    // The operations run from 0 to 4, so 5 is the first invalid one, and it is reported back in
    // errorValue.
    EXPECT_EQ(RegionOperate(&client, &window, ShapeClipKind, &optional.clipShape, NewBox(0, 0, 5, 5), 5, 0, 0,
                            CreateClipShape),
              BadValue);
    EXPECT_EQ(client.errorValue, 5u);
    window.parent = nullptr;
    // Operation 7 is invalid too, yet the answer is Success: the root is recognised before the
    // operation is looked at.
    EXPECT_EQ(RegionOperate(&client, &window, ShapeClipKind, &optional.clipShape, NewBox(0, 0, 5, 5), 7, 0, 0,
                            CreateClipShape),
              Success);
    EXPECT_EQ(setShapeCalls, 0);
    EXPECT_EQ(PixelsOf(optional.clipShape), Box(1, 1, 2, 2));
}

// Each allocation of the combine fails in turn: the request answers
// BadAlloc, the old shape stays and SetShape is not called; once every
// allocation succeeds the result is the model's.
TEST_F(ShapeFixture, AllocationFailureKeepsTheOldShape) {
    struct Case {
        const char* name;
        int op;
        bool shaped;
        Pixels want;
    };
    const Pixels prior = Box(0, 0, 6, 6);
    // Prior covers 0 to 5 and source 4 to 9 on both axes, so they share the 2 by 2 square at (4,
    // 4). The results of the operations therefore all differ.
    const Pixels source = Box(4, 4, 6, 6);
    // Takes its first set by value, so erasing from it leaves the caller's prior or source intact
    // for the other cases.
    auto minus = [](Pixels a, const Pixels& b) {
        for (const auto& p : b) a.erase(p);
        return a;
    };
    Pixels united = prior;
    united.insert(source.begin(), source.end());
    const Case cases[] = {
        {"union", ShapeUnionOp, true, united},
        {"intersect", ShapeIntersectOp, true, Box(4, 4, 2, 2)},
        {"subtract", ShapeSubtractOp, true, minus(prior, source)},
        {"subtract from the default", ShapeSubtractOp, false, minus(Box(-2, -2, 14, 24), source)},
        {"invert", ShapeInvertOp, true, minus(source, prior)},
    };
    bool injected = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // n moves the failure one allocation further each round. The loop ends at the first round
        // in which nothing failed, and that round also checks the finished shape.
        for (long n = 1;; n++) {
            miRegionDestroy(optional.boundingShape);
            optional.boundingShape = c.shaped ? NewBox(0, 0, 6, 6) : nullptr;
            // Shape and source are made afresh for each round and before the fault is armed, so
            // the failure falls inside RegionOperate.
            RegionPtr src = NewBox(4, 4, 6, 6);
            setShapeCalls = 0;
            const long before = allocfault::Injected();
            allocfault::FailNth(n);
            const int result = RegionOperate(nullptr, &window, ShapeBoundingKind, &optional.boundingShape, src, c.op, 0,
                                             0, CreateBoundingShape);
            // Disarmed before the checks, since building the pixel sets allocates.
            allocfault::FailNth(0);
            if (allocfault::Injected() == before) {
                ASSERT_EQ(result, Success);
                EXPECT_EQ(setShapeCalls, 1);
                ASSERT_NE(optional.boundingShape, nullptr);
                EXPECT_EQ(PixelsOf(optional.boundingShape), c.want);
                break;
            }
            injected = true;
            SCOPED_TRACE(n);
            EXPECT_EQ(result, BadAlloc);
            EXPECT_EQ(setShapeCalls, 0);
            if (c.shaped) {
                ASSERT_NE(optional.boundingShape, nullptr);
                EXPECT_EQ(PixelsOf(optional.boundingShape), prior);
            } else {
                // An unshaped window must stay unshaped: a default region built on the way may not
                // be left behind as its shape.
                EXPECT_EQ(optional.boundingShape, nullptr);
            }
        }
    }
    if (!injected) GTEST_SKIP() << "the server's own allocator is linked in: no fault was injected";
}

TEST(ShapeNotify, SwapperTurnsEveryField) {
    // Bytes 8 to 15 are four two-byte fields, the first of them 0xFFFE or -2, so a negative
    // position is covered. Bytes 16 to 19 are one four-byte field, and byte 20 is single and
    // stays.
    const unsigned char raw[32] = {64, 1, 0x12, 0x34, 1, 2, 3, 4, 0xFF, 0xFE, 0, 7, 0, 10, 1, 0,
                                   9,  8, 7,    6,    1, 0, 0, 0, 0,    0,    0, 0, 0, 0,  0, 0};
    xEvent from;
    xEvent to;
    std::memcpy(&from, raw, sizeof from);
    // The filler shows up in the comparison wherever the swapper does not write, including the
    // zero bytes at the end.
    std::memset(&to, 0xAA, sizeof to);
    SShapeNotifyEvent(&from, &to);
    const unsigned char want[32] = {64, 1, 0x34, 0x12, 4, 3, 2, 1, 0xFE, 0xFF, 7, 0, 10, 0, 0, 1,
                                    6,  7, 8,    9,    1, 0, 0, 0, 0,    0,    0, 0, 0,  0, 0, 0};
    EXPECT_EQ(std::memcmp(&to, want, sizeof want), 0);
}

}  // namespace
