// Visuals and colormaps of the colour framebuffer.
#include "cfb/colormaps.h"

#include <cstdint>

#include "core_services.h"
#include "dix/colormaps.h"
#include "dix/resources.h"
#include "mfb/colormaps.h"
#include "operating_system.h"

// Appended to by cfbSetVisualTypes and freed by FreePending. A null head makes cfbInitVisuals
// derive its entries from the pixmap formats; a list filled beforehand takes their place.
VisualTypeEntry* cfbVisuals = nullptr;

namespace {

using u32 = std::uint32_t;

// Class masks offered by a format's depth.
constexpr int kAllClasses = 0x3F;         // StaticGray ... DirectColor
constexpr int kDecomposedClasses = 0x30;  // TrueColor and DirectColor
constexpr int kStaticGrayOnly = 0x01;

int CountBits(unsigned v) {
    int n = 0;
    for (; v; v &= v - 1) n++;
    return n;
}

// The number of values a colour mask can hold, less one.
u32 MaskValues(u32 mask, int offset) {
    // Assumes a contiguous mask that starts at offset: 0x38 >> 3 gives 7, and an empty mask gives
    // 0.
    return mask >> offset;
}

// ((v >> s) * 65535) / L: a value rounded to the visual's bits per RGB.
u32 RoundToRGBBits(u32 v, const VisualRecord* visual) {
    // Bits must lie in 1 to 16: 0 would make the divisor 0, and more than 16 a negative shift. At
    // 8 bits, 0x1234 keeps 0x12 and is stretched back to 0x1212. Even at 16 bits the product 65535
    // * 65535 fits in 32 unsigned bits.
    const int bits = visual->bitsPerRGBValue;
    const u32 limit = (u32{1} << bits) - 1;
    return ((v >> (16 - bits)) * 65535u) / limit;
}

// The component a static colour cell of index i shows for a channel of
// mask values maximum: i scaled to 0 .. 65535, then rounded to the bits per
// RGB value.
u32 StaticComponent(u32 i, u32 maximum, const VisualRecord* visual) {
    // A channel without bits has the single value 0 and would otherwise divide by zero. With
    // maximum 7 and 8 bits per RGB, i = 3 gives 28086, which rounds to 28013.
    if (maximum == 0) return 0;
    return RoundToRGBBits((i * 65535u) / maximum, visual);
}

// A requested component of a decomposed class rounded to the mask's
// values and then to the bits per RGB value.
u32 DecomposedComponent(u32 c, u32 maximum, const VisualRecord* visual) {
    if (maximum == 0) return 0;
    // Scaling by maximum + 1 splits 0 .. 65535 into equal bands: with maximum 7, 32768 falls in
    // level 4 and 65535 in level 7. The level is then expanded as StaticComponent does it, so a
    // resolved colour equals the value stored in the matching static cell.
    const u32 level = (c * (maximum + 1)) >> 16;
    return RoundToRGBBits((level * 65535u) / maximum, visual);
}

void FreePending() {
    while (cfbVisuals) {
        // The link is read before its node is freed, and the loop ends with a null head, so a
        // later cfbInitVisuals starts from an empty list.
        VisualTypeEntry* next = cfbVisuals->next;
        Xfree(cfbVisuals);
        cfbVisuals = next;
    }
}

// Masks and offsets of a decomposed visual of depth d: red takes the low
// bits, green the next, blue the top.
void FillDecomposedMasks(VisualRecord* visual, int d) {
    // Rounding up gives red the spare bit first, then green. Depth 8 splits 3, 3, 2 into masks
    // 0x07, 0x38 and 0xC0 at offsets 0, 3 and 6; depth 1 leaves green and blue with empty masks.
    const int r = (d + 2) / 3;
    const int g = (d - r + 1) / 2;
    const int b = d - r - g;
    visual->redMask = (u32{1} << r) - 1;
    visual->greenMask = ((u32{1} << g) - 1) << r;
    visual->blueMask = ((u32{1} << b) - 1) << (r + g);
    visual->offsetRed = 0;
    visual->offsetGreen = r;
    visual->offsetBlue = r + g;
}

}  // namespace

