// Plane copies from eight-bit to one-bit drawables.
#include "cfb/copy_plane_to_bitmap.h"

#include <cassert>
#include <cstring>

#include "cfb/get_spans.h"
#include "mfb/bit_masks.h"

std::uint32_t cfbGatherPlane(const unsigned char* pixels, int count, int bit) {
    if (bit < 0 || bit > 7) return 0;
    std::uint32_t bits = 0;
    int k = 0;
    // Eight pixels at a time: the plane bit of each byte lands on bit 8i,
    // and one multiplication moves bit 8i to bit 56 + i for every i at
    // once without carries (no two partial products meet).
    for (; k + 8 <= count; k += 8) {
        std::uint64_t v;
        std::memcpy(&v, pixels + k, sizeof v);
        v = (v >> bit) & 0x0101010101010101ull;
        bits |= static_cast<std::uint32_t>((v * 0x0102040810204080ull) >> 56) << k;
    }
    for (; k < count; ++k) bits |= static_cast<std::uint32_t>((pixels[k] >> bit) & 1) << k;
    return bits;
}

int cfbPlaneIndex(unsigned long plane) {
    if (plane == 0) return 8;
    return __builtin_ctzl(plane);
}

void cfbCopyPlane8to1(DrawablePtr source, DrawablePtr destination, int alu, RegionPtr region, DDXPointPtr points,
                      unsigned long planeMask, unsigned long bitPlane) {
    if (!(planeMask & 1)) return;
    const long n = RegionNumRects(region);
    if (n <= 0) return;
    const int bit = cfbPlaneIndex(bitPlane);
    const MergeRopRec& rop = mergeRopBits[alu & 15];
    const bool copy = alu == GXcopy;
    const CfbPixels src = cfbDrawablePixels(source);
    const MfbPixels dst = mfbDrawablePixels(destination);
    const BoxRecord* boxes = RegionRects(region);
    for (long b = 0; b < n; ++b) {
        const BoxRecord& box = boxes[b];
        const int w = box.x2 - box.x1;
        const int h = box.y2 - box.y1;
        if (w <= 0 || h <= 0) continue;
        assert(points[b].x >= 0 && points[b].y >= 0 && points[b].x + w <= src.width && points[b].y + h <= src.height);
        for (int r = 0; r < h; ++r) {
            const unsigned char* s = src.base + static_cast<std::ptrdiff_t>(points[b].y + r) * src.stride + points[b].x;
            MfbBits* d = mfbWordAt(dst, box.x1, box.y1 + r);
            // Each destination word takes the pixels of the run that fall in
            // it, gathered into their bit positions.
            int x = box.x1;
            const int end = box.x2;
            while (x < end) {
                const int offset = x & MFB_PIM;
                const int take = (MFB_PPW - offset) < (end - x) ? MFB_PPW - offset : end - x;
                const MfbBits m = take == MFB_PPW ? MFB_ALL_ONES : (endtab[take] << offset);
                const MfbBits g = cfbGatherPlane(s, take, bit) << offset;
                if (copy)
                    *d = (*d & ~m) | g;
                else
                    *d = mfbMergeRopMask(rop, g, *d, m);
                s += take;
                x += take;
                ++d;
            }
        }
    }
}

void cfbCopyImagePlane(DrawablePtr source, DrawablePtr destination, int alu, RegionPtr region, DDXPointPtr points,
                       unsigned long planeMask) {
    cfbCopyPlane8to1(source, destination, alu, region, points, ~0ul, planeMask);
}
