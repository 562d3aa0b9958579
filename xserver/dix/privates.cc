/*
 * Hands out indices for private data and keeps the sizes that records need to hold it. A user
 * takes an index, then asks for an area size under that index, which raises the total that a
 * record with its slots and areas takes up; LayOutPrivates later points the slots at their areas.
 * Sizes therefore have to be settled before the records are made. Screens and default colormaps
 * instead have slot arrays of their own, which are enlarged when an index is handed out.
 */
#include "dix/privates.h"

#include <climits>

#include "colormap_records.h"
#include "dix/resources.h"
#include "graphics_context_records.h"
#include "operating_system.h"
#include "resource_records.h"
#include "window_records.h"

int screenPrivateCount = 0;
int windowPrivateCount = 0;
int gcPrivateCount = 0;
int clientPrivateCount = 0;
int colormapPrivateCount = 0;

int clientPrivateLen = 0;
unsigned* clientPrivateSizes = nullptr;
// Counts the record itself, so a total equal to sizeof(ClientRecord) means that no client privates
// were asked for.
unsigned totalClientSize = sizeof(ClientRecord);

namespace {

// Records amount bytes for index in one size table (length, sizes, total).
// A new entry adds one slot to the total; a larger request adds the
// difference of the areas. Nothing changes on failure.
Bool GrowPrivateTable(int* length, unsigned** sizes, unsigned* total, int index, unsigned amount) {
    if (index < 0) return FALSE;
    const int oldLength = *length;
    unsigned long long newTotal = *total;
    // With a length of 2, index 4 adds three slots, for 2, 3 and 4. The sum is kept in 64 bits so
    // that the limit can be tested before anything changes.
    if (index >= oldLength) newTotal += sizeof(PrivateSlot) * static_cast<unsigned long long>(index + 1 - oldLength);
    const unsigned oldAmount = index < oldLength ? (*sizes)[index] : 0;
    // A second request for an index counts only its growth, and a smaller one counts nothing.
    if (amount > oldAmount) newTotal += PrivateAreaBytes(amount) - PrivateAreaBytes(oldAmount);
    if (newTotal > UINT_MAX) return FALSE;

    if (index >= oldLength) {
        auto* grown = static_cast<unsigned*>(Xrealloc(*sizes, sizeof(unsigned) * (static_cast<size_t>(index) + 1)));
        // The old table is still in place and valid, because *sizes has not been overwritten yet.
        if (!grown) return FALSE;
        // Indices skipped over get size 0, which LayOutPrivates turns into a null pointer.
        for (int i = oldLength; i <= index; i++) grown[i] = 0;
        *sizes = grown;
        *length = index + 1;
    }
    if (amount > (*sizes)[index]) (*sizes)[index] = amount;
    *total = static_cast<unsigned>(newTotal);
    return TRUE;
}

}  // namespace

void ResetScreenPrivates() {
    screenPrivateCount = 0;
}

void ResetWindowPrivates() {
    windowPrivateCount = 0;
}

void ResetGCPrivates() {
    gcPrivateCount = 0;
}

void ResetColormapPrivates() {
    colormapPrivateCount = 0;
}

// The client size table is global, so it is freed here along with the count; the window and GC
// tables belong to the screens and are not touched by their resets.
void ResetClientPrivates() {
    clientPrivateCount = 0;
    clientPrivateLen = 0;
    Xfree(clientPrivateSizes);
    clientPrivateSizes = nullptr;
    totalClientSize = sizeof(ClientRecord);
}

int AllocateWindowPrivateIndex() {
    // This reserves a number alone; the slot gets its room when AllocateWindowPrivate is called
    // with it.
    return windowPrivateCount++;
}

int AllocateGCPrivateIndex() {
    return gcPrivateCount++;
}

int AllocateClientPrivateIndex() {
    return clientPrivateCount++;
}

// Existing screens are enlarged at once, since their slot arrays are separate blocks. A failure
// gives the index back, so the next call tries the same one again.
int AllocateScreenPrivateIndex() {
    const int index = screenPrivateCount++;
    for (int i = 0; i < screenInfo.numScreens; i++) {
        ScreenPtr screen = screenInfo.screens[i];
        auto* grown = static_cast<PrivateSlot*>(
            Xrealloc(screen->privates, sizeof(PrivateSlot) * static_cast<size_t>(screenPrivateCount)));
        if (!grown) {
            // Screens grown already keep their larger arrays.
            screenPrivateCount--;
            return -1;
        }
        screen->privates = grown;
    }
    return index;
}

int AllocateColormapPrivateIndex(InitCmapPrivFunc init) {
    const int index = colormapPrivateCount++;
    for (int i = 0; i < screenInfo.numScreens; i++) {
        ScreenPtr screen = screenInfo.screens[i];
        auto* colormap = static_cast<ColormapPtr>(LookupIDByType(screen->defaultColormap, ResourceTypeColormap));
        // A screen whose default colormap is not registered is passed over, and init does not run
        // for it.
        if (!colormap) continue;
        auto* grown = static_cast<PrivateSlot*>(
            Xrealloc(colormap->privates, sizeof(PrivateSlot) * static_cast<size_t>(colormapPrivateCount)));
        if (!grown) {
            colormapPrivateCount--;
            return -1;
        }
        colormap->privates = grown;
        // The slot array is enlarged before init runs, so init can already use the new index.
        if (!init(colormap)) {
            colormapPrivateCount--;
            return -1;
        }
    }
    return index;
}

Bool AllocateWindowPrivate(ScreenPtr screen, int index, unsigned amount) {
    return GrowPrivateTable(&screen->windowPrivateLen, &screen->windowPrivateSizes, &screen->totalWindowSize, index,
                            amount);
}

Bool AllocateGCPrivate(ScreenPtr screen, int index, unsigned amount) {
    return GrowPrivateTable(&screen->gcPrivateLen, &screen->gcPrivateSizes, &screen->totalGCSize, index, amount);
}

Bool AllocateClientPrivate(int index, unsigned amount) {
    return GrowPrivateTable(&clientPrivateLen, &clientPrivateSizes, &totalClientSize, index, amount);
}

void LayOutPrivates(PrivateSlot* slots, int count, const unsigned* sizes) {
    // The areas start right behind the slots. For sizes 8, 0 and 16, slot 0 points just past the
    // three slots, slot 1 is null, and slot 2 lies PrivateAreaBytes(8) after slot 0's area.
    auto* area = reinterpret_cast<char*>(slots + count);
    for (int i = 0; i < count; i++) {
        if (sizes[i] == 0) {
            slots[i].ptr = nullptr;
            continue;
        }
        slots[i].ptr = area;
        area += PrivateAreaBytes(sizes[i]);
    }
}

Bool InitClientPrivates(ClientPtr client) {
    if (totalClientSize == sizeof(ClientRecord)) {
        client->devPrivates = nullptr;
        return TRUE;
    }
    if (client->index == 0) {
        // The server client's record outlives the generation's layout: its
        // slots and areas are a block of their own, freed by main.
        Xfree(client->devPrivates);
        // The record's own size is left out, because this block holds just the slots and areas.
        client->devPrivates = static_cast<PrivateSlot*>(Xalloc(totalClientSize - sizeof(ClientRecord)));
        if (!client->devPrivates) return FALSE;
    } else {
        // Other clients carry their privates directly behind the record, so it must have been
        // allocated with totalClientSize bytes.
        client->devPrivates = reinterpret_cast<PrivateSlot*>(client + 1);
    }
    LayOutPrivates(client->devPrivates, clientPrivateLen, clientPrivateSizes);
    return TRUE;
}
