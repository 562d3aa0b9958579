// A server generation in miniature for the benches that run a real screen:
// the server's own client with its resource table, fresh private indices,
// the window table and the pixmap formats of depths 1 and 8. The bench then
// adds its screen with AddScreen.
#ifndef QZ_BENCH_BENCH_GENERATION_H
#define QZ_BENCH_BENCH_GENERATION_H

#include "core_services.h"
#include "dix/main.h"
#include "dix/privates.h"
#include "dix/resources.h"
#include "screen_records.h"
#include "window_records.h"

namespace benchgen {

inline ClientRecord serverRecord;
inline WindowPtr windowTable[MAXSCREENS];

// False when the server client's resource table cannot be made.
inline bool BeginGeneration() {
    serverGeneration++;
    serverRecord = ClientRecord{};
    serverRecord.index = 0;
    serverClient = &serverRecord;
    clients[0] = &serverRecord;
    currentMaxClients = 1;
    ResetScreenPrivates();
    ResetWindowPrivates();
    ResetGCPrivates();
    ResetColormapPrivates();
    ResetClientPrivates();
    if (!InitClientResources(&serverRecord)) return false;
    for (auto& w : windowTable) w = nullptr;
    WindowTable = windowTable;
    screenInfo.numScreens = 0;
    screenInfo.arraySize = MAXSCREENS;
    screenInfo.numPixmapFormats = 2;
    screenInfo.formats[0] = PixmapFormatRecord{1, 1, 32};
    screenInfo.formats[1] = PixmapFormatRecord{8, 8, 32};
    PixmapWidthPaddingInfo[1] = PixmapPaddingRecord{31, 5, 2};
    PixmapWidthPaddingInfo[8] = PixmapPaddingRecord{3, 2, 2};
    return true;
}

}  // namespace benchgen

#endif
