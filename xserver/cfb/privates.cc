// Private areas of the colour framebuffer.
#include "cfb/privates.h"

#include "dix/privates.h"
#include "mfb/screen_init.h"
#include "mi/copy_and_image.h"

int cfbWindowPrivateIndex = -1;
int cfbGCPrivateIndex = -1;
CfbPuntCopyPlaneProcPtr cfbPuntCopyPlane = nullptr;

Bool cfbAllocatePrivates(ScreenPtr screen, int* windowIndex, int* gcIndex) {
    if (!windowIndex || !gcIndex || (*windowIndex == -1 && *gcIndex == -1)) {
        if (!mfbAllocatePrivates(screen, &cfbWindowPrivateIndex, &cfbGCPrivateIndex)) return FALSE;
        if (windowIndex) *windowIndex = cfbWindowPrivateIndex;
        if (gcIndex) *gcIndex = cfbGCPrivateIndex;
    } else {
        cfbWindowPrivateIndex = *windowIndex;
        cfbGCPrivateIndex = *gcIndex;
    }
    // Both framebuffers ask at the same indices; the larger request wins,
    // so every GC of the screen can hold a CfbGCPrivate.
    if (!AllocateWindowPrivate(screen, cfbWindowPrivateIndex, sizeof(CfbWindowPrivate)) ||
        !AllocateGCPrivate(screen, cfbGCPrivateIndex, sizeof(CfbGCPrivate))) {
        return FALSE;
    }
    cfbPuntCopyPlane = miCopyPlane;
    return TRUE;
}
