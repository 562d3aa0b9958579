#include "os/output_limits.h"

#include <X11/Xproto.h>

#include <algorithm>

#include "server_limits.h"

void NoteOutputPiece(OutputLimitState* state, const unsigned char* data, size_t count, size_t piece, size_t unsent,
                     bool bigEndian) {
    if (state->replyLeft) {
        state->replyLeft -= std::min(state->replyLeft, piece);
        return;
    }
    if (count < 8 || data[0] != X_Reply) return;
    const CARD32 words = bigEndian ? (CARD32{data[4]} << 24 | CARD32{data[5]} << 16 | CARD32{data[6]} << 8 | data[7])
                                   : (CARD32{data[7]} << 24 | CARD32{data[6]} << 16 | CARD32{data[5]} << 8 | data[4]);
    const size_t total = sizeof(xGenericReply) + size_t{words} * 4;
    state->replyLeft = total - std::min(total, piece);
    if (unsent + total > kClientOutputHardLimit) state->replyAllowance = std::max(state->replyAllowance, total);
}

bool PastHardLimit(const OutputLimitState& state, size_t unsent) {
    return unsent > kClientOutputHardLimit + state.replyAllowance;
}

OutputVerdict JudgeClientOutput(OutputLimitState* state, size_t unsent, CARD32 now) {
    if (PastHardLimit(*state, unsent)) return OutputVerdict::Close;
    // The allowance of a big reply ends once the output is below the limit
    // again with no reply half queued.
    if (unsent <= kClientOutputHardLimit && state->replyLeft == 0) state->replyAllowance = 0;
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
