// The stipple tables, their builders, the nibble stores along a run and
// the glyph clip masks.
#include "cfb/stipple_tables.h"

#include <cassert>

#include "cfb/raster_op_reduction.h"

// Zero equals neither fill style, so the first cfb8CheckStipple or cfb8CheckOpaqueStipple builds
// the tables whatever the zeroed key fields below happen to match.
int cfb8StippleMode = 0;
int cfb8StippleAlu = 0;
CARD32 cfb8StippleFg = 0;
CARD32 cfb8StippleBg = 0;
CARD32 cfb8StipplePm = 0;
int cfb8StippleRRop = 0;
CfbBits cfb8StippleAnd[16] = {};
CfbBits cfb8StippleXor[16] = {};

namespace {

// Stores nibble n into a whole word; the pure form (opaque tables with
// reduced rop GXcopy) does not read the destination.
template <bool kPure>
inline void StoreWhole(unsigned char* p, unsigned n) {
    if constexpr (kPure) {
        cfbStoreWord(p, cfb8StippleXor[n]);
    } else {
        cfbStoreWord(p, cfb8StippleWord(cfbLoadWord(p), n));
    }
}

// Splits the run into a partial first word, whole words and a partial last word, and spends one
// nibble on each. With x = 6 and width 9, pixels 6 and 7 are the partial start, 8 to 11 a whole
// word and 12 to 14 the partial end: three nibbles.
template <bool kPure>
void Run32(unsigned char* row, int x, int width, CfbBits bits) {
    const CfbRunMasks masks = cfbMaskRun(x, width);
    // Steps back to the start of the word holding x, because bit 0 of a nibble belongs to the
    // word's first pixel and not to x. For x = 6 that is byte 4, and pixel 6 takes bit 2.
    unsigned char* p = row + static_cast<std::ptrdiff_t>(x >> CFB_PWSH) * sizeof(CfbBits);
    auto next = [&bits] {
        const unsigned n = bits & 15;
        bits = (bits >> 4) | (bits << 28);
        return n;
    };
    if (masks.startMask) {
        // A partial word still uses up a full nibble; otherwise the following words would be out
        // of phase with the pattern.
        const unsigned n = next();
        cfbStoreWord(p, cfb8StippleWordMasked(cfbLoadWord(p), n, masks.startMask));
        p += sizeof(CfbBits);
    }
    const int whole = masks.wholeWords;
    // The 32 bits repeat after eight words, so words eight apart share a nibble. Writing them out
    // of order is harmless, since a word's result depends on its own old value and nibble alone.
    // The width limit makes sure there are at least eight whole words.
    if (cfb8StippleRRop == GXcopy && width >= 64 && whole > 0) {
        // Column order: the eight nibbles of the pattern row each go down
        // their column of words at a stride of eight.
        for (int c = 0; c < 8 && c < whole; ++c) {
            const unsigned n = (bits >> (4 * c)) & 15;
            for (int k = c; k < whole; k += 8) StoreWhole<kPure>(p + k * sizeof(CfbBits), n);
        }
        // The column loop left bits unrotated, so it is brought forward here for the end word.
        // Eight nibbles are a full turn, so just the remainder counts: 18 whole words leave 2 and
        // rotate by 8. Zero is skipped because a shift by 32 is undefined.
        const int r = whole & 7;
        if (r) bits = (bits >> (4 * r)) | (bits << (32 - 4 * r));
        p += static_cast<std::ptrdiff_t>(whole) * sizeof(CfbBits);
    } else {
        for (int k = 0; k < whole; ++k, p += sizeof(CfbBits)) StoreWhole<kPure>(p, next());
    }
    if (masks.endMask) {
        const unsigned n = next();
        cfbStoreWord(p, cfb8StippleWordMasked(cfbLoadWord(p), n, masks.endMask));
    }
}

// The bits of one stipple row in column order, repeating after its last
// column, four at a time. A holding word keeps the fetched bits; a fetch
// takes at most 32 bits and never passes the end of the row, so only the
// row's own words are read.
class StippleStream {
public:
    StippleStream(const unsigned char* row, int width, int column) : row_(row), width_(width), column_(column) {
        assert(column >= 0 && column < width);
    }
    // Refills until four bits are held, which takes several fetches for a narrow stipple. With
    // width 3 from column 0, two fetches give six bits; the nibble is columns 0, 1, 2, 0, and
    // columns 1 and 2 stay held.
    unsigned Next4() {
        while (count_ < 4) {
            const int take = width_ - column_ < 32 ? width_ - column_ : 32;
            // At most 3 bits are held when a fetch starts, so with 32 new ones the total of 35
            // fits the 64-bit word.
            hold_ |= static_cast<std::uint64_t>(Fetch(column_, take)) << count_;
            count_ += take;
            column_ += take;
            if (column_ >= width_) column_ = 0;
        }
        const unsigned n = static_cast<unsigned>(hold_ & 15);
        hold_ >>= 4;
        count_ -= 4;
        return n;
    }

private:
    // take bits (1 to 32) of the row from column on, with column + take at
    // most the row's width.
    CfbBits Fetch(int column, int take) const {
        const int word = column >> 5;
        const int offset = column & 31;
        CfbBits v = cfbLoadWord(row_ + word * 4) >> offset;
        // The next word is read just when the bits cross into it, which also means offset is at
        // least 1 and the left shift at most 31.
        if (offset + take > 32) v |= cfbLoadWord(row_ + (word + 1) * 4) << (32 - offset);
        // The mask table ends at index 31, so a full 32-bit fetch must bypass it.
        return take == 32 ? v : v & ~cfb8BitLenMasks[take];
    }

