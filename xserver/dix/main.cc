#include "dix/main.h"

#include <cstdio>
#include <cstring>

#include "core_services.h"
#include "dix/atoms.h"
#include "dix/cursors.h"
#include "dix/devices.h"
#include "dix/extensions.h"
#include "dix/fonts.h"
#include "dix/graphics_contexts.h"
#include "dix/privates.h"
#include "dix/resources.h"
#include "dix/windows.h"
#include "dix/dispatch.h"
#include "dix/events.h"
#include "dix/pixmaps.h"
#include "graphics_context_records.h"
#include "extension_services.h"
#include "operating_system.h"
#include "window_records.h"

int serverGeneration = 1;
char display[1024] = "1";

ScreenInfoRecord screenInfo;
WindowPtr* WindowTable = nullptr;
PixmapPaddingRecord PixmapWidthPaddingInfo[MAXDEPTH + 1];

const char defaultTextFont[] = "-velmor-qzcor-medium-r-normal--13-120-75-75-p-70-iso8859-1";
const char defaultCursorFont[] = "-velmor-qzzpd-medium-r-normal--15-140-75-75-p-119-velmor-fontspecific";
CursorPtr rootCursor = nullptr;

void NotImplemented(xEvent*, xEvent*) {
    FatalError("Not implemented");
}

void NotImplemented(ClientPtr, int, void*) {
    FatalError("Not implemented");
}

// ============================================================================
// Screens and the padding table
// ============================================================================

namespace {

constexpr int kNoIndex = -1;

// Index of a bits-per-pixel value in kPadLog2 (24 counts as 32).
constexpr int BitsPerPixelIndex(int bpp) {
    switch (bpp) {
    case 1: return 0;
    case 4: return 1;
    case 8: return 2;
    case 16: return 3;
    case 24: return 4;
    case 32: return 5;
    default: return kNoIndex;
    }
}

// Index of a scanline pad in kPadLog2.
constexpr int ScanlinePadIndex(int pad) {
    switch (pad) {
    case 8: return 0;
    case 16: return 1;
    case 32: return 2;
    case 64: return 3;
    default: return kNoIndex;
    }
}

// log2(pad / bits per pixel); -1 where the pad is narrower than a pixel.
constexpr int kPadLog2[6][4] = {
    {3, 4, 5, 6},    // 1 bit
    {1, 2, 3, 4},    // 4 bits
    {0, 1, 2, 3},    // 8 bits
    {-1, 0, 1, 2},   // 16 bits
    {-1, -1, 0, 1},  // 24 bits, counted as 32
    {-1, -1, 0, 1},  // 32 bits
};
constexpr int kBytesIndex = 2;  // bytes per pad unit: the 8-bit row

// The padding entry of one pixmap format; false for a format the table
// cannot describe.
bool PaddingForFormat(const PixmapFormatRecord& format, PixmapPaddingRecord* out) {
    const int b = BitsPerPixelIndex(format.bitsPerPixel);
    const int p = ScanlinePadIndex(format.scanlinePad);
    if (b == kNoIndex || p == kNoIndex || format.depth > MAXDEPTH) return false;
    if (kPadLog2[b][p] < 0) return false;
    out->padRoundUp = format.scanlinePad / format.bitsPerPixel - 1;
    out->padPixelsLog2 = kPadLog2[b][p];
    out->padBytesLog2 = kPadLog2[kBytesIndex][p];
    return true;
}

}  // namespace

