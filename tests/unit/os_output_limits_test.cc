// The judge of a client's unsent output, on a clock of the test's own: the
// hard limit closes at once, the soft limit only once the output has stayed
// above it for the soft limit's time, counted afresh after it drops below,
// across the clock's wrap.
// gtest comes first: the X headers define None, which gtest uses as a name.
#include <gtest/gtest.h>

#include "os/output_limits.h"

#include <vector>

#include "server_limits.h"

namespace {

constexpr size_t kSoft = kClientOutputSoftLimit;
constexpr size_t kHard = kClientOutputHardLimit;
constexpr CARD32 kTime = kClientOutputSoftLimitMillis;

TEST(OutputLimits, VerdictsFollowTheOutputAndTheClock) {
    struct Step {
        size_t unsent;
        CARD32 now;
        OutputVerdict verdict;
        bool overSoft;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    constexpr auto Keep = OutputVerdict::Keep;
    constexpr auto Close = OutputVerdict::Close;
    const Case cases[] = {
        {"up to the soft limit is kept for good",
         {{kSoft, 1000, Keep, false}, {kSoft, 1000 + 10 * kTime, Keep, false}}},
        {"past the hard limit closes at once", {{kHard + 1, 5, Close, false}}},
        {"at the hard limit the soft limit's time still runs",
         {{kHard, 5, Keep, true}, {kHard, 5 + kTime, Close, true}}},
        {"above the soft limit closes once its time has run",
         {{kSoft + 1, 100, Keep, true},
          {kSoft + 1, 100 + kTime - 1, Keep, true},
          {kSoft + 1, 100 + kTime, Close, true}}},
        {"dropping below starts the time afresh",
         {{kSoft + 1, 0, Keep, true},
          {kSoft, kTime - 1, Keep, false},
          {kSoft + 1, kTime, Keep, true},
          {kSoft + 1, 2 * kTime - 1, Keep, true},
          {kSoft + 1, 2 * kTime, Close, true}}},
        {"across the clock's wrap", {{kSoft + 1, 0xFFFFFF00u, Keep, true}, {kSoft + 1, kTime - 0x100, Close, true}}},
        {"a clock that seems to run back passes no time",
         {{kSoft + 1, 5000, Keep, true}, {kSoft + 1, 4000, Keep, true}, {kSoft + 1, 5000 + kTime, Close, true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OutputLimitState state;
        int n = 0;
        for (const Step& step : c.steps) {
            SCOPED_TRACE(n++);
            EXPECT_EQ(JudgeClientOutput(&state, step.unsent, step.now), step.verdict);
            EXPECT_EQ(state.overSoft, step.overSoft);
        }
    }
}

TEST(OutputLimits, TimeLeftCountsDownToTheDeadline) {
    OutputLimitState state;
    ASSERT_EQ(JudgeClientOutput(&state, kSoft + 1, 1000), OutputVerdict::Keep);
    EXPECT_EQ(SoftLimitMillisLeft(state, 1000), kTime);
    EXPECT_EQ(SoftLimitMillisLeft(state, 1000 + kTime - 1), 1u);
    EXPECT_EQ(SoftLimitMillisLeft(state, 1000 + kTime), 0u);
    EXPECT_EQ(SoftLimitMillisLeft(state, 1000 + 3 * kTime), 0u);
}

}  // namespace
