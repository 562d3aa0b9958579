// The judge of a client's unsent output, on a clock of the test's own: the
// hard limit closes at once, the soft limit only once the output has stayed
// above it for the soft limit's time, counted afresh after it drops below,
// across the clock's wrap.
// gtest comes first: the X headers define None, which gtest uses as a name.
#include <gtest/gtest.h>

#include "os/output_limits.h"

#include <algorithm>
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

// A reply head of the given total size in the client's byte order.
std::vector<unsigned char> ReplyHead(size_t total, bool bigEndian) {
    std::vector<unsigned char> head(32, 0);
    head[0] = X_Reply;
    const auto words = static_cast<CARD32>((total - 32) / 4);
    for (int i = 0; i < 4; i++) head[bigEndian ? 7 - i : 4 + i] = static_cast<unsigned char>(words >> (8 * i));
    return head;
}

TEST(OutputLimits, AReplyLargerThanTheHardLimitPassesWholeAndOnlyWhatFollowsItCounts) {
    for (const bool big : {false, true}) {
        SCOPED_TRACE(big ? "B client" : "l client");
        OutputLimitState state;
        CARD32 replyLeft = 0;  // the client record's count of the reply under way
        const size_t reply = kHard + kHard / 2;
        const auto head = ReplyHead(reply, big);
        const unsigned char event[32] = {KeyPress};
        // The head, then the rows in pieces of 1 MB: queued whole.
        NoteOutputPiece(&state, &replyLeft, head.data(), head.size(), head.size(), 0, big);
        size_t unsent = head.size();
        EXPECT_EQ(JudgeClientOutput(&state, unsent, 0, replyLeft != 0), OutputVerdict::Keep);
        const std::vector<unsigned char> rows(size_t{1} << 20, X_Reply);
        while (unsent < reply) {
            const size_t piece = std::min(rows.size(), reply - unsent);
            NoteOutputPiece(&state, &replyLeft, rows.data(), piece, piece, unsent, big);
            unsent += piece;
            EXPECT_EQ(JudgeClientOutput(&state, unsent, 0, replyLeft != 0), OutputVerdict::Keep);
        }
        EXPECT_EQ(replyLeft, 0u);
        // Events behind it count against the limit from the reply's end on.
        NoteOutputPiece(&state, &replyLeft, event, sizeof event, sizeof event, unsent, big);
        EXPECT_EQ(JudgeClientOutput(&state, unsent + kHard - 32, 0), OutputVerdict::Keep);
        EXPECT_EQ(JudgeClientOutput(&state, reply + kHard + 1, 0), OutputVerdict::Close);
        // Once drained below the limit, the allowance is gone.
        OutputLimitState drained = state;
        EXPECT_EQ(JudgeClientOutput(&drained, kHard, 0), OutputVerdict::Keep);
        EXPECT_EQ(JudgeClientOutput(&drained, kHard + 1, 0), OutputVerdict::Close);
    }
}

TEST(OutputLimits, SmallRepliesAndEventsGetNoAllowance) {
    OutputLimitState state;
    CARD32 replyLeft = 0;
    const auto head = ReplyHead(4096, false);
    NoteOutputPiece(&state, &replyLeft, head.data(), head.size(), head.size(), kHard - 100, false);
    EXPECT_EQ(state.replyAllowance, 4096u) << "the reply that crosses the limit passes";
    NoteOutputPiece(&state, &replyLeft, head.data() + 32, 4064, 4064, kHard - 100 + 32, false);
    EXPECT_EQ(JudgeClientOutput(&state, kHard - 100 + 4096, 0), OutputVerdict::Keep);
    EXPECT_EQ(JudgeClientOutput(&state, kHard + 4096 + 1, 0), OutputVerdict::Close);
    OutputLimitState fresh;
    CARD32 freshReplyLeft = 0;
    const unsigned char event[32] = {ClientMessage};
    NoteOutputPiece(&fresh, &freshReplyLeft, event, sizeof event, sizeof event, kHard, false);
    EXPECT_EQ(fresh.replyAllowance, 0u);
    EXPECT_EQ(JudgeClientOutput(&fresh, kHard + 32, 0), OutputVerdict::Close);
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
