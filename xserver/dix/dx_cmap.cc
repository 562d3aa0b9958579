// Colormaps and read-only colour allocation.
#include "dix/dx_cmap.h"

#include <cstring>
#include <limits>

#include "dix.h"
#include "dix/dx_prvt.h"
#include "dix/dx_resrc.h"
#include "dix/dx_win.h"
#include "os.h"
#include "resource.h"
#include "windowstr.h"

int defaultColorVisualClass = -1;

namespace {

// One cell array of a map with its per-client count and pixel-list tables.
struct Channel {
    // The pointers lead into the map's own tables, so a Channel can be passed by value and changes
    // made through it still reach the map.
    ColormapCell* cells;
    int* counts;
    CARD32** lists;
    // Points at the map's counter for this channel, which FreeCell and FindColor keep in step with
    // the cells.
    int* freeCount;
};

Channel ChannelOf(ColormapPtr map, int channel) {
    switch (channel) {
    case ChannelGreen:
        return {map->greenCells, map->pixelCountGreen, map->clientPixelsGreen, &map->freeGreen};
    case ChannelBlue:
        return {map->blueCells, map->pixelCountBlue, map->clientPixelsBlue, &map->freeBlue};
    // Red also stands for ChannelPixel: a map without separate channels keeps its one cell array
    // in the red fields.
    default:
        return {map->redCells, map->pixelCountRed, map->clientPixelsRed, &map->freeRed};
    }
}

bool BeingCreated(const ColormapRecord* map) {
    return (map->flags & ColormapBeingCreated) != 0;
}

// The number of values of one channel of a decomposed visual.
int ChannelValues(CARD32 mask, int offset) {
    // The mask must be one run of bits starting at offset. A mask of 0xF800 with offset 11 gives
    // 31 + 1 = 32.
    return static_cast<int>(mask >> offset) + 1;
}

CARD16 CellRed(const ColormapCell& cell) {
    // A shared cell holds pointers to separately counted components, a plain one holds the values.
    // Reading the wrong member of the pair would take a pointer for a colour, so colour reads for
    // matching and queries go through these helpers.
    return cell.shared ? cell.color.sharedColor.red->value : cell.color.local.red;
}
CARD16 CellGreen(const ColormapCell& cell) {
    return cell.shared ? cell.color.sharedColor.green->value : cell.color.local.green;
}
CARD16 CellBlue(const ColormapCell& cell) {
    return cell.shared ? cell.color.sharedColor.blue->value : cell.color.local.blue;
}

struct Rgb {
    CARD16 red, green, blue;
};

using CompareProc = bool (*)(const ColormapCell& cell, const Rgb& colour);
// Used for maps with one cell array, where a cell carries the whole colour. The three below
// compare a single component, for maps with separate channels.
bool AllComp(const ColormapCell& c, const Rgb& rgb) {
    return CellRed(c) == rgb.red && CellGreen(c) == rgb.green && CellBlue(c) == rgb.blue;
}
bool RedComp(const ColormapCell& c, const Rgb& rgb) {
    return CellRed(c) == rgb.red;
}
bool GreenComp(const ColormapCell& c, const Rgb& rgb) {
    return CellGreen(c) == rgb.green;
}
bool BlueComp(const ColormapCell& c, const Rgb& rgb) {
    return CellBlue(c) == rgb.blue;
}

// Appends pixel to the client's list of the channel; false when the list
// cannot grow.
bool AppendPixel(Channel ch, int client, CARD32 pixel) {
    const int n = ch.counts[client];
    // The list grows by one entry per call. The old list and count stay valid when this fails,
    // because neither is stored until the allocation has succeeded.
    auto* grown = static_cast<CARD32*>(Xrealloc(ch.lists[client], sizeof(CARD32) * (static_cast<size_t>(n) + 1)));
    if (!grown) return false;
    grown[n] = pixel;
    ch.lists[client] = grown;
    ch.counts[client] = n + 1;
    return true;
}

void DropShared(SharedColor* component) {
    // A component may be held by several cells, so it is freed with its last reference.
    if (--component->refCount == 0) Xfree(component);
}

// Releases one reference to a cell.
void FreeCell(ColormapPtr map, int index, int channel) {
    Channel ch = ChannelOf(map, channel);
    ColormapCell& cell = ch.cells[index];
    // Other allocations still hold the cell, so it keeps its colour and stays out of the free
    // count.
    if (cell.refCount > 1) {
        cell.refCount--;
        return;
    }
    // The components must be let go before the shared flag is cleared, because the flag says that
    // the cell holds pointers.
    if (cell.shared) {
        DropShared(cell.color.sharedColor.red);
        DropShared(cell.color.sharedColor.green);
        DropShared(cell.color.sharedColor.blue);
        cell.shared = FALSE;
    }
    // Zero marks the cell as free for FindColor, and the free count goes up with it. The two have
    // to change together.
    cell.refCount = 0;
    (*ch.freeCount)++;
}

// Takes one allocation of index back from the client: the last occurrence
// leaves its list, and a dynamic map's cell loses the reference.
void ReleaseClientPixel(ColormapPtr map, int client, int channel, CARD32 index) {
    Channel ch = ChannelOf(map, channel);
    CARD32* list = ch.lists[client];
    // Searching from the end finds the newest entry first. A client can hold the same cell several
    // times, and one call takes back one of them.
    for (int i = ch.counts[client] - 1; i >= 0; i--) {
        if (list[i] != index) continue;
        // The last entry fills the gap, so order is not kept. Releasing 5 from {5, 7, 5, 9} gives
        // {5, 7, 9}.
        list[i] = list[ch.counts[client] - 1];
        ch.counts[client]--;
        // In a static map the lists record what a client asked for, but AllocColor takes no
        // reference on its cells, so there is none to drop.
        if (IsDynamicClass(map->visualClass)) FreeCell(map, static_cast<int>(index), channel);
        return;
    }
}

// Releases every cell the client holds in the map.
void FreePixels(ColormapPtr map, int client) {
    const int channels = HasThreeSubmaps(map->visualClass) ? 3 : 1;
    for (int c = 0; c < channels; c++) {
        // The loop counter serves as the channel number, which relies on red, green and blue being
        // numbered 0, 1 and 2.
        const int channel = channels == 3 ? c : ChannelRed;
        Channel ch = ChannelOf(map, channel);
        if (IsDynamicClass(map->visualClass)) {
            // An index stands in the list once per allocation, so a cell taken twice loses two
            // references here.
            for (int i = 0; i < ch.counts[client]; i++) FreeCell(map, static_cast<int>(ch.lists[client][i]), channel);
        }
        Xfree(ch.lists[client]);
        // Null and zero leave an empty list that AppendPixel can grow again, and make a second
        // call for the same client harmless.
        ch.lists[client] = nullptr;
        ch.counts[client] = 0;
    }
}

// The nearest cell to colour by squared distance in the channel's
// components; the first of equal distances wins.
CARD32 FindBestPixel(const ColormapCell* cells, int size, const Rgb& colour, int channel) {
    // Above the largest possible distance, 3 * 65535 * 65535 or about 1.3e10, so the first cell is
    // taken whatever its colour. With no cells the answer is 0.
    unsigned long long best = (1ull << 40) - 1;
    CARD32 bestPixel = 0;
    for (int i = 0; i < size; i++) {
        // Components outside the channel stay at zero and do not count. The type is 64 bits wide
        // because 65535 squared overflows a signed 32-bit int.
        long long dr = 0, dg = 0, db = 0;
        if (channel == ChannelPixel || channel == ChannelRed) dr = static_cast<long long>(CellRed(cells[i])) - colour.red;
        if (channel == ChannelPixel || channel == ChannelGreen)
            dg = static_cast<long long>(CellGreen(cells[i])) - colour.green;
        if (channel == ChannelPixel || channel == ChannelBlue)
            db = static_cast<long long>(CellBlue(cells[i])) - colour.blue;
        const auto distance = static_cast<unsigned long long>(dr * dr + dg * dg + db * db);
        if (distance < best) {
            best = distance;
            bestPixel = static_cast<CARD32>(i);
        }
    }
    return bestPixel;
}

int ChannelOffset(const VisualRecord* visual, int channel) {
    switch (channel) {
    case ChannelRed: return visual->offsetRed;
    case ChannelGreen: return visual->offsetGreen;
    case ChannelBlue: return visual->offsetBlue;
    default: return 0;
    }
}

// Finds a read-only cell equal to colour, or takes a free one, from *pixel
// on. Answers Success with *pixel the cell's index shifted into its
// channel's place, or BadAlloc. client -1 takes a free cell as temporary
// and records nothing.
int FindColor(ColormapPtr map, int size, const Rgb& colour, CARD32* pixel, int channel, int client,
              CompareProc compare) {
    Channel ch = ChannelOf(map, channel);
    const int offset = ChannelOffset(map->visual, channel);
    // The incoming pixel is a hint for where to begin, as an unshifted index. One outside the
    // channel falls back to 0.
    int start = static_cast<int>(*pixel);
    if (start < 0 || start >= size) start = 0;

    int found = -1;
    int freeIndex = -1;
    for (int k = 0; k < size; k++) {
        // Wraps round, so every cell is visited once at most. With size 8 and start 5 the order is
        // 5, 6, 7, 0 and on to 4.
        const int i = (start + k) % size;
        ColormapCell& cell = ch.cells[i];
        // Only cells with a positive count are shared. The first free cell is remembered on the
        // way and used if the rest of the search finds no match.
        if (cell.refCount > 0 && compare(cell, colour)) {
            // The reference is taken here and recorded in the client's list at the end. If
            // recording fails, it is given back there.
            if (client >= 0) cell.refCount++;
            found = i;
            break;
        }
        if (cell.refCount == 0 && freeIndex < 0) {
            freeIndex = i;
            // A map being filled takes the first free cell.
            if (BeingCreated(map)) break;
        }
    }

    if (found < 0) {
        // No equal cell and no free one: the map is full for this colour, and nothing has been
        // changed yet.
        if (freeIndex < 0) return BadAlloc;
        found = freeIndex;
        ColormapCell& cell = ch.cells[found];
        cell.shared = FALSE;
        // The count is set before the colour is stored, which takes the cell out of the free ones.
        // Without a client it gets the temporary mark in place of a reference.
        cell.refCount = client >= 0 ? 1 : CellTemporary;
        xColorItem item{};
        item.pixel = static_cast<CARD32>(found) << offset;
        switch (channel) {
        case ChannelPixel:
            cell.color.local.red = colour.red;
            cell.color.local.green = colour.green;
            cell.color.local.blue = colour.blue;
            item.red = colour.red;
            item.green = colour.green;
            item.blue = colour.blue;
            item.flags = DoRed | DoGreen | DoBlue;
            break;
        case ChannelRed:
            cell.color.local.red = colour.red;
            item.red = colour.red;
            // A cell of one channel has a single component, but a colour item has three. The other
            // two are filled from cell 0 of their channels, and the flags name the one being set.
            item.green = map->greenCells[0].color.local.green;
            item.blue = map->blueCells[0].color.local.blue;
            item.flags = DoRed;
            break;
        case ChannelGreen:
            cell.color.local.green = colour.green;
            item.red = map->redCells[0].color.local.red;
            item.green = colour.green;
            item.blue = map->blueCells[0].color.local.blue;
            item.flags = DoGreen;
            break;
        default:
            cell.color.local.blue = colour.blue;
            item.red = map->redCells[0].color.local.red;
            item.green = map->greenCells[0].color.local.green;
            item.blue = colour.blue;
            item.flags = DoBlue;
            break;
        }
        // Matches the count of 1 given above. A temporary cell was given no reference, so it is
        // not taken off the free count.
        if (client >= 0) (*ch.freeCount)--;
        // Passes the new colour to the screen. A cell that was found and shared needs no such
        // call, as its colour is unchanged.
        map->screen->StoreColors(map, 1, &item);
    }
    *pixel = static_cast<CARD32>(found) << offset;

    // Cells filled during creation keep their reference but go into no client's list, so
    // FreePixels does not give them back.
    if (BeingCreated(map) || client < 0) return Success;
    if (!AppendPixel(ch, client, static_cast<CARD32>(found))) {
        // Undoes the reference taken above. A cell that was new goes back to zero and is counted
        // free again, while one shared with others just loses this reference.
        ColormapCell& cell = ch.cells[found];
        if (--cell.refCount == 0) (*ch.freeCount)++;
        return BadAlloc;
    }
    return Success;
}

// The colormap a window shows: none for an InputOnly window, else its own
// or its nearest ancestor's optional record's.
Colormap WindowColormap(WindowPtr window) {
    if (window->header.windowClass == InputOnly) return None;
    WindowPtr holder = window;
    while (holder && !holder->optional) holder = holder->parent;
    // None when no window up to the root has an optional record.
    return holder ? holder->optional->colormapId : None;
}

void TellColormap(WindowPtr window, Colormap id, int state) {
    // Windows showing another map get no event, so the callers can run this over a whole window
    // tree.
    if (WindowColormap(window) != id) return;
    xEvent event{};
    event.u.u.type = ColormapNotify;
    event.u.colormap.window = window->header.id;
    event.u.colormap.colormap = id;
    // False because the window keeps the same colormap attribute, and just the installed state of
    // that map has changed.
    event.u.colormap.c_new = xFalse;
    event.u.colormap.state = static_cast<CARD8>(state);
    DeliverEvents(window, &event, 1, nullptr);
}

}  // namespace

