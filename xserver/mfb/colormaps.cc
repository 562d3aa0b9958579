#include "mfb/colormaps.h"

#include "colormap_records.h"
#include "dix/colormaps.h"
#include "dix/resources.h"
#include "resource_records.h"
#include "dix/windows.h"

ColormapPtr mfbInstalledMaps[MAXSCREENS];

int mfbListInstalledColormaps(ScreenPtr screen, Colormap* ids) {
    // The device installs the default map before anyone can ask.
    ColormapPtr installed = mfbInstalledMaps[screen->index];
    *ids = installed ? installed->id : screen->defaultColormap;
    return 1;
}

void mfbInstallColormap(ColormapPtr colormap) {
    const int index = colormap->screen->index;
    ColormapPtr old = mfbInstalledMaps[index];
    if (colormap == old) return;
    // Every map of the screen looks the same: no colour changes, only the
    // windows are told.
    if (old) {
        Colormap id = old->id;
        (void)WalkTree(colormap->screen, TellLostMap, &id);
    }
    mfbInstalledMaps[index] = colormap;
    Colormap id = colormap->id;
    (void)WalkTree(colormap->screen, TellGainedMap, &id);
}

void mfbUninstallColormap(ColormapPtr colormap) {
    ScreenPtr screen = colormap->screen;
    if (colormap != mfbInstalledMaps[screen->index] || colormap->id == screen->defaultColormap) return;
    auto* defaultMap = static_cast<ColormapPtr>(LookupIDByType(screen->defaultColormap, ResourceTypeColormap));
    if (defaultMap) screen->InstallColormap(defaultMap);
}

Bool mfbCreateColormap(ColormapPtr colormap) {
    // Pixel 0 is white when the screen's white pixel is 0, else black; it
    // is allocated first, so the two cells land on pixels 0 and 1.
    const unsigned short first = colormap->screen->whitePixel == 0 ? 0xFFFF : 0;
    const unsigned short second = first ? 0 : 0xFFFF;
    unsigned short r = first, g = first, b = first;
    CARD32 pixel = 0;
    if (AllocColor(colormap, &r, &g, &b, &pixel, 0) != Success) return FALSE;
    r = g = b = second;
    pixel = 0;
    return AllocColor(colormap, &r, &g, &b, &pixel, 0) == Success;
}

void mfbDestroyColormap(ColormapPtr) {}

void mfbResolveColor(unsigned short* red, unsigned short* green, unsigned short* blue, VisualPtr) {
    // Luminance weights 30 : 59 : 11 in hundredths; halfway is 255 * 50.
    const unsigned i = (30u * *red + 59u * *green + 11u * *blue) >> 8;
    const unsigned short v = i >= 12750 ? 0xFFFF : 0;
    *red = *green = *blue = v;
}

VisualPtr mfbRootVisual(ScreenPtr screen) {
    return FindVisual(*screen, screen->rootVisual);
}

Bool mfbCreateDefColormap(ScreenPtr screen) {
    VisualPtr visual = mfbRootVisual(screen);
    if (!visual) return FALSE;
    ColormapPtr colormap = nullptr;
    if (CreateColormap(screen->defaultColormap, screen, visual, &colormap, AllocNone, 0) != Success) return FALSE;
    screen->InstallColormap(colormap);
    return TRUE;
}