    const unsigned char* row_;
    int width_;
    int column_;
    std::uint64_t hold_ = 0;
    int count_ = 0;
};

}  // namespace

// Pixels outside the nibble get and 0xFF and xor 0, which leaves them as they were. For GXcopy
// with foreground 0x12 and all planes, nibble 5 (mask 0x00FF00FF) gets and word 0xFF00FF00 and xor
// word 0x00120012.
Bool cfb8SetStipple(int alu, CARD32 foreground, CARD32 planeMask) {
    cfb8StippleMode = FillStippled;
    cfb8StippleAlu = alu;
    // The key is stored masked to eight bits because the check functions compare it with masked
    // values; unmasked, a GC with higher bits set would rebuild on each check.
    cfb8StippleFg = foreground & 0xFF;
    cfb8StipplePm = planeMask & 0xFF;
    CfbBits a, x;
    cfb8StippleRRop = cfbReduceRasterOp(alu, foreground, planeMask, &a, &x);
    for (int n = 0; n < 16; ++n) {
        const CfbBits m = cfb8StippleMasks[n];
        cfb8StippleAnd[n] = a | ~m;
        cfb8StippleXor[n] = x & m;
    }
    return TRUE;
}

Bool cfb8SetOpaqueStipple(int alu, CARD32 foreground, CARD32 background, CARD32 planeMask) {
    cfb8StippleMode = FillOpaqueStippled;
    cfb8StippleAlu = alu;
    cfb8StippleFg = foreground & 0xFF;
    cfb8StippleBg = background & 0xFF;
    cfb8StipplePm = planeMask & 0xFF;
    CfbBits af, xf, ab, xb;
    const int ropFg = cfbReduceRasterOp(alu, cfb8StippleFg, cfb8StipplePm, &af, &xf);
    const int ropBg = cfbReduceRasterOp(alu, cfb8StippleBg, cfb8StipplePm, &ab, &xb);
    // GXcopy here means both and words are 0, and so are all sixteen combined ones below. The pure
    // store in cfb8StippleRun32 depends on that.
    cfb8StippleRRop = ropFg == ropBg ? ropFg : GXset;
    for (int n = 0; n < 16; ++n) {
        const CfbBits m = cfb8StippleMasks[n];
        // Takes the foreground's word where the mask is set and the background's elsewhere: each
        // OR turns the other side's bytes into all ones, so the AND lets one through.
        cfb8StippleAnd[n] = (af | ~m) & (ab | m);
        cfb8StippleXor[n] = (xf & m) | (xb & ~m);
    }
    return TRUE;
}

void cfb8StippleRun32(unsigned char* row, int x, int width, CfbBits bits) {
    if (width <= 0) return;
    // The mode matters as well as the rop: transparent tables reduced to GXcopy still keep the
    // pixels of 0 bits, so they have to read the destination.
    if (cfb8StippleRRop == GXcopy && cfb8StippleMode == FillOpaqueStippled)
        Run32<true>(row, x, width, bits);
    else
        Run32<false>(row, x, width, bits);
}