// Builds the map in one zeroed block, registers it as a resource, then lets the screen fill it
// while the creation flag is set. Before registration a failure frees the block directly,
// afterwards it goes through FreeResource. The caller's out pointer is written on success alone.
int CreateColormap(Colormap id, ScreenPtr screen, VisualPtr visual, ColormapPtr* out, int alloc, int client) {
    const int visualClass = visual->visualClass;
    // Cells of a static class cannot be written, so no client but the server, index 0, may claim
    // them all.
    if (!IsDynamicClass(visualClass) && alloc == AllocAll && client != 0) return BadMatch;
    if (client < 0 || client >= MAXCLIENTS) return BadValue;

    const size_t entries = static_cast<size_t>(visual->colormapEntries > 0 ? visual->colormapEntries : 0);
    // One channel's share: its cells, then a count and a list pointer for each possible client. It
    // must agree with what carve hands out below, or the tables would run past the block.
    const size_t part = entries * sizeof(ColormapCell) + MAXCLIENTS * sizeof(int) + MAXCLIENTS * sizeof(CARD32*);
    const int channels = HasThreeSubmaps(visualClass) ? 3 : 1;
    const size_t bytes = sizeof(ColormapRecord) + part * static_cast<size_t>(channels);
    // Zeroed memory is a valid empty state: cells with count 0 are free, client counts are 0 and
    // lists are null.
    auto* block = static_cast<unsigned char*>(Xcalloc(bytes));
    if (!block) return BadAlloc;

    auto* map = reinterpret_cast<ColormapPtr>(block);
    unsigned char* at = block + sizeof(ColormapRecord);
    // Hands out the next stretch of the block and moves on. The tables are part of the block and
    // are not freed on their own, unlike the lists that they point to.
    auto carve = [&](ColormapCell** cells, int** counts, CARD32*** lists) {
        *cells = reinterpret_cast<ColormapCell*>(at);
        at += entries * sizeof(ColormapCell);
        *counts = reinterpret_cast<int*>(at);
        at += MAXCLIENTS * sizeof(int);
        *lists = reinterpret_cast<CARD32**>(at);
        at += MAXCLIENTS * sizeof(CARD32*);
    };
    carve(&map->redCells, &map->pixelCountRed, &map->clientPixelsRed);
    if (channels == 3) {
        carve(&map->greenCells, &map->pixelCountGreen, &map->clientPixelsGreen);
        carve(&map->blueCells, &map->pixelCountBlue, &map->clientPixelsBlue);
    }
    map->visual = visual;
    map->visualClass = static_cast<short>(visualClass);
    map->id = id;
    map->screen = screen;
    // Recognised by id, so the screen's default id has to be set before its default map is
    // created.
    map->flags = (id == screen->defaultColormap) ? ColormapIsDefault : 0;
    if (channels == 3) {
        // With separate channels the free cells are counted per mask and not by entries. Masks of
        // 5, 6 and 5 bits give 32, 64 and 32.
        map->freeRed = ChannelValues(visual->redMask, visual->offsetRed);
        map->freeGreen = ChannelValues(visual->greenMask, visual->offsetGreen);
        map->freeBlue = ChannelValues(visual->blueMask, visual->offsetBlue);
    } else {
        map->freeRed = static_cast<int>(entries);
    }

    if (alloc == AllocAll) {
        if (IsDynamicClass(visualClass)) map->flags |= ColormapAllAllocated;
        for (int c = 0; c < channels; c++) {
            Channel ch = ChannelOf(map, channels == 3 ? c : ChannelRed);
            // The cells array has colormapEntries places, so a visual must have at least as many
            // entries as its widest channel has values.
            const int n = *ch.freeCount;
            auto* list = static_cast<CARD32*>(Xalloc(sizeof(CARD32) * static_cast<size_t>(n > 0 ? n : 1)));
            if (!list) {
                // The map is not registered yet, so nothing else would free the lists of the
                // channels already done.
                for (int k = 0; k < c; k++) Xfree(ChannelOf(map, channels == 3 ? k : ChannelRed).lists[client]);
                Xfree(block);
                return BadAlloc;
            }
            for (int i = n - 1; i >= 0; i--) {
                // Marks the cell as owned for writing in place of a reference count. The client's
                // list names each index once, in rising order.
                ch.cells[i].refCount = CellWritable;
                list[i] = static_cast<CARD32>(i);
            }
            *ch.freeCount = 0;
            ch.lists[client] = list;
            ch.counts[client] = n;
        }
    }

    // A failed registration has already released the map.
    if (!AddResource(id, ResourceTypeColormap, map)) return BadAlloc;
    // Set before the screen's CreateColormap runs. It lets AllocColor fill even a static map and
    // keeps those cells out of the clients' lists.
    map->flags |= ColormapBeingCreated;
    if (colormapPrivateCount > 0) {
        map->privates = static_cast<PrivateSlot*>(
            Xcalloc(sizeof(PrivateSlot) * static_cast<size_t>(colormapPrivateCount)));
        if (!map->privates) {
            // The map is a registered resource by now, so it is removed by id. Freeing the block
            // here would leave the id pointing at dead memory.
            FreeResource(id, ResourceTypeNone);
            return BadAlloc;
        }
    }
    if (!screen->CreateColormap(map)) {
        FreeResource(id, ResourceTypeNone);
        return BadAlloc;
    }
    // From here on AllocColor treats a static class as read-only again.
    map->flags &= ~ColormapBeingCreated;
    *out = map;
    return Success;
}

