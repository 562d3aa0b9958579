// Visuals and colormaps of the colour framebuffer: which visuals a screen
// announces, how a requested colour is rounded to what a visual shows,
// what the cells of static colormaps hold, and the default colormap.
#ifndef QZ_XSERVER_CFB_COLORMAPS_H
#define QZ_XSERVER_CFB_COLORMAPS_H

#include "colormap_records.h"
#include "basic_types.h"
#include "screen_records.h"

// One depth waiting to be turned into visuals by cfbInitVisuals.
struct VisualTypeEntry {
    VisualTypeEntry* next;
    int depth;
    int bitsPerRGB;
    int classMask;  // bit c set for each visual class c offered
    int count;      // number of classes in classMask
};

// The pending depths, consumed and emptied by cfbInitVisuals.
extern VisualTypeEntry* cfbVisuals;

// The order in which the classes of one depth become visuals.
inline constexpr int cfbVisualPriority[6] = {PseudoColor, DirectColor, GrayScale, StaticColor, TrueColor, StaticGray};

// Appends a pending depth offering the classes of classMask; false when
// memory is short.
[[nodiscard]] Bool cfbSetVisualTypes(int depth, int classMask, int bitsPerRGB);

// Builds the screen's visuals and depths, in freshly allocated arrays, from
// the pending list or, when it is empty, from the server's pixmap formats:
// a format whose bits per pixel b has bit b - 1 set in sizes offers all six
// classes (TrueColor and DirectColor only above depth 10, StaticGray only
// at depth 1), any other format none. Visual identifiers are new
// server-made identifiers. *rootDepth 0 takes any depth; the first visual
// found of the wanted class (defaultColorVisualClass, any when negative)
// gives the default visual and the root depth. false when memory is short
// or no visual qualifies.
[[nodiscard]] Bool cfbInitVisuals(VisualPtr* visuals, DepthPtr* depths, int* visualCount, int* depthCount,
                                  int* rootDepth, VisualID* defaultVisual, unsigned long sizes, int bitsPerRGB);

// The screen's ResolveColor: rounds a requested colour in place to what
// the visual can show.
void cfbResolveColor(unsigned short* red, unsigned short* green, unsigned short* blue, VisualPtr visual);

// The screen's CreateColormap: fills the cells of static colormaps
// (StaticGray, StaticColor, TrueColor); dynamic ones are left as made.
// Always TRUE.
Bool cfbInitializeColormap(ColormapPtr colormap);

// Makes the screen's default colormap under its default colormap
// identifier for the server's client, allocates white from the screen's
// white pixel and black from its black pixel, stores the pixels found as
// the screen's white and black, and installs the map. false when the map
// cannot be made or a colour cannot be had.
[[nodiscard]] Bool cfbCreateDefColormap(ScreenPtr screen);

// Expands colour definitions of a DirectColor map, given by channel index,
// into definitions of every pixel that holds such an index, each carrying
// the map's present colours for its three indices. outputs must have room
// for one entry per distinct pixel of the visual (2 to the depth). Answers
// the number of output definitions.
int cfbExpandDirectColors(ColormapPtr colormap, int count, const xColorItem* inputs, xColorItem* outputs);

#endif
