#include "os/output_limits.h"

#include "server_limits.h"

OutputVerdict JudgeClientOutput(OutputLimitState* state, size_t unsent, CARD32 now) {
    if (unsent > kClientOutputHardLimit) return OutputVerdict::Close;
    if (unsent <= kClientOutputSoftLimit) {
        state->overSoft = false;
        return OutputVerdict::Keep;
    }
    if (!state->overSoft) {
        state->overSoft = true;
        state->overSoftSince = now;
        return OutputVerdict::Keep;
    }
    return SoftLimitMillisLeft(*state, now) == 0 ? OutputVerdict::Close : OutputVerdict::Keep;
}

CARD32 SoftLimitMillisLeft(const OutputLimitState& state, CARD32 now) {
    // Differences of wrapping clock values: a clock that seems to run back
    // (now before the start) counts as no time passed.
    const auto passed = static_cast<INT32>(now - state.overSoftSince);
    if (passed < 0) return kClientOutputSoftLimitMillis;
    const auto elapsed = static_cast<CARD32>(passed);
    return elapsed >= kClientOutputSoftLimitMillis ? 0 : kClientOutputSoftLimitMillis - elapsed;
}