int FreeColormap(pointer value, XID id) {
    auto* map = static_cast<ColormapPtr>(value);
    ScreenPtr screen = map->screen;
    // Maps whose id belongs to the server skip this step. A client's map may still be installed
    // when it is freed.
    if (CLIENT_ID(id) != 0) {
        screen->UninstallColormap(map);
        // FIXME: tell the windows using the map that they now have none
        // (TellNoMap over the window tree) once window attributes exist.
    }
    // Runs while the cells and tables still exist, so it has to stay ahead of the frees below.
    screen->DestroyColormap(map);
    for (int c = 0; c < MAXCLIENTS; c++) Xfree(map->clientPixelsRed[c]);
    if (map->visualClass == GrayScale || map->visualClass == PseudoColor) {
        for (int i = map->visual->colormapEntries - 1; i >= 0; i--) {
            ColormapCell& cell = map->redCells[i];
            // Components of shared cells are separate allocations with their own counts. Freeing
            // the map block alone would not release them.
            if (!cell.shared) continue;
            DropShared(cell.color.sharedColor.red);
            DropShared(cell.color.sharedColor.green);
            DropShared(cell.color.sharedColor.blue);
        }
    }
    // Maps with one channel have no green and blue tables, and indexing those null pointers would
    // fail.
    if (HasThreeSubmaps(map->visualClass)) {
        for (int c = 0; c < MAXCLIENTS; c++) {
            Xfree(map->clientPixelsGreen[c]);
            Xfree(map->clientPixelsBlue[c]);
        }
    }
    Xfree(map->privates);
    // The cells, counts and list tables lie in this same block, so it goes last.
    Xfree(map);
    return Success;
}