int AddScreen(ScreenInitProcPtr init, int argc, char** argv) {
    const int i = screenInfo.numScreens;
    if (i >= MAXSCREENS) return -1;

    // Check the formats before anything changes: the padding table keeps
    // its old entries if one of them cannot be described.
    PixmapPaddingRecord padding[MAXFORMATS];
    if (screenInfo.numPixmapFormats < 0 || screenInfo.numPixmapFormats > MAXFORMATS) return -1;
    for (int f = 0; f < screenInfo.numPixmapFormats; f++) {
        if (!PaddingForFormat(screenInfo.formats[f], &padding[f])) return -1;
    }

    auto* screen = static_cast<ScreenPtr>(Xcalloc(sizeof(ScreenRecord)));
    if (!screen) return -1;
    if (screenPrivateCount > 0) {
        screen->privates =
            static_cast<PrivateSlot*>(Xcalloc(sizeof(PrivateSlot) * static_cast<size_t>(screenPrivateCount)));
        if (!screen->privates) {
            Xfree(screen);
            return -1;
        }
    }

    screen->index = i;
    screen->windowPrivateLen = 0;
    screen->windowPrivateSizes = nullptr;
    screen->totalWindowSize = sizeof(WindowRecord);
    screen->gcPrivateLen = 0;
    screen->gcPrivateSizes = nullptr;
    screen->totalGCSize = sizeof(GCRecord);
    screen->ClipNotify = nullptr;
    screen->CreateScreenResources = nullptr;

    for (int f = 0; f < screenInfo.numPixmapFormats; f++) {
        PixmapWidthPaddingInfo[screenInfo.formats[f].depth] = padding[f];
    }

    screen->scratchGCsInUse = ~CARD32{0};  // no scratch GC exists yet
    if (WindowTable) WindowTable[i] = nullptr;
    screenInfo.screens[i] = screen;
    screenInfo.numScreens++;

    if (!init(i, screen, argc, argv)) {
        FreeScreen(screen);
        screenInfo.screens[i] = nullptr;
        screenInfo.numScreens--;
        return -1;
    }
    return i;
}

void FreeScreen(ScreenPtr screen) {
    Xfree(screen->windowPrivateSizes);
    Xfree(screen->gcPrivateSizes);
    Xfree(screen->privates);
    Xfree(screen);
}

// ============================================================================
// Start-up, generations and shut-down
// ============================================================================

