// Test helpers for regions: a brute-force pixel model on a 64x64 grid that
// can sit anywhere in the 16-bit plane, its own canonical box builder, a
// canonical-form checker, and regions made directly from box lists.
#ifndef QZ_TESTS_UNIT_REGION_MODEL_H
#define QZ_TESTS_UNIT_REGION_MODEL_H

#include <bitset>
#include <cstdint>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "operating_system.h"
#include "region_records.h"

inline bool operator==(const BoxRecord& a, const BoxRecord& b) {
    return a.x1 == b.x1 && a.y1 == b.y1 && a.x2 == b.x2 && a.y2 == b.y2;
}

namespace regionmodel {

constexpr int kGrid = 64;

inline std::string BoxText(const BoxRecord& b) {
    std::ostringstream s;
    s << "(" << b.x1 << "," << b.y1 << "," << b.x2 << "," << b.y2 << ")";
    return s.str();
}

inline std::string BoxesText(const std::vector<BoxRecord>& boxes) {
    std::string text = "{";
    for (const BoxRecord& b : boxes) text += BoxText(b);
    return text + "}";
}

// A set of pixels of the 64x64 grid whose top-left pixel is (ox, oy).
struct PixelSet {
    int ox = 0, oy = 0;
    std::bitset<kGrid * kGrid> bits;

    bool Has(int x, int y) const {
        int gx = x - ox, gy = y - oy;
        return gx >= 0 && gy >= 0 && gx < kGrid && gy < kGrid && bits[gy * kGrid + gx];
    }
    void Set(int x, int y) {
        int gx = x - ox, gy = y - oy;
        if (gx >= 0 && gy >= 0 && gx < kGrid && gy < kGrid) bits[gy * kGrid + gx] = true;
    }
    // Fills [x1, x2) x [y1, y2), cut to the grid.
    void Fill(long x1, long y1, long x2, long y2) {
        for (long y = y1; y < y2; ++y)
            for (long x = x1; x < x2; ++x) Set(static_cast<int>(x), static_cast<int>(y));
    }
    size_t Count() const { return bits.count(); }
};

// The canonical box list of a pixel set: one run per maximal row segment,
// rows with equal runs grouped into maximal bands.
inline std::vector<BoxRecord> CanonicalBoxes(const PixelSet& p) {
    std::vector<BoxRecord> out;
    std::vector<std::pair<int, int>> prevRuns;
    size_t prevStart = 0;
    bool prevRow = false;  // the last row held runs and ended the output
    for (int gy = 0; gy < kGrid; ++gy) {
        std::vector<std::pair<int, int>> runs;
        for (int gx = 0; gx < kGrid;) {
            if (!p.bits[gy * kGrid + gx]) {
                ++gx;
                continue;
            }
            int start = gx;
            while (gx < kGrid && p.bits[gy * kGrid + gx]) ++gx;
            runs.push_back({start + p.ox, gx + p.ox});
        }
        int y = gy + p.oy;
        if (runs.empty()) {
            prevRow = false;
            continue;
        }
        if (prevRow && runs == prevRuns) {
            for (size_t i = prevStart; i < out.size(); ++i) out[i].y2 = static_cast<short>(y + 1);
            continue;
        }
        prevStart = out.size();
        for (auto [x1, x2] : runs)
            out.push_back(BoxRecord{static_cast<short>(x1), static_cast<short>(y), static_cast<short>(x2),
                                    static_cast<short>(y + 1)});
        prevRuns = runs;
        prevRow = true;
    }
    return out;
}

inline std::vector<BoxRecord> Boxes(const RegionRecord* r) {
    long n = RegionNumRects(r);
    const BoxRecord* b = RegionRects(r);
    return std::vector<BoxRecord>(b, b + n);
}

// Pixels of a region placed on the grid at (ox, oy); boxes must lie inside.
inline PixelSet Pixels(const RegionRecord* r, int ox, int oy) {
    PixelSet p;
    p.ox = ox;
    p.oy = oy;
    for (const BoxRecord& b : Boxes(r)) p.Fill(b.x1, b.y1, b.x2, b.y2);
    return p;
}

// Empty when the region is in canonical form, else what is wrong.
inline std::string CheckCanonical(const RegionRecord* r) {
    if (!r->data) {
        if (r->extents.x1 >= r->extents.x2 || r->extents.y1 >= r->extents.y2)
            return "single rectangle is degenerate " + BoxText(r->extents);
        return "";
    }
    long n = r->data->numRects;
    if (n == 0) {
        if (r->data != &miEmptyData) return "empty region holds its own block";
        if (r->extents.x2 != r->extents.x1 || r->extents.y2 != r->extents.y1)
            return "empty region has extents " + BoxText(r->extents);
        return "";
    }
    if (n == 1) return "one box held in a block";
    if (n > r->data->size) return "count above capacity";
    const BoxRecord* b = r->data->rects();
    BoxRecord ext = {b[0].x1, b[0].y1, b[n - 1].x2, b[n - 1].y2};
    long prevBand = -1, prevCount = 0;
    long i = 0;
    while (i < n) {
        long start = i;
        for (; i < n && b[i].y1 == b[start].y1; ++i) {
            if (b[i].x1 >= b[i].x2 || b[i].y1 >= b[i].y2) return "degenerate box " + BoxText(b[i]);
            if (b[i].y2 != b[start].y2) return "band with unequal bottoms at " + BoxText(b[i]);
            if (i > start && b[i].x1 <= b[i - 1].x2) return "boxes touch or overlap in a band at " + BoxText(b[i]);
            if (b[i].x1 < ext.x1) ext.x1 = b[i].x1;
            if (b[i].x2 > ext.x2) ext.x2 = b[i].x2;
        }
        long count = i - start;
        if (prevBand >= 0) {
            if (b[start].y1 < b[prevBand].y2) return "bands overlap at " + BoxText(b[start]);
            if (b[start].y1 == b[prevBand].y2 && count == prevCount) {
                bool same = true;
                for (long k = 0; k < count; ++k)
                    same = same && b[prevBand + k].x1 == b[start + k].x1 && b[prevBand + k].x2 == b[start + k].x2;
                if (same) return "equal touching bands not coalesced at " + BoxText(b[start]);
            }
        }
        prevBand = start;
        prevCount = count;
    }
    if (!(ext == r->extents)) return "extents " + BoxText(r->extents) + " should be " + BoxText(ext);
    return "";
}

// A region holding exactly the given canonical box list, built without the
// code under test.
inline void InitFromBoxes(RegionRecord* r, const std::vector<BoxRecord>& boxes) {
    if (boxes.empty()) {
        r->extents = BoxRecord{0, 0, 0, 0};
        r->data = &miEmptyData;
        return;
    }
    if (boxes.size() == 1) {
        r->extents = boxes[0];
        r->data = nullptr;
        return;
    }
    auto* d = static_cast<RegionData*>(Xalloc(sizeof(RegionData) + boxes.size() * sizeof(BoxRecord)));
    d->size = static_cast<long>(boxes.size());
    d->numRects = static_cast<long>(boxes.size());
    std::memcpy(d->rects(), boxes.data(), boxes.size() * sizeof(BoxRecord));
    BoxRecord e = {boxes.front().x1, boxes.front().y1, boxes.back().x2, boxes.back().y2};
    for (const BoxRecord& b : boxes) {
        if (b.x1 < e.x1) e.x1 = b.x1;
        if (b.x2 > e.x2) e.x2 = b.x2;
    }
    r->extents = e;
    r->data = d;
}

inline void FreeRegion(RegionRecord* r) {
    if (r->data && r->data->size) Xfree(r->data);
    r->data = &miEmptyData;
}

// A region owned by a test; released on scope exit.
struct TestRegion {
    RegionRecord r{};
    TestRegion() { InitFromBoxes(&r, {}); }
    explicit TestRegion(const std::vector<BoxRecord>& boxes) { InitFromBoxes(&r, boxes); }
    explicit TestRegion(const PixelSet& p) { InitFromBoxes(&r, CanonicalBoxes(p)); }
    ~TestRegion() { FreeRegion(&r); }
    TestRegion(const TestRegion&) = delete;
    TestRegion& operator=(const TestRegion&) = delete;
    RegionRecord* get() { return &r; }
};

// Random pixel sets with structure: unions of rectangles, holes, stripes.
struct Generator {
    std::mt19937 rng;
    explicit Generator(uint32_t seed) : rng(seed) {}