Bool cfbSetVisualTypes(int depth, int classMask, int bitsPerRGB) {
    auto* entry = static_cast<VisualTypeEntry*>(Xalloc(sizeof(VisualTypeEntry)));
    if (!entry) return FALSE;
    entry->next = nullptr;
    entry->depth = depth;
    entry->bitsPerRGB = bitsPerRGB;
    entry->classMask = classMask;
    entry->count = CountBits(static_cast<unsigned>(classMask));
    // Walking to the tail keeps call order, which becomes the order of the depths and so decides
    // which qualifying visual is found first.
    VisualTypeEntry** tail = &cfbVisuals;
    while (*tail) tail = &(*tail)->next;
    *tail = entry;
    return TRUE;
}

Bool cfbInitVisuals(VisualPtr* visualsOut, DepthPtr* depthsOut, int* visualCount, int* depthCount, int* rootDepth,
                    VisualID* defaultVisual, unsigned long sizes, int bitsPerRGB) {
    if (!cfbVisuals) {
        for (int f = 0; f < screenInfo.numPixmapFormats; f++) {
            const PixmapFormatRecord& format = screenInfo.formats[f];
            int classMask = 0;
            // The range test comes first because 0 bits per pixel would shift by -1. A sizes value
            // of 0x80 selects 8 bits per pixel.
            if (format.bitsPerPixel >= 1 && format.bitsPerPixel <= 32 &&
                ((sizes >> (format.bitsPerPixel - 1)) & 1) != 0) {
                if (format.depth > 10) {
                    classMask = kDecomposedClasses;
                } else if (format.depth == 1) {
                    classMask = kStaticGrayOnly;
                } else {
                    classMask = kAllClasses;
                }
            }
            // A format that offers no class is still queued, so its depth is announced with zero
            // visuals.
            if (!cfbSetVisualTypes(format.depth, classMask, bitsPerRGB)) {
                FreePending();
                return FALSE;
            }
        }
    }

    int ndepths = 0;
    int nvisuals = 0;
    for (VisualTypeEntry* e = cfbVisuals; e; e = e->next) {
        ndepths++;
        nvisuals += e->count;
    }
    auto* depths = static_cast<DepthPtr>(Xcalloc(sizeof(DepthRecord) * static_cast<size_t>(ndepths ? ndepths : 1)));
    auto* visuals =
        static_cast<VisualPtr>(Xcalloc(sizeof(VisualRecord) * static_cast<size_t>(nvisuals ? nvisuals : 1)));
    if (!depths || !visuals) {
        Xfree(depths);
        Xfree(visuals);
        FreePending();
        return FALSE;
    }

    int d = 0;
    int v = 0;
    for (VisualTypeEntry* e = cfbVisuals; e; e = e->next, d++) {
        VisualID* ids = nullptr;
        if (e->count > 0) {
            ids = static_cast<VisualID*>(Xalloc(sizeof(VisualID) * static_cast<size_t>(e->count)));
            if (!ids) {
                // The arrays handed out so far stay with their depths; the
                // caller's screen set-up fails.
                for (int i = 0; i < d; i++) Xfree(depths[i].visualIds);
                Xfree(depths);
                Xfree(visuals);
                FreePending();
                return FALSE;
            }
        }
        depths[d].depth = static_cast<CARD8>(e->depth);
        depths[d].numVisuals = static_cast<short>(e->count);
        depths[d].visualIds = ids;
        int slot = 0;
        for (int c : cfbVisualPriority) {
            if (!(e->classMask & (1 << c))) continue;
            VisualRecord& visual = visuals[v++];
            visual.visualClass = static_cast<short>(c);
            visual.bitsPerRGBValue = static_cast<short>(e->bitsPerRGB);
            // For TrueColor and DirectColor this value is provisional: at depth 24 it does not fit
            // a short, and the per-channel size below replaces it.
            visual.colormapEntries = static_cast<short>(1 << e->depth);
            visual.planeCount = static_cast<short>(e->depth);
            visual.vid = FakeClientID(0);
            ids[slot++] = visual.vid;
            if (c == StaticColor || c == TrueColor || c == DirectColor) {
                FillDecomposedMasks(&visual, e->depth);
                if (c != StaticColor) {
                    // No channel has a wider mask than red, so red's value count is enough for
                    // each of them: depth 24 gives 1 << 8, or 256 entries, per sub-map.
                    visual.colormapEntries = static_cast<short>(1 << ((e->depth + 2) / 3));
                }
            } else {
                visual.redMask = visual.greenMask = visual.blueMask = 0;
                visual.offsetRed = visual.offsetGreen = visual.offsetBlue = 0;
            }
        }
    }
    FreePending();

    // The first visual of the wanted class, in the wanted depth when one
    // was named, is the default.
    bool found = false;
    // Depths are tried in list order and visuals in priority order, so with no wanted class the
    // first visual of the first eligible depth wins. Without a match the arrays are still handed
    // to the caller along with FALSE.
    for (int i = 0; i < ndepths && !found; i++) {
        if (*rootDepth != 0 && depths[i].depth != *rootDepth) continue;
        for (int j = 0; j < depths[i].numVisuals && !found; j++) {
            for (int k = 0; k < nvisuals; k++) {
                if (visuals[k].vid != depths[i].visualIds[j]) continue;
                if (defaultColorVisualClass < 0 || visuals[k].visualClass == defaultColorVisualClass) {
                    *defaultVisual = visuals[k].vid;
                    *rootDepth = depths[i].depth;
                    found = true;
                }
                break;
            }
        }
    }
    *visualsOut = visuals;
    *depthsOut = depths;
    *visualCount = nvisuals;
    *depthCount = ndepths;
    // No visual of the wanted class: the screen cannot be announced.
    return found ? TRUE : FALSE;
}

