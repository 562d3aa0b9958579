// Raster-op reduction of the colour framebuffer.
#include "cfb/raster_op_reduction.h"

// Per bit, the xor word is the function's result for a destination bit of 0, and the and word is 1
// where a destination bit of 1 would change that result.
int cfbReduceRasterOp(int alu, CARD32 pixel, CARD32 planeMask, CfbBits* andWord, CfbBits* xorWord) {
    const CfbBits s = cfbFillWord(pixel);
    const CfbBits pm = cfbFillWord(planeMask);
    CfbBits a = 0;
    CfbBits x = 0;
    // Each function as the pair of words that gives its result from the
    // destination alone, the source being the constant s.
    switch (alu & 15) {
    case GXclear:
        a = 0;
        x = 0;
        break;
    case GXand:
        a = s;
        x = 0;
        break;
    case GXandReverse:
        a = s;
        x = s;
        break;
    case GXcopy:
        a = 0;
        x = s;
        break;
    case GXandInverted:
        a = ~s;
        x = 0;
        break;
    case GXnoop:
        a = CFB_ALL_ONES;
        x = 0;
        break;
    case GXxor:
        a = CFB_ALL_ONES;
        x = s;
        break;
    case GXor:
        a = ~s;
        x = s;
        break;
    case GXnor:
        a = ~s;
        x = ~s;
        break;
    case GXequiv:
        a = CFB_ALL_ONES;
        x = ~s;
        break;
    case GXinvert:
        a = CFB_ALL_ONES;
        x = CFB_ALL_ONES;
        break;
    case GXorReverse:
        a = ~s;
        x = CFB_ALL_ONES;
        break;
    case GXcopyInverted:
        a = 0;
        x = ~s;
        break;
    case GXorInverted:
        a = s;
        x = ~s;
        break;
    case GXnand:
        a = s;
        x = CFB_ALL_ONES;
        break;
    case GXset:
        a = 0;
        x = CFB_ALL_ONES;
        break;
    }
    // With GXcopy, pixel 0x35 and plane mask 0x0F, each byte gets and 0xF0, xor 0x05, so 0xA7
    // becomes 0xA5.
    a |= ~pm;
    x &= pm;
    *andWord = a;
    *xorWord = x;
    // The class follows from the masked words, not from alu, and the order of the tests settles
    // overlaps: GXnoop has all ones and 0, so it returns GXxor before the GXand test.
    if (a == 0) return GXcopy;
    if (a == CFB_ALL_ONES) return GXxor;
    if (x == 0) return GXand;
    // With complementary words, (d & ~x) ^ x equals d | x.
    if ((a ^ x) == CFB_ALL_ONES) return GXor;
    return GXset;
}