    int Uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }

    PixelSet Random(int ox, int oy) {
        PixelSet p;
        p.ox = ox;
        p.oy = oy;
        int kind = Uniform(0, 9);
        if (kind == 0) return p;  // empty
        if (kind == 1) {          // one rectangle
            int x1 = Uniform(0, kGrid - 1), y1 = Uniform(0, kGrid - 1);
            p.Fill(ox + x1, oy + y1, ox + Uniform(x1 + 1, kGrid), oy + Uniform(y1 + 1, kGrid));
            return p;
        }
        int n = Uniform(1, kind < 6 ? 6 : 20);
        int maxSide = Uniform(2, kGrid);
        for (int i = 0; i < n; ++i) {
            int x1 = Uniform(0, kGrid - 1), y1 = Uniform(0, kGrid - 1);
            int x2 = std::min(kGrid, x1 + Uniform(1, maxSide));
            int y2 = std::min(kGrid, y1 + Uniform(1, maxSide));
            bool hole = kind >= 8 && Uniform(0, 2) == 0;
            for (int y = y1; y < y2; ++y)
                for (int x = x1; x < x2; ++x) p.bits[y * kGrid + x] = !hole;
        }
        return p;
    }

    BoxRecord RandomBox(int ox, int oy, int margin) {
        int x1 = Uniform(-margin, kGrid + margin), y1 = Uniform(-margin, kGrid + margin);
        int x2 = Uniform(-margin, kGrid + margin), y2 = Uniform(-margin, kGrid + margin);
        auto clampShort = [](long v) { return static_cast<short>(v < -32768 ? -32768 : v > 32767 ? 32767 : v); };
        return BoxRecord{clampShort(ox + x1), clampShort(oy + y1), clampShort(ox + x2), clampShort(oy + y2)};
    }
};

// Where the grid is placed: at the origin and against both ends of the
// coordinate range.
struct Placement {
    const char* name;
    int ox, oy;
};
inline constexpr Placement kPlacements[] = {
    {"origin", 0, 0},
    {"max", 32767 - kGrid, 32767 - kGrid},
    {"min", -32767, -32767},
    {"mixed", -32767, 32767 - kGrid},
};

}  // namespace regionmodel

#endif
