#include "mfb/mfbcmap.h"

#include "colormapst.h"
#include "dix/dx_cmap.h"

// FIXME: the depth-1 screen's own colormap procedures (the fixed two-cell
// gray map, its installation and colour rounding) come with the depth-1
// screen set-up.
Bool mfbCreateDefColormap(ScreenPtr screen) {
    VisualPtr visual = nullptr;
    for (int i = 0; i < screen->numVisuals; i++) {
        if (screen->visuals[i].vid == screen->rootVisual) {
            visual = &screen->visuals[i];
            break;
        }
    }
    if (!visual) return FALSE;
    ColormapPtr colormap = nullptr;
    if (CreateColormap(screen->defaultColormap, screen, visual, &colormap, AllocNone, 0) != Success) return FALSE;
    screen->InstallColormap(colormap);
    return TRUE;
}
