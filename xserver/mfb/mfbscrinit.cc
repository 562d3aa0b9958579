// Private indices, private areas and the visual of depth-1 screens.
#include "mfb/mfbscrinit.h"

#include "dix.h"
#include "dix/dx_prvt.h"
#include "dix/dx_resrc.h"

int mfbWindowPrivateIndex = -1;
int mfbGCPrivateIndex = -1;
int mfbGeneration = 0;

VisualRecord mfbVisual = {
    .vid = 0,
    .visualClass = StaticGray,
    .bitsPerRGBValue = 1,
    .colormapEntries = 2,
    .planeCount = 1,
    .redMask = 0,
    .greenMask = 0,
    .blueMask = 0,
    .offsetRed = 0,
    .offsetGreen = 0,
    .offsetBlue = 0,
};
VisualID mfbVID = 0;
DepthRecord mfbDepth = {.depth = 1, .numVisuals = 1, .visualIds = &mfbVID};

Bool mfbAllocatePrivates(ScreenPtr screen, int* windowIndex, int* gcIndex) {
    if (mfbGeneration != serverGeneration) {
        mfbWindowPrivateIndex = AllocateWindowPrivateIndex();
        mfbGCPrivateIndex = AllocateGCPrivateIndex();
        miRegisterGCPrivateIndex(mfbGCPrivateIndex);
        mfbVisual.vid = FakeClientID(0);
        mfbVID = mfbVisual.vid;
        mfbGeneration = serverGeneration;
    }
    if (windowIndex) *windowIndex = mfbWindowPrivateIndex;
    if (gcIndex) *gcIndex = mfbGCPrivateIndex;
    // The largest request for an index wins, so the colour framebuffer's
    // larger GC private at the same index covers this one.
    const Bool windowOk = AllocateWindowPrivate(screen, mfbWindowPrivateIndex, sizeof(MfbWindowPrivate));
    const Bool gcOk = AllocateGCPrivate(screen, mfbGCPrivateIndex, sizeof(MfbGCPrivate));
    return windowOk && gcOk;
}
