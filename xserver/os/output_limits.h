// The bounds on a client's unsent output: a hard limit that closes the
// client at once, and a soft limit that closes it when its output stays
// above it for longer than a set time (server_limits.h). Pure judgement
// over a per-connection record and a clock value, so that it can be
// tested with a clock of the test's own.
#ifndef QZ_XSERVER_OS_OUTPUT_LIMITS_H
#define QZ_XSERVER_OS_OUTPUT_LIMITS_H

#include <cstddef>

#include "connection_records.h"

enum class OutputVerdict { Keep, Close };

// Judges a connection whose unsent output is now unsent bytes at clock
// value now (milliseconds, wrapping as GetTimeInMillis does): Close past
// the hard limit, or when the output has been above the soft limit for the
// soft limit's time; Keep otherwise. Starts or ends the soft limit's time.
// replyUnderway: a reply is partly queued (the allowance of a big one
// lasts at least until it is whole).
[[nodiscard]] OutputVerdict JudgeClientOutput(OutputLimitState* state, size_t unsent, CARD32 now,
                                              bool replyUnderway = false);

// What a piece of output is to the reply tracking.
enum class ReplyPiece { NotAReply, Start, Continued };

// Notes one piece of output (count bytes of data, padded to piece bytes)
// about to be queued for a running client whose byte order is bigEndian,
// and answers what it is. *replyLeft is the client's count of the bytes
// of the reply being queued that are still to come (the client record's
// replyBytesRemaining, which the reply callbacks are told): a reply's
// head starts a reply of the length it gives, and the pieces after it
// belong to it until it is complete. A reply queued while the unsent
// output (unsent, before it) leaves less room than it needs under the
// hard limit becomes the connection's allowance above that limit.
ReplyPiece NoteOutputPiece(OutputLimitState* state, CARD32* replyLeft, const unsigned char* data, size_t count,
                           size_t piece, size_t unsent, bool bigEndian);

// Whether unsent bytes are past the hard limit, the allowance counted.
[[nodiscard]] bool PastHardLimit(const OutputLimitState& state, size_t unsent);

// Milliseconds from now until the soft limit's time of a connection above
// it runs out (0 when it has); meaningful only while state.overSoft.
[[nodiscard]] CARD32 SoftLimitMillisLeft(const OutputLimitState& state, CARD32 now);

#endif