void cfbResolveColor(unsigned short* red, unsigned short* green, unsigned short* blue, VisualPtr visual) {
    switch (visual->visualClass) {
    // Cells of these classes can hold arbitrary colours, so only the precision of the RGB values
    // limits the request.
    case PseudoColor:
    case DirectColor:
        *red = static_cast<unsigned short>(RoundToRGBBits(*red, visual));
        *green = static_cast<unsigned short>(RoundToRGBBits(*green, visual));
        *blue = static_cast<unsigned short>(RoundToRGBBits(*blue, visual));
        break;
    case GrayScale:
    case StaticGray: {
        // The weights add up to 100, so equal components keep their value, and the largest sum,
        // 6553500, fits in 32 bits.
        u32 y = (30u * *red + 59u * *green + 11u * *blue) / 100u;
        if (visual->visualClass == StaticGray) {
            const u32 entries = static_cast<u32>(visual->colormapEntries);
            // Snaps to the levels the static cells hold: with 4 entries, 40000 falls in level 2
            // and becomes 43690. A map with one entry would divide by zero, hence the 0.
            y = entries > 1 ? (((y * entries) >> 16) * 65535u) / (entries - 1) : 0;
        }
        const auto gray = static_cast<unsigned short>(RoundToRGBBits(y, visual));
        *red = *green = *blue = gray;
        break;
    }
    case StaticColor:
    case TrueColor:
        *red = static_cast<unsigned short>(
            DecomposedComponent(*red, MaskValues(visual->redMask, visual->offsetRed), visual));
        *green = static_cast<unsigned short>(
            DecomposedComponent(*green, MaskValues(visual->greenMask, visual->offsetGreen), visual));
        *blue = static_cast<unsigned short>(
            DecomposedComponent(*blue, MaskValues(visual->blueMask, visual->offsetBlue), visual));
        break;
    default: break;
    }
}

Bool cfbInitializeColormap(ColormapPtr colormap) {
    const VisualRecord* visual = colormap->visual;
    const u32 entries = static_cast<u32>(visual->colormapEntries);
    const u32 maxRed = MaskValues(visual->redMask, visual->offsetRed);
    const u32 maxGreen = MaskValues(visual->greenMask, visual->offsetGreen);
    const u32 maxBlue = MaskValues(visual->blueMask, visual->offsetBlue);
    switch (visual->visualClass) {
    case TrueColor:
        // Every sub-map has colormapEntries cells; cells past a channel's
        // values are filled by the same rule and never read.
        for (u32 i = 0; i < entries; i++) {
            colormap->redCells[i].color.local.red = static_cast<CARD16>(StaticComponent(i, maxRed, visual));
            colormap->greenCells[i].color.local.green = static_cast<CARD16>(StaticComponent(i, maxGreen, visual));
            colormap->blueCells[i].color.local.blue = static_cast<CARD16>(StaticComponent(i, maxBlue, visual));
        }
        break;
    case StaticColor:
        for (u32 i = 0; i < entries; i++) {
            // One cell holds the whole colour here, so the index is taken apart by the masks: at
            // depth 8, 0x4B is red 3, green 1 and blue 1.
            auto& cell = colormap->redCells[i].color.local;
            cell.red = static_cast<CARD16>(StaticComponent((i & visual->redMask) >> visual->offsetRed, maxRed, visual));
            cell.green =
                static_cast<CARD16>(StaticComponent((i & visual->greenMask) >> visual->offsetGreen, maxGreen, visual));
            cell.blue =
                static_cast<CARD16>(StaticComponent((i & visual->blueMask) >> visual->offsetBlue, maxBlue, visual));
        }
        break;
    case StaticGray:
        for (u32 i = 0; i < entries; i++) {
            auto& cell = colormap->redCells[i].color.local;
            // The last index maps to 65535: with 4 entries and 8 bits per RGB the cells hold 0,
            // 21845, 43690 and 65535.
            const auto gray = static_cast<CARD16>(StaticComponent(i, entries - 1, visual));
            cell.red = cell.green = cell.blue = gray;
        }
        break;
    default: break;
    }
    return TRUE;
}