int AllocColor(ColormapPtr map, unsigned short* red, unsigned short* green, unsigned short* blue, CARD32* pixel,
               int client) {
    if (client < 0 || client >= MAXCLIENTS) return BadValue;
    const VisualRecord* visual = map->visual;
    // The screen may round the request to what it can show. Searching with the rounded colour lets
    // requests that look alike share one cell.
    map->screen->ResolveColor(red, green, blue, map->visual);
    const Rgb colour{*red, *green, *blue};
    int visualClass = map->visualClass;
    // The dynamic classes are the odd numbers: StaticGray 0 becomes GrayScale 1, StaticColor 2
    // becomes PseudoColor 3, TrueColor 4 becomes DirectColor 5. A static map thus gets its cells
    // through FindColor while it is being created.
    if (BeingCreated(map)) visualClass |= 1;

    switch (visualClass) {
    case StaticGray:
    case StaticColor: {
        // A static map takes no new colours, so the nearest one is used. The caller gets back the
        // colour of that cell, not the one it asked for.
        const CARD32 p = FindBestPixel(map->redCells, visual->colormapEntries, colour, ChannelPixel);
        *pixel = p;
        *red = CellRed(map->redCells[p]);
        *green = CellGreen(map->redCells[p]);
        *blue = CellBlue(map->redCells[p]);
        if (!AppendPixel(ChannelOf(map, ChannelRed), client, p)) return BadAlloc;
        break;
    }
    case TrueColor: {
        // Each channel is searched by its own component, so the three indexes are independent and
        // are later shifted into place and joined.
        const CARD32 r = FindBestPixel(map->redCells, ChannelValues(visual->redMask, visual->offsetRed), colour,
                                       ChannelRed);
        const CARD32 g = FindBestPixel(map->greenCells, ChannelValues(visual->greenMask, visual->offsetGreen),
                                       colour, ChannelGreen);
        const CARD32 b = FindBestPixel(map->blueCells, ChannelValues(visual->blueMask, visual->offsetBlue), colour,
                                       ChannelBlue);
        *pixel = (r << visual->offsetRed) | (g << visual->offsetGreen) | (b << visual->offsetBlue);
        *red = CellRed(map->redCells[r]);
        *green = CellGreen(map->greenCells[g]);
        *blue = CellBlue(map->blueCells[b]);
        if (!AppendPixel(ChannelOf(map, ChannelRed), client, r)) return BadAlloc;
        if (!AppendPixel(ChannelOf(map, ChannelGreen), client, g)) {
            // The entry just added is the last one, so lowering the count removes it. The list
            // keeps its size and is reused by the next append.
            map->pixelCountRed[client]--;
            return BadAlloc;
        }
        if (!AppendPixel(ChannelOf(map, ChannelBlue), client, b)) {
            map->pixelCountRed[client]--;
            map->pixelCountGreen[client]--;
            return BadAlloc;
        }
        break;
    }
    case GrayScale:
    case PseudoColor:
        if (FindColor(map, visual->colormapEntries, colour, pixel, ChannelPixel, client, AllComp) != Success) {
            return BadAlloc;
        }
        break;
    case DirectColor: {
        // Splits the caller's pixel into one starting index per channel. With mask 0xF800 and
        // offset 11, 0xFFE0 gives 31.
        CARD32 r = (*pixel & visual->redMask) >> visual->offsetRed;
        CARD32 g = (*pixel & visual->greenMask) >> visual->offsetGreen;
        CARD32 b = (*pixel & visual->blueMask) >> visual->offsetBlue;
        if (FindColor(map, ChannelValues(visual->redMask, visual->offsetRed), colour, &r, ChannelRed, client,
                      RedComp) != Success) {
            return BadAlloc;
        }
        if (FindColor(map, ChannelValues(visual->greenMask, visual->offsetGreen), colour, &g, ChannelGreen, client,
                      GreenComp) != Success) {
            // FindColor has shifted r into place, so it is shifted back to a cell index. During
            // creation no list entry was made, so there is nothing to take back from one.
            if (!BeingCreated(map)) ReleaseClientPixel(map, client, ChannelRed, r >> visual->offsetRed);
            return BadAlloc;
        }
        if (FindColor(map, ChannelValues(visual->blueMask, visual->offsetBlue), colour, &b, ChannelBlue, client,
                      BlueComp) != Success) {
            if (!BeingCreated(map)) {
                // Undone in the reverse order, so that a failed call leaves the client with no
                // part of a colour.
                ReleaseClientPixel(map, client, ChannelGreen, g >> visual->offsetGreen);
                ReleaseClientPixel(map, client, ChannelRed, r >> visual->offsetRed);
            }
            return BadAlloc;
        }
        *pixel = r | g | b;
        break;
    }
    default:
        return BadAlloc;
    }

    // A client's first cell in another client's map is noted, so that the
    // cells go when the client does.
    if (map->pixelCountRed[client] == 1 && CLIENT_ID(map->id) != client && !BeingCreated(map)) {
        auto* record = static_cast<ClientCellsRecord*>(Xalloc(sizeof(ClientCellsRecord)));
        if (!record) {
            // Without the record nothing would release these cells when the client leaves, so they
            // are given back at once.
            FreePixels(map, client);
            return BadAlloc;
        }
        // Keeps the id and not a pointer, because the map may be freed before the client goes.
        record->colormapId = map->id;
        record->clientIndex = client;
        if (!AddResource(FakeClientID(client), ResourceTypeColormapCells, record)) return BadAlloc;
    }
    return Success;
}

