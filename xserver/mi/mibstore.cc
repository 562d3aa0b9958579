// Backing store: installation and the screen wrappers.
#include "mi/mibstore.h"

#include "dix.h"
#include "dix/dx_prvt.h"
#include "os.h"

// Installs a layer on a screen by saving six of its procedures in a per-screen record and putting
// wrappers in their slots, while six further slots are filled outright with stubs. A wrapped call
// finds the record through the screen's private slot, runs the saved procedure and returns its
// result unchanged. The indices and the generation stamp are shared by all screens, so
// installation must come before any wrapper runs, and closing the screen undoes the wrapping and
// frees the record.
int miBSScreenIndex = -1;
int miBSGCIndex = -1;
// Generation in which the two indices were allocated; they are valid only while it equals
// serverGeneration.
int miBSGeneration = 0;

// Each wrapper puts the saved procedure back, calls through the slot and
// installs itself again, so a layer wrapped around this one later sees a
// consistent slot.

void miInitializeBackingStore(ScreenPtr screen, const BackingStoreFuncs* funcs) {
    // The first screen of a generation allocates the indices and later screens reuse them: with
    // the stamp at 1 and serverGeneration at 2, both are allocated anew.
    if (miBSGeneration != serverGeneration) {
        miBSScreenIndex = AllocateScreenPrivateIndex();
        // Returning before the stamp is updated means the next screen tries the allocation again.
        if (miBSScreenIndex < 0) return;
        miBSGCIndex = AllocateGCPrivateIndex();
        miBSGeneration = serverGeneration;
    }
    // Both this failure and the one below return before any slot is changed, so the screen keeps
    // working without the layer.
    if (!AllocateGCPrivate(screen, miBSGCIndex, 0)) return;
    auto* priv = static_cast<BackingStoreScreenPrivate*>(Xalloc(sizeof(BackingStoreScreenPrivate)));
    if (!priv) return;
    // The old procedures must be read before the slots are overwritten, or the wrappers would save
    // themselves and call themselves endlessly.
    priv->savedCloseScreen = screen->CloseScreen;
    priv->savedGetImage = screen->GetImage;
    priv->savedGetSpans = screen->GetSpans;
    priv->savedChangeWindowAttributes = screen->ChangeWindowAttributes;
    priv->savedCreateGC = screen->CreateGC;
    priv->savedDestroyWindow = screen->DestroyWindow;
    // Only the pointer is kept, so the table must outlive this record.
    priv->funcs = funcs;

    screen->CloseScreen = miBSCloseScreen;
    screen->GetImage = miBSGetImage;
    screen->GetSpans = miBSGetSpans;
    screen->ChangeWindowAttributes = miBSChangeWindowAttributes;
    screen->CreateGC = miBSCreateGC;
    screen->DestroyWindow = miBSDestroyWindow;

    // These slots are assigned without saving their earlier values, so there is nothing to chain
    // to.
    screen->SaveDoomedAreas = miBSSaveDoomedAreas;
    screen->RestoreAreas = miBSRestoreAreas;
    screen->ExposeCopy = miBSExposeCopy;
    screen->TranslateBackingStore = miBSTranslateBackingStore;
    screen->ClearBackingStore = miBSClearBackingStore;
    screen->DrawGuarantee = miBSDrawGuarantee;
    screen->privates[miBSScreenIndex].ptr = priv;
}

// Unlike the other wrappers, this one does not reinstall itself, as its record is gone by the time
// the call is passed on.
Bool miBSCloseScreen(int index, ScreenPtr screen) {
    BackingStoreScreenPrivate* priv = miBSGetScreenPrivate(screen);
    screen->CloseScreen = priv->savedCloseScreen;
    screen->GetImage = priv->savedGetImage;
    screen->GetSpans = priv->savedGetSpans;
    screen->ChangeWindowAttributes = priv->savedChangeWindowAttributes;
    screen->CreateGC = priv->savedCreateGC;
    screen->DestroyWindow = priv->savedDestroyWindow;
    screen->privates[miBSScreenIndex].ptr = nullptr;
    Xfree(priv);
    // The slot already holds the saved procedure, so the freed record is not touched here.
    return screen->CloseScreen(index, screen);
}

// FIXME: the backing-store layer proper (saved regions, backing pixmaps,
// GC wrappers). Until it exists no window gets a backing-store record, so
// the wrappers only pass their calls on and the slots have nothing to do.

void miBSGetImage(DrawablePtr drawable, int x, int y, int width, int height, unsigned int format,
                  CARD32 planeMask, char* destination) {
    ScreenPtr screen = drawable->screen;
    BackingStoreScreenPrivate* priv = miBSGetScreenPrivate(screen);
    screen->GetImage = priv->savedGetImage;
    screen->GetImage(drawable, x, y, width, height, format, planeMask, destination);
    screen->GetImage = miBSGetImage;
}

void miBSGetSpans(DrawablePtr drawable, int maxWidth, DDXPointPtr points, int* widths, int count,
                  char* destination) {
    ScreenPtr screen = drawable->screen;
    BackingStoreScreenPrivate* priv = miBSGetScreenPrivate(screen);
    screen->GetSpans = priv->savedGetSpans;
    screen->GetSpans(drawable, maxWidth, points, widths, count, destination);
    screen->GetSpans = miBSGetSpans;
}

Bool miBSChangeWindowAttributes(WindowPtr window, CARD32 mask) {
    ScreenPtr screen = window->header.screen;
    BackingStoreScreenPrivate* priv = miBSGetScreenPrivate(screen);
    screen->ChangeWindowAttributes = priv->savedChangeWindowAttributes;
    const Bool result = screen->ChangeWindowAttributes(window, mask);
    screen->ChangeWindowAttributes = miBSChangeWindowAttributes;
    return result;
}

Bool miBSCreateGC(GCPtr gc) {
    ScreenPtr screen = gc->screen;
    BackingStoreScreenPrivate* priv = miBSGetScreenPrivate(screen);
    screen->CreateGC = priv->savedCreateGC;
    const Bool result = screen->CreateGC(gc);
    screen->CreateGC = miBSCreateGC;
    return result;
}

Bool miBSDestroyWindow(WindowPtr window) {
    // The screen is fetched first, so reinstalling the wrapper needs no access to the window after
    // it has been destroyed.
    ScreenPtr screen = window->header.screen;
    BackingStoreScreenPrivate* priv = miBSGetScreenPrivate(screen);
    screen->DestroyWindow = priv->savedDestroyWindow;
    const Bool result = screen->DestroyWindow(window);
    screen->DestroyWindow = miBSDestroyWindow;
    return result;
}

void miBSSaveDoomedAreas(WindowPtr, RegionPtr, int, int) {}

// A null region tells the caller that nothing was restored.
RegionPtr miBSRestoreAreas(WindowPtr, RegionPtr) {
    return nullptr;
}

void miBSExposeCopy(WindowPtr, DrawablePtr, GCPtr, RegionPtr, int, int, int, int, CARD32) {}

RegionPtr miBSTranslateBackingStore(WindowPtr, int, int, RegionPtr, int, int) {
    return nullptr;
}

RegionPtr miBSClearBackingStore(WindowPtr, int, int, int, int, Bool) {
    return nullptr;
}

void miBSDrawGuarantee(WindowPtr, GCPtr, int) {}
