// The generic screen set-up every framebuffer finishes with: the screen's
// data fields, the device-independent defaults of its procedure slots, the
// screen pixmap made once the core can make pixmaps, and the per-screen
// bias of zero-width lines.
#ifndef QZ_XSERVER_MI_SCREEN_INIT_H
#define QZ_XSERVER_MI_SCREEN_INIT_H

#include "mi/backing_store.h"
#include "basic_types.h"
#include "pixmap_records.h"
#include "screen_records.h"

// The framebuffer handed over at set-up, kept in the screen-pixmap field
// until miCreateScreenResources turns it into the screen pixmap.
struct ScreenInitRecord {
    pointer framebuffer;  // first byte of the first pixel row
    int width;            // row length in pixels; 0: no framebuffer memory
};

// Fills the data fields (size, millimetres from the resolutions, depths,
// root depth and visual, one installed colormap, backing store Always, no
// save-unders) and the generic slots; with a framebuffer it installs
// miCloseScreen and registers the shared-memory framebuffer procedures;
// with backing-store procedures it starts backing store. Sets the line
// bias to 216. false when the framebuffer record cannot be allocated (the
// slots are set nonetheless). dpix and dpiy must be positive.
[[nodiscard]] Bool miScreenInit(ScreenPtr screen, pointer framebuffer, int xsize, int ysize, int dpix, int dpiy,
                                int width, int rootDepth, int numDepths, DepthPtr depths, VisualID rootVisual,
                                int numVisuals, VisualPtr visuals, const BackingStoreFuncs* bsFuncs);

// Puts a new ScreenInitRecord into the screen-pixmap field; false when it
// cannot be allocated.
[[nodiscard]] Bool miScreenDevPrivateInit(ScreenPtr screen, int width, pointer framebuffer);

// The screen's CreateScreenResources: makes the screen pixmap over the
// framebuffer (or, without framebuffer memory, keeps the framebuffer
// pointer) and frees the ScreenInitRecord. false when the pixmap cannot be
// made; the record then stays.
[[nodiscard]] Bool miCreateScreenResources(ScreenPtr screen);

// The screen's ModifyPixmapHeader: gives a pixmap header new geometry and
// pixels, a fresh serial number and one reference. false for none, for a
// width or height outside 0 .. 32767, or a negative row length.
[[nodiscard]] Bool miModifyPixmapHeader(PixmapPtr pixmap, int width, int height, int depth, int bitsPerPixel,
                                        int rowBytes, pointer data);

// The screen's CloseScreen when it has framebuffer memory: destroys the
// screen pixmap's header.
Bool miCloseScreen(int index, ScreenPtr screen);

// The screen private index holding each screen's zero-line bias, taken
// once per generation (-1 before); readers take the bias as 0 while it is
// negative.
extern int miZeroLineScreenIndex;
extern int miZeroLineGeneration;

// Stores the octant bias of zero-width lines for the screen: bit n breaks
// the Bresenham ties of lines of octant code n.
void miSetZeroLineBias(ScreenPtr screen, unsigned int bias);
// Readers take the bias through miGetZeroLineBias (mi/zero_width_lines.h).

// The bias the generic set-up stores: octant codes 3, 4, 6 and 7.
constexpr unsigned int DEFAULTZEROLINEBIAS = 0xD8;

#endif
