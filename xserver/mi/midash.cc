/*
 * Leaves the current dash, drops whole turns of the list and walks the remainder.
 */
#include "mi/midash.h"

void miStepDash(int dist, int* index, const unsigned char* list, int n, int* offset) {
    if (!list || n <= 0 || dist < 0) return;
    int dashIndex = *index;
    if (dashIndex < 0 || dashIndex >= n) dashIndex = 0;
    int dashOffset = *offset;
    // Unsigned, as every caller's distances are non-negative.
    auto remaining = static_cast<unsigned int>(list[dashIndex] - dashOffset);
    if (static_cast<unsigned int>(dist) < remaining) {
        *index = dashIndex;
        *offset = dashOffset + dist;
        return;
    }
    unsigned int rest = static_cast<unsigned int>(dist) - remaining;
    if (++dashIndex == n) dashIndex = 0;
    unsigned int total = 0;
    for (int i = 0; i < n; ++i) total += list[i];
    // Without this return the modulo below would divide by zero.
    if (total == 0) return;
    // With dashes 4 and 2, from index 0 offset 1, a step of 10 leaves 7 after the first dash and 1
    // after the modulo, so it ends at index 1 offset 1.
    if (rest >= total) rest %= total;
    while (rest >= list[dashIndex]) {
        rest -= list[dashIndex];
        if (++dashIndex == n) dashIndex = 0;
    }
    *index = dashIndex;
    *offset = static_cast<int>(rest);
}