void cfb8StippleRunAnyWidth(unsigned char* row, int x, int width, const unsigned char* stippleRow, int stippleWidth,
                            int startColumn) {
    if (width <= 0 || stippleWidth <= 0) return;
    // The stream starts at the column of the word's first pixel, so the partial start word can
    // take a complete nibble and mask off what lies left of x.
    StippleStream stream(stippleRow, stippleWidth, startColumn);
    const CfbRunMasks masks = cfbMaskRun(x, width);
    unsigned char* p = row + static_cast<std::ptrdiff_t>(x >> CFB_PWSH) * sizeof(CfbBits);
    if (masks.startMask) {
        cfbStoreWord(p, cfb8StippleWordMasked(cfbLoadWord(p), stream.Next4(), masks.startMask));
        p += sizeof(CfbBits);
    }
    for (int k = 0; k < masks.wholeWords; ++k, p += sizeof(CfbBits))
        cfbStoreWord(p, cfb8StippleWord(cfbLoadWord(p), stream.Next4()));
    if (masks.endMask) cfbStoreWord(p, cfb8StippleWordMasked(cfbLoadWord(p), stream.Next4(), masks.endMask));
}

// Walks the region band by band, builds one mask per band and copies it to the rows the band
// covers. Rows above, between and below the bands get 0. The boxes must be in region order: bands
// top to bottom, boxes left to right within a band.
int cfb8ComputeClipMasks32(const BoxRecord* boxes, int count, int x, int y, int width, int height, CARD32* masks) {
    assert(width >= 1 && width <= 32);
    if (width > 32) width = 32;
    const long right = static_cast<long>(x) + width;
    const long bottom = static_cast<long>(y) + height;
    const BoxRecord* box = boxes;
    const BoxRecord* end = boxes + count;
    if (count <= 0) return 0;
    while (box != end && box->y2 <= y) ++box;
    if (box == end || box->y1 >= bottom) return 0;
    const short firstBand = box->y1;
    while (box != end && box->y1 == firstBand && box->x2 <= x) ++box;
    if (box == end || box->y1 >= bottom) return 0;
    // One box holding the whole rectangle answers 1 before a mask is written. Coverage by several
    // bands is found through partIn and partOut below.
    if (box->x1 <= x && right <= box->x2 && box->y1 <= y && bottom <= box->y2) return 1;

    bool partIn = false, partOut = false;
    int row = 0;
    while (box != end && box->y1 < bottom) {
        const short bandTop = box->y1;
        const short bandBottom = box->y2;
        // Rows between the previous band, or the rectangle's top, and this band are hidden.
        for (; row < height && y + row < bandTop; ++row) {
            masks[row] = 0;
            partOut = true;
        }
        if (row >= height) break;
        while (box != end && box->y1 == bandTop && box->x2 <= x) ++box;
        CfbBits bits = 0;
        // Boxes ending at or before x were passed above and those starting at or after right stop
        // the loop, so both table indexes stay within 1 to 31. With x = 100 and width 32, a box
        // from 104 to 110 gives 0xFFFFFFF0 AND 0x000003FF = 0x3F0, bits 4 to 9.
        for (; box != end && box->y1 == bandTop && box->x1 < right; ++box) {
            const bool cutLeft = box->x1 > x;
            const bool cutRight = box->x2 < right;
            if (cutLeft && cutRight)
                bits |= cfb8BitLenMasks[box->x1 - x] & ~cfb8BitLenMasks[box->x2 - x];
            else if (cutLeft)
                bits |= cfb8BitLenMasks[box->x1 - x];
            else if (cutRight)
                bits |= ~cfb8BitLenMasks[box->x2 - x];
            else
                bits = CFB_ALL_ONES;
        }
        if (bits != 0) partIn = true;
        // A box reaching the right edge also sets the bits past width, so a fully covered row
        // compares equal to all ones even for a rectangle narrower than 32.
        if (bits != CFB_ALL_ONES) partOut = true;
        // The boxes of a band share top and bottom, so one mask holds for all its rows.
        for (; row < height && y + row < bandBottom; ++row) masks[row] = bits;
        while (box != end && box->y1 == bandTop) ++box;
    }
    for (; row < height; ++row) {
        masks[row] = 0;
        partOut = true;
    }
    if (!partIn) return 0;
    return partOut ? 2 : 1;
}
