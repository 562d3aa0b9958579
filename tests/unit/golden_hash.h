// The hash of the recorded golden tables: 64-bit FNV-1a over bytes, so a
// table entry names a whole drawable's pixels or a list of regions.
#ifndef QZ_TESTS_UNIT_GOLDEN_HASH_H
#define QZ_TESTS_UNIT_GOLDEN_HASH_H

#include <cstdint>
#include <vector>

struct GoldenHash {
    std::uint64_t value = 1469598103934665603ull;
    void Byte(std::uint8_t b) {
        value ^= b;
        value *= 1099511628211ull;
    }
    void Bytes(const std::vector<std::uint8_t>& bytes) {
        for (std::uint8_t b : bytes) Byte(b);
    }
    // The eight bytes of v, lowest first.
    void Word(std::uint64_t v) {
        for (int i = 0; i < 8; ++i) Byte(static_cast<std::uint8_t>(v >> (8 * i)));
    }
};

inline std::uint64_t GoldenHashOf(const std::vector<std::uint8_t>& bytes) {
    GoldenHash h;
    h.Bytes(bytes);
    return h.value;
}

#endif
