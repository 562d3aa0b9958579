#include "os/output_limits.h"

#include <X11/Xproto.h>

#include <algorithm>

#include "os/client_io.h"
#include "server_limits.h"

ReplyPiece NoteOutputPiece(OutputLimitState* state, CARD32* replyLeft, const unsigned char* data, size_t count,
                           size_t piece, size_t unsent, bool bigEndian) {
    if (*replyLeft) {
        *replyLeft -= static_cast<CARD32>(std::min<size_t>(*replyLeft, piece));
        return ReplyPiece::Continued;
    }
    if (count == 0 || data[0] != X_Reply) return ReplyPiece::NotAReply;
    // A head too short to hold the length counts as a reply of 32 bytes.
    const CARD32 words = count >= 8 ? Read32(reinterpret_cast<const char*>(data) + 4, bigEndian) : 0;
    const size_t total = sizeof(xGenericReply) + size_t{words} * 4;
    *replyLeft = static_cast<CARD32>(total - std::min(total, piece));
    if (unsent + total > kClientOutputHardLimit) state->replyAllowance = std::max(state->replyAllowance, total);
    return ReplyPiece::Start;
}

bool PastHardLimit(const OutputLimitState& state, size_t unsent) {
    return unsent > kClientOutputHardLimit + state.replyAllowance;
}

OutputVerdict JudgeClientOutput(OutputLimitState* state, size_t unsent, CARD32 now, bool replyUnderway) {
    if (PastHardLimit(*state, unsent)) return OutputVerdict::Close;
    // The allowance of a big reply ends once the output is below the limit
    // again with no reply half queued.
    if (unsent <= kClientOutputHardLimit && !replyUnderway) state->replyAllowance = 0;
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