namespace {

enum class GenerationEnd { NumberTaken, Terminated };

constexpr int kMaxDisplayTries = 255;
constexpr int kRootCursorGlyph = 42;

// Handed to SetInputCheck at the start of each generation, until InitInput
// points the check at the device layer's event queue. The words differ, so
// until then input counts as pending.
volatile CARD32 inputCheckPair[2];

// Starts every screen's resources, scratch objects and root window.
void InitScreens() {
    for (int i = 0; i < screenInfo.numScreens; i++) {
        ScreenPtr screen = screenInfo.screens[i];
        if (!CreateScratchPixmapsForScreen(i)) FatalError("failed to create scratch pixmaps");
        if (screen->CreateScreenResources && !screen->CreateScreenResources(screen)) {
            FatalError("failed to create screen resources");
        }
        if (!CreateGCperDepth(i)) FatalError("failed to create scratch GCs");
        if (!CreateDefaultStipple(i)) FatalError("failed to create default stipple");
        if (!CreateRootWindow(screen)) FatalError("failed to create root window");
    }
}

// Closes the screens from the last to the first; the count always covers
// only the screens still open.
void CloseScreens() {
    for (int i = screenInfo.numScreens - 1; i >= 0; i--) {
        ScreenPtr screen = screenInfo.screens[i];
        FreeScratchPixmapsForScreen(i);
        FreeGCperDepth(i);
        FreeDefaultStipple(i);
        if (screen->CloseScreen) screen->CloseScreen(i, screen);
        FreeScreen(screen);
        screenInfo.screens[i] = nullptr;
        screenInfo.numScreens = i;
    }
}

// Runs server generations on the current display number until termination,
// or reports that the number is taken (no listener could be made).
GenerationEnd RunGenerations(int argc, char** argv, PathBlock* paths) {
    for (;;) {
        serverGeneration++;
        ScreenSaverTime = defaultScreenSaverTime;
        ScreenSaverInterval = defaultScreenSaverInterval;
        ScreenSaverBlanking = defaultScreenSaverBlanking;
        ScreenSaverAllowExposures = defaultScreenSaverAllowExposures;

        InitBlockAndWakeupHandlers();
        OsInit();

        if (serverGeneration == 1) {
            if (CreateWellKnownSockets() < 0) return GenerationEnd::NumberTaken;
            InitProcVectors();
            for (int i = 1; i < MAXCLIENTS; i++) clients[i] = nullptr;
            serverClient = static_cast<ClientPtr>(Xcalloc(sizeof(ClientRecord)));
            if (!serverClient) FatalError("couldn't create server client");
            InitClient(serverClient, 0, nullptr);
        } else {
            ResetWellKnownSockets();
        }
        clients[0] = serverClient;
        // Records that outlive a generation (connections still in their
        // setup, retained clients) keep their slots.
        currentMaxClients = 1;
        for (int i = MAXCLIENTS - 1; i > 0; i--) {
            if (clients[i]) {
                currentMaxClients = i + 1;
                break;
            }
        }
        if (!InitClientResources(serverClient)) FatalError("couldn't init server resources");

        SetInputCheck(&inputCheckPair[0], &inputCheckPair[1]);

        screenInfo.arraySize = MAXSCREENS;
        screenInfo.numScreens = 0;
        screenInfo.numVideoScreens = -1;
        WindowTable = static_cast<WindowPtr*>(Xcalloc(sizeof(WindowPtr) * MAXSCREENS));
        if (!WindowTable) FatalError("couldn't create root window table");
        PixmapWidthPaddingInfo[1] = PixmapPaddingRecord{31, 5, 2};

        InitAtoms();
        InitEvents();
        InitGlyphCaching();

        ResetClientPrivates();
        ResetScreenPrivates();
        ResetWindowPrivates();
        ResetGCPrivates();
        ResetColormapPrivates();
        ResetFontPrivateIndex();

        InitCallbackManager();

        InitOutput(&screenInfo, argc, argv);
        if (screenInfo.numScreens < 1) FatalError("no screens found");
        if (screenInfo.numVideoScreens < 0) screenInfo.numVideoScreens = screenInfo.numScreens;

        InitExtensions(argc, argv);
        if (!InitClientPrivates(serverClient)) FatalError("failed to allocate serverClient devprivates");

        InitScreens();

        InitInput(argc, argv);
        if (InitAndStartDevices() != Success) FatalError("failed to initialize core devices");

        InitFonts();
        if (SetDefaultFontPath(defaultFontPath) != Success) {
            ErrorF("failed to set default font path '%s'", defaultFontPath);
        }
        if (!SetDefaultFont(defaultTextFont)) FatalError("could not open default font '%s'", defaultTextFont);
        rootCursor = CreateRootCursor(defaultCursorFont, kRootCursorGlyph);
        if (!rootCursor) FatalError("could not create cursor: font '%s', glyph 42", defaultCursorFont);

        for (int i = 0; i < screenInfo.numScreens; i++) InitRootWindow(WindowTable[i]);
        DefineInitialRootWindow(WindowTable[0]);

        if (!CreateConnectionBlock()) FatalError("could not create connection block info");

        // The display file is written once: the call empties the path.
        QzCreateDisplayfile(paths->display_file);
        QzNotifyGateway(0);

        Dispatch();

        // End of the generation.
        if (screenIsSaved == SaverOn) SaveScreens(SaverOff, ScreenSaverReset);
        CloseDownExtensions();
        FreeAllResources();
        CloseDownDevices();
        CloseScreens();
        Xfree(WindowTable);
        WindowTable = nullptr;
        FreeFonts();
        Xfree(serverClient->devPrivates);
        serverClient->devPrivates = nullptr;

        if (dispatchException & DE_TERMINATE) {
            ddxGiveUp();
            // The listeners close as the process exits; their socket file
            // would stay behind.
            RemoveOwnSocketFile();
            QzNotifyGateway(1);
            return GenerationEnd::Terminated;
        }
        Xfree(ConnectionInfo);
        ConnectionInfo = nullptr;
    }
}

}  // namespace

int DixMain(int argc, char** argv) {
    CloseInheritedDescriptors();
    static bool entered = false;
    if (entered) FatalError("server restarted. Jumped through uninitialized pointer?\n");
    entered = true;

    static PathBlock paths;
    std::memset(&paths, 0, sizeof paths);
    ProcessCommandLine(argc, argv, &paths);

    int displayNumber = 0;
    int tries = 0;
    for (;;) {
        serverGeneration = 0;
        displayNumber++;
        tries++;
        if (tries > kMaxDisplayTries) {
            ErrorF("Cannot proc/spawn more than 255 servers \n");
            QzNotifyGateway(1);
            return 1;
        }
        std::snprintf(display, sizeof display, "%d", displayNumber);
        inputCheckPair[0] = 0;
        inputCheckPair[1] = 1;
        if (RunGenerations(argc, argv, &paths) == GenerationEnd::Terminated) break;
    }

    // The process ends here; release what the generations kept.
    Xfree(ConnectionInfo);
    ConnectionInfo = nullptr;
    Xfree(serverClient);
    serverClient = nullptr;
    clients[0] = nullptr;
    return 0;
}