int QueryColors(ColormapPtr map, int count, const CARD32* pixels, xrgb* out) {
    const VisualRecord* visual = map->visual;
    const auto entries = static_cast<CARD32>(visual->colormapEntries);
    // One bad pixel does not stop the loop. The good ones are still answered and the call returns
    // BadValue, so the caller has to look at the result before using the array.
    int result = Success;
    for (int i = 0; i < count; i++) {
        const CARD32 p = pixels[i];
        xrgb& rgb = out[i];
        rgb.pad = 0;
        if (HasThreeSubmaps(map->visualClass)) {
            const CARD32 r = (p & visual->redMask) >> visual->offsetRed;
            const CARD32 g = (p & visual->greenMask) >> visual->offsetGreen;
            const CARD32 b = (p & visual->blueMask) >> visual->offsetBlue;
            // A bit outside the three masks belongs to no channel. The indexes are tested too,
            // because a mask may be able to name more values than the map has entries.
            if ((p & ~(visual->redMask | visual->greenMask | visual->blueMask)) != 0 || r >= entries ||
                g >= entries || b >= entries) {
                result = BadValue;
                continue;
            }
            rgb.red = CellRed(map->redCells[r]);
            rgb.green = CellGreen(map->greenCells[g]);
            rgb.blue = CellBlue(map->blueCells[b]);
        } else {
            if (p >= entries) {
                result = BadValue;
                continue;
            }
            rgb.red = CellRed(map->redCells[p]);
            // Without separate channels the three components come from the same cell, so the red
            // array is read for each of them.
            rgb.green = CellGreen(map->redCells[p]);
            rgb.blue = CellBlue(map->redCells[p]);
        }
    }
    return result;
}

int TellLostMap(WindowPtr window, pointer value) {
    // The value points to a colormap id. The return value sends the tree walk on into the
    // children, since a child may show the map even if its parent does not.
    TellColormap(window, *static_cast<Colormap*>(value), ColormapUninstalled);
    return TreeWalkChildren;
}

int TellGainedMap(WindowPtr window, pointer value) {
    TellColormap(window, *static_cast<Colormap*>(value), ColormapInstalled);
    return TreeWalkChildren;
}

int FreeClientPixels(pointer value, XID) {
    auto* record = static_cast<ClientCellsRecord*>(value);
    // The map may already be gone, in which case its cells went with it and just the record is
    // freed.
    auto* map = static_cast<ColormapPtr>(LookupIDByType(record->colormapId, ResourceTypeColormap));
    if (map) FreePixels(map, record->clientIndex);
    Xfree(record);
    return Success;
}
