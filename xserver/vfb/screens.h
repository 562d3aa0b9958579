// The virtual framebuffer device's output side: the table of virtual
// screens, the pixmap formats, the screen initialisation that joins the
// framebuffers under the device's own procedures, and the hooks at the
// edges of the server's life. The entry points the rest of the server calls
// (vfbInitialize, InitOutput, AbortDDX, ddxGiveUp, OsVendorInit) are
// declared in core_services.h.
#ifndef QZ_XSERVER_VFB_SCREENS_H
#define QZ_XSERVER_VFB_SCREENS_H

#include <cstddef>

#include "core_services.h"
#include "graphics_context_records.h"
#include "mi/pointer.h"
#include "screen_records.h"

// One virtual screen and the memory block that holds its pixels.
struct VirtualScreenRecord {
    int screenIndex;
    int width;
    int rowBytes;  // padded to 32 bits; set by vfbScreenInit
    int height;
    int depth;
    int bitsPerPixel;             // set by vfbScreenInit
    size_t blockSize;             // bytes of the whole block
    int colormapSize;             // entries of the dump colormap
    unsigned char* pixelArea;     // first pixel; none until the block exists
    unsigned char* dumpColormap;  // first dump colormap entry
    unsigned char* dumpHeader;    // start of the block
    CARD32 blackPixelValue;
    CARD32 whitePixelValue;
    int zeroLineBias;
    int memoryKind;             // how the block was obtained (0, 1, 2), -1 for none
    int mappedFileDescriptor;   // kind 2
    char mappedFileName[1024];  // kind 2
    int segmentId;              // kind 1
};

extern VirtualScreenRecord vfbScreens[MAXSCREENS];
extern int vfbNumScreens;
// A non-zero entry announces a pixmap format of that depth (0 to 32).
extern int vfbPixmapDepths[MAXDEPTH + 1];

// What the device gives the pointer layer; its two empty slots are filled
// with the event queue's procedures when the layer takes it.
extern PointerScreenFuncs vfbPointerCursorFuncs;

// Bits per pixel of a depth: 1 for 1, 8 up to 8, 16 up to 16, else 32.
constexpr int vfbBitsPerPixel(int depth) {
    if (depth == 1) return 1;
    if (depth <= 8) return 8;
    if (depth <= 16) return 16;
    return 32;
}

// The screen initialisation InitOutput hands to AddScreen. false when the
// framebuffer memory cannot be had, the depth's bits per pixel are not
// supported (only 1 and 8 are), or the framebuffer's set-up fails; no slot
// is replaced then.
Bool vfbScreenInit(int index, ScreenPtr screen, int argc, char** argv);

// The device's slots, dispatching by bits per pixel to the one-bit or the
// eight-bit framebuffer.
Bool vfbMultiDepthCreateGC(GCPtr gc);
void vfbMultiDepthGetImage(DrawablePtr drawable, int x, int y, int width, int height, unsigned int format,
                           CARD32 planeMask, char* destination);
void vfbMultiDepthGetSpans(DrawablePtr drawable, int maxWidth, DDXPointPtr points, int* widths, int count,
                           char* destination);
// TRUE whatever it is asked: the screen saver counts the screen as blanked
// by the device and the pixels stay.
Bool vfbSaveScreen(ScreenPtr screen, int on);
// The pointer never passes to another screen.
Bool vfbCursorOffScreen(ScreenPtr* screen, int* x, int* y);
void vfbCrossScreen(ScreenPtr screen, Bool entering);

// Usage lines of device options that nothing parses.
void ddxUseMsg();
// 1, -1 or 0 as a is greater than, less than or equal to b.
int compare(int a, int b);

#endif
