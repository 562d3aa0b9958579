#include "vfb/vfb_out.h"

#include "dix/dx_main.h"
#include "dix/dx_utils.h"
#include "os.h"

vfbScreenInfo vfbScreens[MAXSCREENS];
int vfbNumScreens = 1;
bool vfbPixmapDepths[MAXDEPTH + 1];

namespace {

constexpr int kDefaultWidth = 1280;
constexpr int kDefaultHeight = 1024;
constexpr int kDefaultDepth = 8;
constexpr int kDotsPerInch = 100;
constexpr int kScanlinePad = 32;

constexpr int BitsPerPixelOfDepth(int depth) {
    if (depth == 1) return 1;
    if (depth <= 8) return 8;
    if (depth <= 16) return 16;
    return 32;
}

// Millimetres of a length in pixels at the screen's resolution, rounded.
constexpr short MillimetresOf(int pixels) {
    return static_cast<short>((pixels * 254 + kDotsPerInch * 5) / (kDotsPerInch * 10));
}

Bool vfbSaveScreen(ScreenPtr, int) {
    return TRUE;
}

Bool vfbCloseScreen(int, ScreenPtr) {
    return TRUE;
}

}  // namespace

void vfbInitialize() {
    for (auto& s : vfbScreens) {
        s = vfbScreenInfo{kDefaultWidth, kDefaultHeight, kDefaultDepth, 0, 1, 0};
    }
    vfbNumScreens = 1;
    for (bool& enabled : vfbPixmapDepths) enabled = false;
    vfbPixmapDepths[1] = true;
}

void OsVendorInit() {}

void InitOutput(ScreenInfoRecord* info, int argc, char** argv) {
    info->imageByteOrder = LSBFirst;
    info->bitmapBitOrder = LSBFirst;
    info->bitmapScanlineUnit = 32;
    info->bitmapScanlinePad = kScanlinePad;

    bool depthInUse[MAXDEPTH + 1];
    for (int d = 0; d <= MAXDEPTH; d++) depthInUse[d] = vfbPixmapDepths[d];
    for (int i = 0; i < vfbNumScreens; i++) depthInUse[vfbScreens[i].depth] = true;

    info->numPixmapFormats = 0;
    for (int d = 1; d <= MAXDEPTH; d++) {
        if (!depthInUse[d]) continue;
        if (info->numPixmapFormats >= MAXFORMATS) FatalError("MAXFORMATS is too small for this server\n");
        PixmapFormatRecord& format = info->formats[info->numPixmapFormats++];
        format.depth = static_cast<CARD8>(d);
        format.bitsPerPixel = static_cast<CARD8>(BitsPerPixelOfDepth(d));
        format.scanlinePad = kScanlinePad;
    }

    for (int i = 0; i < vfbNumScreens; i++) {
        if (AddScreen(vfbScreenInit, argc, argv) == -1) FatalError("Couldn't add screen %d", i);
    }
}

// The least screen a generation needs: its geometry, pixels and the slots
// the core calls on every screen. The framebuffers fill the rest once they
// exist.
// FIXME: framebuffer memory, depths, visuals and the drawing slots.
Bool vfbScreenInit(int index, ScreenPtr screen, int, char**) {
    const vfbScreenInfo& s = vfbScreens[index];
    screen->width = static_cast<short>(s.width);
    screen->height = static_cast<short>(s.height);
    screen->mmWidth = MillimetresOf(s.width);
    screen->mmHeight = MillimetresOf(s.height);
    screen->rootDepth = static_cast<CARD8>(s.depth);
    screen->whitePixel = s.whitePixel;
    screen->blackPixel = s.blackPixel;
    screen->minInstalledCmaps = 1;
    screen->maxInstalledCmaps = 1;
    screen->CloseScreen = vfbCloseScreen;
    screen->SaveScreen = vfbSaveScreen;
    screen->BlockHandler = NoopDDA;
    screen->WakeupHandler = NoopDDA;
    return TRUE;
}

// No framebuffer memory is held yet, so there is nothing to release.
void ddxGiveUp() {}

void AbortDDX() {
    ddxGiveUp();
}
