// Dash stepping: exact positions, and steps that add up.
#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <vector>

#include "mi/midash.h"

namespace {

// Where a walk through a dash list stands: the dash's index and the pixels already used of it. The
// defaulted comparison lets one check cover both.
struct Position {
    int index, offset;
    bool operator==(const Position&) const = default;
};

// Takes the start by value, so miStepDash moves a copy and one start can serve several walks.
Position Step(const std::vector<unsigned char>& dashes, Position from, int dist) {
    miStepDash(dist, &from.index, dashes.data(), static_cast<int>(dashes.size()), &from.offset);
    return from;
}

TEST(MiStepDash, Positions) {
    struct Case {
        const char* name;
        std::vector<unsigned char> dashes;
        Position from;
        int dist;
        Position expected;
    };
    // In {1,2,3,4}, 5 uses up the dashes of 1 and 2 and leaves 2 in the third, giving (2, 2). In
    // {3,5}, 8000001 % 8 = 1, so offset 2 becomes 3.
    const Case cases[] = {
        {"{4,4}: 4 reaches the off dash", {4, 4}, {0, 0}, 4, {1, 0}},
        {"{4,4}: 3 more stay in it", {4, 4}, {1, 0}, 3, {1, 3}},
        {"within the current dash", {4, 4}, {0, 1}, 2, {0, 3}},
        {"{1,2,3,4} offset 5 starts at (2, 2)", {1, 2, 3, 4}, {0, 0}, 5, {2, 2}},
        {"a whole pattern returns to the same place", {1, 2, 3, 4}, {2, 1}, 10, {2, 1}},
        {"many patterns wrap by the modulo first", {3, 5}, {1, 2}, 8 * 1000000 + 1, {1, 3}},
        {"the largest distance", {255, 1}, {0, 0}, INT_MAX, {1, 0}},     // INT_MAX % 256 = 255
        {"0 moves nothing", {4, 4}, {1, 2}, 0, {1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Step(c.dashes, c.from, c.dist), c.expected);
    }
}

TEST(MiStepDash, StepsAddUp) {
    std::mt19937 rng(3441);
    std::uniform_int_distribution<int> length(1, 255), count(1, 6), dist(0, 3000);
    for (int n = 0; n < 2000; ++n) {
        // Doubling keeps the list even, from 2 to 12 entries.
        std::vector<unsigned char> dashes(2 * count(rng));
        for (auto& d : dashes) d = static_cast<unsigned char>(length(rng));
        Position start = Step(dashes, {0, 0}, dist(rng));
        int a = dist(rng), b = dist(rng);
        ASSERT_EQ(Step(dashes, Step(dashes, start, a), b), Step(dashes, start, a + b)) << n;
        Position p = Step(dashes, start, a);
        ASSERT_GE(p.offset, 0);
        // The offset stays below the dash's length: a dash that is just used up is reported as the
        // next one at offset 0.
        ASSERT_LT(p.offset, dashes[p.index]);
    }
}

TEST(MiStepDash, ListsTheGCNeverHoldsLeaveThePositionAlone) {
    // The lengths sum to 0, so there is no pattern length to reduce a distance by.
    std::vector<unsigned char> zeros = {0, 0};
    EXPECT_EQ(Step(zeros, {0, 0}, 7), (Position{0, 0}));
    Position p{0, 0};
    miStepDash(5, &p.index, nullptr, 0, &p.offset);
    EXPECT_EQ(p, (Position{0, 0}));
}

}  // namespace
