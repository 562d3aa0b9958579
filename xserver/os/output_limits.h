// The bounds on a client's unsent output: a hard limit that closes the
// client at once, and a soft limit that closes it when its output stays
// above it for longer than a set time (server_limits.h). Pure judgement
// over a per-connection record and a clock value, so that it can be
// tested with a clock of the test's own.
#ifndef QZ_XSERVER_OS_OUTPUT_LIMITS_H
#define QZ_XSERVER_OS_OUTPUT_LIMITS_H

#include <cstddef>

#include "osdep.h"

enum class OutputVerdict { Keep, Close };

// Judges a connection whose unsent output is now unsent bytes at clock
// value now (milliseconds, wrapping as GetTimeInMillis does): Close past
// the hard limit, or when the output has been above the soft limit for the
// soft limit's time; Keep otherwise. Starts or ends the soft limit's time.
[[nodiscard]] OutputVerdict JudgeClientOutput(OutputLimitState* state, size_t unsent, CARD32 now);

// Milliseconds from now until the soft limit's time of a connection above
// it runs out (0 when it has); meaningful only while state.overSoft.
[[nodiscard]] CARD32 SoftLimitMillisLeft(const OutputLimitState& state, CARD32 now);

#endif