Bool cfbCreateDefColormap(ScreenPtr screen) {
    VisualPtr visual = mfbRootVisual(screen);
    if (!visual) return FALSE;
    ColormapPtr colormap = nullptr;
    const int alloc = IsDynamicClass(visual->visualClass) ? AllocNone : AllocAll;
    if (CreateColormap(screen->defaultColormap, screen, visual, &colormap, alloc, 0) != Success) return FALSE;

    unsigned short red = 0xFFFF, green = 0xFFFF, blue = 0xFFFF;
    CARD32 white = screen->whitePixel;
    if (AllocColor(colormap, &red, &green, &blue, &white, 0) != Success) return FALSE;
    red = green = blue = 0;
    CARD32 black = screen->blackPixel;
    if (AllocColor(colormap, &red, &green, &blue, &black, 0) != Success) return FALSE;
    // Stored only after both allocations succeed, so a failure leaves the screen's pixels as they
    // were.
    screen->whitePixel = white;
    screen->blackPixel = black;
    screen->InstallColormap(colormap);
    return TRUE;
}

int cfbExpandDirectColors(ColormapPtr colormap, int count, const xColorItem* inputs, xColorItem* outputs) {
    const VisualRecord* visual = colormap->visual;
    const u32 masks[3] = {visual->redMask, visual->greenMask, visual->blueMask};
    const int offsets[3] = {visual->offsetRed, visual->offsetGreen, visual->offsetBlue};
    const CARD8 flags[3] = {DoRed, DoGreen, DoBlue};
    int n = 0;
    for (int d = 0; d < count; d++) {
        const xColorItem& input = inputs[d];
        for (int channel = 0; channel < 3; channel++) {
            if (!(input.flags & flags[channel])) continue;
            const int other1 = (channel + 1) % 3;
            const int other2 = (channel + 2) % 3;
            // Only the defined channel's index is kept; the loops run through the values of the
            // other two. At depth 8 a red definition gives 8 green times 4 blue values, or 32
            // pixels.
            const u32 fixed = input.pixel & masks[channel];
            // A mask ANDed with its two's complement leaves its lowest set bit, the distance
            // between neighbouring values of that channel: 0x38 gives 0x08.
            const u32 step1 = masks[other1] & (~masks[other1] + 1);
            const u32 step2 = masks[other2] & (~masks[other2] + 1);
            // A channel without bits has one value, 0.
            for (u32 a = 0;; a += step1) {
                for (u32 b = 0;; b += step2) {
                    const u32 pixel = fixed | a | b;
                    // A pixel reached from several definitions keeps one entry whose flags
                    // accumulate, so n cannot exceed the number of distinct pixels.
                    int i = 0;
                    while (i < n && outputs[i].pixel != pixel) i++;
                    if (i == n) {
                        outputs[n].pixel = pixel;
                        outputs[n].flags = 0;
                        outputs[n].pad = 0;
                        n++;
                    }
                    outputs[i].flags |= flags[channel];
                    // Colours come from the map, not from the input item, so new values must be in
                    // the cells before this call.
                    outputs[i].red = colormap->redCells[(pixel & masks[0]) >> offsets[0]].color.local.red;
                    outputs[i].green = colormap->greenCells[(pixel & masks[1]) >> offsets[1]].color.local.green;
                    outputs[i].blue = colormap->blueCells[(pixel & masks[2]) >> offsets[2]].color.local.blue;
                    // Testing after the body lets the top value, equal to the mask, be handled
                    // too, and an empty channel run once.
                    if (step2 == 0 || b >= masks[other2]) break;
                }
                if (step1 == 0 || a >= masks[other1]) break;
            }
        }
    }
    return n;
}
