// Colormaps: maps, read-only and writable cells, shared colour components,
// storing and reading colours, and the colormap requests.
#include "dix/colormaps.h"

#include <bit>
#include <cstring>

#include "core_services.h"
#include "dix/graphics_contexts.h"
#include "dix/privates.h"
#include "dix/resources.h"
#include "dix/utilities.h"
#include "dix/windows.h"
#include "dix/dispatch.h"
#include "dix/swap_replies.h"
#include "dix/swap_requests.h"
#include "operating_system.h"
#include "resource_records.h"
#include "window_records.h"

// Keeps the colour cells of every map and answers the requests that create, free, copy, install,
// fill, read and store them. A cell's refCount says whether it is free, read-only with a number of
// holders, writable or temporary, while per-client lists in the map record which client holds
// which cells. Maps of one array live entirely in the red fields; decomposed maps use separate
// red, green and blue arrays. The Proc handlers check a request, call the engine functions, and
// take the offending value from clientErrorValue where the engine sets it. Changes reach the
// hardware through the screen's StoreColors hook after the map's own cells are updated.
int defaultColorVisualClass = -1;

namespace {

// ============================================================================
// Cells and per-client tables
// ============================================================================

// One cell array of a map with its per-client count and pixel-list tables.
struct Channel {
    ColormapCell* cells;
    // Indexed by client: how many entries of that client's list are in use.
    int* counts;
    // Indexed by client: a heap array of cell indices, not shifted into pixel position. A cell
    // that a client allocated twice stands in it twice, so that each allocation can be freed on
    // its own.
    CARD32** lists;
    // A pointer into the map, so a Channel passed by value still updates the map's own free count.
    int* freeCount;
};

// Both ChannelRed and ChannelPixel reach the default case, because a one-array map stores its
// cells, counts and lists in the red fields. The result is a set of pointers into the map and owns
// nothing.
Channel ChannelOf(ColormapPtr map, int channel) {
    switch (channel) {
    case ChannelGreen: return {map->greenCells, map->pixelCountGreen, map->clientPixelsGreen, &map->freeGreen};
    case ChannelBlue: return {map->blueCells, map->pixelCountBlue, map->clientPixelsBlue, &map->freeBlue};
    default: return {map->redCells, map->pixelCountRed, map->clientPixelsRed, &map->freeRed};
    }
}

// The flag is up while CreateColormap runs the screen's own CreateColormap hook. During that time
// static maps accept colours, and FindColor takes cells without entering them in a client's list.
bool BeingCreated(const ColormapRecord* map) {
    return (map->flags & ColormapBeingCreated) != 0;
}

// The number of values of one channel of a decomposed visual.
int ChannelValues(CARD32 mask, int offset) {
    // Relies on the mask being contiguous from offset upwards: mask 0x7E0 with offset 5 gives 0x3F
    // + 1 = 64 values.
    return static_cast<int>(mask >> offset) + 1;
}

CARD32 ChannelMask(const VisualRecord* visual, int channel) {
    switch (channel) {
    case ChannelRed: return visual->redMask;
    case ChannelGreen: return visual->greenMask;
    case ChannelBlue: return visual->blueMask;
    // ChannelPixel takes all the bits, which together with the offset of 0 makes the cell index
    // equal to the whole pixel.
    default: return ~CARD32{0};
    }
}

int ChannelOffset(const VisualRecord* visual, int channel) {
    switch (channel) {
    case ChannelRed: return visual->offsetRed;
    case ChannelGreen: return visual->offsetGreen;
    case ChannelBlue: return visual->offsetBlue;
    default: return 0;
    }
}

// The usable cells of a channel: the values of a sub-map, or the whole map.
int ChannelSize(const VisualRecord* visual, int channel) {
    // A one-array map has no masks to derive a size from, so its size is the visual's entry count.
    if (channel == ChannelPixel) return visual->colormapEntries;
    return ChannelValues(ChannelMask(visual, channel), ChannelOffset(visual, channel));
}

// A pixel of a decomposed visual with a bit outside this union names no cell; FreeCo, StoreColors
// and QueryColors answer BadValue for it.
CARD32 AllMasks(const VisualRecord* visual) {
    return visual->redMask | visual->greenMask | visual->blueMask;
}

// A shared cell keeps its value in a record that other cells may point to as well, so the value
// has to be read through that record. The green and blue readers below follow the same rule.
CARD16 CellRed(const ColormapCell& cell) {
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

// The comparisons of FindColor, against the cell's own values: the cells
// they look at are read-only, never shared.
using CompareProc = bool (*)(const ColormapCell& cell, const Rgb& colour);
// Equality is exact. AllocColor and FakeAllocColor pass the wanted colour through ResolveColor
// before the search, so what is compared is the colour as the screen resolves it.
bool AllComp(const ColormapCell& c, const Rgb& rgb) {
    return c.color.local.red == rgb.red && c.color.local.green == rgb.green && c.color.local.blue == rgb.blue;
}
bool RedComp(const ColormapCell& c, const Rgb& rgb) {
    return c.color.local.red == rgb.red;
}
bool GreenComp(const ColormapCell& c, const Rgb& rgb) {
    return c.color.local.green == rgb.green;
}
bool BlueComp(const ColormapCell& c, const Rgb& rgb) {
    return c.color.local.blue == rgb.blue;
}

// The subsets of mask in increasing order: 0 first, mask last; answers 0
// after mask.
constexpr CARD32 NextSubset(CARD32 subset, CARD32 mask) {
    // Subtracting mask and masking again carries across the gaps between its bits. For mask 5 the
    // values run 0, 1, 4, 5 and then 0 again. For mask 0 the result is 0 at once, so the do loops
    // that use this run exactly once.
    return (subset - mask) & mask;
}

// Makes room for extra more pixels in the client's list of the channel
// without counting them; false when the list cannot grow (it stays as it
// was).
[[nodiscard]] bool GrowList(Channel ch, int client, size_t extra) {
    // The list's capacity is not stored anywhere: it is resized to the used count plus extra.
    // Callers must therefore fill the new entries, or leave the count as it is, before asking for
    // room again.
    const size_t n = static_cast<size_t>(ch.counts[client]) + extra;
    // A client without cells has a null list, for which the reallocation acts as a first
    // allocation. The old pointer is replaced only after success, so a failure loses no entries.
    auto* grown = static_cast<CARD32*>(Xrealloc(ch.lists[client], sizeof(CARD32) * n));
    if (!grown) return false;
    ch.lists[client] = grown;
    return true;
}

// Appends pixel to the client's list of the channel; false when the list
// cannot grow.
[[nodiscard]] bool AppendPixel(Channel ch, int client, CARD32 pixel) {
    if (!GrowList(ch, client, 1)) return false;
    // The count and the list pointer belong to the map's tables, so the change lasts although ch
    // is a copy.
    ch.lists[client][ch.counts[client]++] = pixel;
    return true;
}

void DropShared(SharedColor* component) {
    // AllocShared sets refCount to the number of cells that point to the record; the last of them
    // to let go frees it.
    if (--component->refCount <= 0) Xfree(component);
}

// Clears the shared flag as well, since the three pointers may be dangling afterwards and the cell
// readers would otherwise follow them.
void DropSharedCell(ColormapCell& cell) {
    DropShared(cell.color.sharedColor.red);
    DropShared(cell.color.sharedColor.green);
    DropShared(cell.color.sharedColor.blue);
    cell.shared = FALSE;
}

// Releases one reference to a cell.
void FreeCell(ColormapPtr map, int index, int channel) {
    // Updates the cell and the free count but not the client's list; FreePixels, FreeCo and
    // CopyFree, which call this, take care of the list themselves.
    Channel ch = ChannelOf(map, channel);
    ColormapCell& cell = ch.cells[index];
    // A count above 1 means a read-only cell with other holders, which must keep its colour. A
    // last reference or a writable cell goes on to become free.
    if (cell.refCount > 1) {
        cell.refCount--;
        return;
    }
    // The shared components are dropped while the cell still points to them, before it is offered
    // for reuse.
    if (cell.shared) DropSharedCell(cell);
    cell.refCount = CellFree;
    (*ch.freeCount)++;
}

// Releases every cell the client holds in the map; static maps only drop
// their record of what was handed out.
void FreePixels(ColormapPtr map, int client) {
    const bool three = HasThreeSubmaps(map->visualClass);
    const int channels[3] = {ChannelRed, ChannelGreen, ChannelBlue};
    // With a one-array map the loop runs once, for ChannelRed, whose fields hold the whole map.
    for (int c = 0; c < (three ? 3 : 1); c++) {
        Channel ch = ChannelOf(map, channels[c]);
        if (IsDynamicClass(map->visualClass)) {
            for (int i = 0; i < ch.counts[client]; i++)
                FreeCell(map, static_cast<int>(ch.lists[client][i]), channels[c]);
        }
        // The emptied list goes back to null and 0, the state GrowList starts from, so the client
        // can allocate again and FreeColormap does not free the list twice.
        Xfree(ch.lists[client]);
        ch.lists[client] = nullptr;
        ch.counts[client] = 0;
    }
}

// The nearest cell to colour by squared distance in the channel's
// components; the first of equal distances wins. Every cell takes part.
CARD32 FindBestPixel(const ColormapCell* cells, int size, const Rgb& colour, int channel) {
    // Larger than any possible distance: three differences of 65535 give 3 * 65535 * 65535 =
    // 12884508675, below 2 to the 34th. The first cell therefore always replaces this start value.
    unsigned long long best = (1ull << 40) - 1;
    CARD32 bestPixel = 0;
    for (int i = 0; i < size; i++) {
        // Signed 64-bit values keep negative differences correct and hold a square such as 65535 *
        // 65535, which does not fit a signed 32-bit int. A component outside the channel stays 0
        // and adds nothing.
        long long dr = 0, dg = 0, db = 0;
        if (channel == ChannelPixel || channel == ChannelRed)
            dr = static_cast<long long>(CellRed(cells[i])) - colour.red;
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
    // With a size of 0 the loop does not run and the answer is index 0, which then names no cell.
    return bestPixel;
}

// Finds a read-only cell equal to colour, or takes a free one, from *pixel
// on. Answers Success with *pixel the cell's index shifted into its
// channel's place, or BadAlloc. client -1 takes a free cell as temporary
// and records nothing.
int FindColor(ColormapPtr map, int size, const Rgb& colour, CARD32* pixel, int channel, int client,
              CompareProc compare) {
    Channel ch = ChannelOf(map, channel);
    const int offset = ChannelOffset(map->visual, channel);
    // Also keeps the modulo below from dividing by zero.
    if (size <= 0) return BadAlloc;
    // The caller's *pixel is a hint for where to start, as an index and not a shifted value. A
    // hint outside the array falls back to cell 0.
    int start = *pixel < static_cast<CARD32>(size) ? static_cast<int>(*pixel) : 0;

    int found = -1;
    int freeIndex = -1;
    // One full turn through the array from start: with size 4 and start 2 the order is 2, 3, 0, 1.
    for (int k = 0; k < size; k++) {
        const int i = (start + k) % size;
        ColormapCell& cell = ch.cells[i];
        // A positive count marks a read-only cell. Writable and temporary cells are passed over
        // even when their colour is equal, since their colour is not promised to stay.
        if (cell.refCount > 0 && compare(cell, colour)) {
            // A temporary request takes no reference on a match, so FakeFreeColor has nothing to
            // give back for it.
            if (client >= 0) cell.refCount++;
            found = i;
            break;
        }
        // The first free cell is remembered, but the scan goes on, because an equal cell further
        // along is preferred to using up a new one.
        if (cell.refCount == CellFree && freeIndex < 0) {
            freeIndex = i;
            // A map being filled takes the first free cell.
            if (BeingCreated(map)) break;
        }
    }

    if (found >= 0) {
        *pixel = static_cast<CARD32>(found) << offset;
    } else {
        // Neither an equal nor a free cell exists; nothing has been changed at this point.
        if (freeIndex < 0) return BadAlloc;
        found = freeIndex;
        ColormapCell& cell = ch.cells[found];
        cell.shared = FALSE;
        // A temporary cell gets its own mark so that FakeFreeColor can tell it from cells that
        // clients hold.
        cell.refCount = client >= 0 ? 1 : CellTemporary;
        // The item describes the new cell to the screen, with the pixel already shifted into the
        // channel's place.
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
            // The item's pixel has no bits in the other two channels, so it names their cell 0,
            // and the colours of those cells complete the item. The flags still limit the store to
            // the one channel.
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
        // A temporary cell does not lower the free count, and FakeFreeColor does not raise it
        // again. Until then the count can be higher than the number of cells that are really free.
        if (client >= 0) (*ch.freeCount)--;
        map->screen->StoreColors(map, 1, &item);
        *pixel = item.pixel;
    }

    // No list entry is made in these two cases. During creation the cells belong to the map itself
    // and not to a client.
    if (BeingCreated(map) || client < 0) return Success;
    // The list holds the unshifted index. If it cannot grow, the reference taken above is given
    // back, and the free count goes up again if that was the cell's only reference.
    if (!AppendPixel(ch, client, static_cast<CARD32>(found))) {
        ColormapCell& cell = ch.cells[found];
        if (--cell.refCount == 0) (*ch.freeCount)++;
        return BadAlloc;
    }
    return Success;
}

// Releases the client's cells pixels[i] | v of one channel for every
// combination v of mask's bits; see FreeColors.
int FreeCo(ColormapPtr map, int client, int channel, int n, const CARD32* pixels, CARD32 mask) {
    // An empty request succeeds before anything is looked at, even with a mask.
    if (n == 0) return Success;
    const VisualRecord* visual = map->visual;
    const CARD32 channelMask = ChannelMask(visual, channel);
    // For a one-array map the range test on the index catches every bad pixel, so no separate bit
    // test is needed.
    const CARD32 badBits = channel == ChannelPixel ? 0 : ~AllMasks(visual);
    const int offset = ChannelOffset(visual, channel);
    const auto size = static_cast<CARD32>(ChannelSize(visual, channel));
    Channel ch = ChannelOf(map, channel);
    // All ones cannot be a real entry, because every index that gets as far as the list is below
    // size.
    constexpr CARD32 kRemoved = ~CARD32{0};

    int result = Success;
    int removed = 0;
    CARD32 v = 0;
    // The first round has v = 0 and frees the pixels themselves, later rounds add the plane bits.
    // Pixel 4 with mask 3 releases the cells 4, 5, 6 and 7.
    do {
        for (int i = 0; i < n; i++) {
            const CARD32 p = pixels[i];
            const CARD32 index = ((p | v) & channelMask) >> offset;
            // An error is noted and the loop goes on, so the valid pixels of the request are still
            // released. When several fail, the last error is the answer.
            if (index >= size || (p & badBits) != 0) {
                clientErrorValue = p | v;
                result = BadValue;
                continue;
            }
            CARD32* list = ch.lists[client];
            int at = -1;
            // The client's list is the proof of ownership: a cell that exists but is not in it
            // gives BadAccess. Just one entry is used up, so a cell allocated twice needs two
            // frees.
            for (int k = 0; k < ch.counts[client]; k++) {
                if (list[k] == index) {
                    at = k;
                    break;
                }
            }
            if (at < 0) {
                result = BadAccess;
                continue;
            }
            // A static map's cells never become free; there, removing the list entry is all that
            // happens.
            if (IsDynamicClass(map->visualClass)) FreeCell(map, static_cast<int>(index), channel);
            // The entry is marked rather than taken out, which avoids moving the tail of the list
            // for every single pixel.
            list[at] = kRemoved;
            removed++;
        }
        v = NextSubset(v, mask);
    } while (v != 0);

    if (removed > 0) {
        CARD32* list = ch.lists[client];
        int kept = 0;
        // Closes the gaps in one pass, in place, and keeps the order of the remaining entries.
        for (int k = 0; k < ch.counts[client]; k++)
            if (list[k] != kRemoved) list[kept++] = list[k];
        ch.counts[client] = kept;
        // An empty list is freed and set to null rather than resized to zero bytes.
        if (kept == 0) {
            Xfree(list);
            ch.lists[client] = nullptr;
        } else if (auto* shrunk = static_cast<CARD32*>(Xrealloc(list, sizeof(CARD32) * static_cast<size_t>(kept)))) {
            // If shrinking fails, the old and larger block stays in use, which is harmless because
            // the count is already right.
            ch.lists[client] = shrunk;
        }
    }
    return result;
}

// Sends every used cell of the map to the screen, in one StoreColors when
// a list can be had, else one cell at a time. A DirectColor item carries
// only the channels that have a value i, so no pixel leaves the masks.
void UpdateColors(ColormapPtr map) {
    const VisualRecord* visual = map->visual;
    const int entries = visual->colormapEntries;
    if (entries <= 0) return;
    // A null result is accepted here: each colour then goes through single and a StoreColors call
    // of its own.
    auto* items = static_cast<xColorItem*>(Xcalloc(sizeof(xColorItem) * static_cast<size_t>(entries)));
    xColorItem single{};
    int n = 0;
    for (int i = 0; i < entries; i++) {
        // n advances only for cells that are sent, so an unused cell leaves its slot to be cleared
        // and used by the next one.
        xColorItem& item = items ? items[n] : single;
        item = xColorItem{};
        if (map->visualClass == DirectColor) {
            const int channels[3] = {ChannelRed, ChannelGreen, ChannelBlue};
            const CARD8 flags[3] = {DoRed, DoGreen, DoBlue};
            bool used = false;
            for (int k = 0; k < 3; k++) {
                // The sub-maps can differ in size. With 32 red, 64 green and 32 blue values, i =
                // 40 carries green alone.
                if (i >= ChannelSize(visual, channels[k])) continue;
                const ColormapCell& cell = ChannelOf(map, channels[k]).cells[i];
                used = used || cell.refCount != 0;
                item.pixel |= static_cast<CARD32>(i) << ChannelOffset(visual, channels[k]);
                item.flags |= flags[k];
            }
            // One used channel is enough to send the item; it is skipped when none of the three
            // cells at this index is in use.
            if (!used) continue;
            // Reading all three arrays at i stays in bounds even for a smaller channel, since
            // CreateColormap gives each array colormapEntries cells.
            item.red = map->redCells[i].color.local.red;
            item.green = map->greenCells[i].color.local.green;
            item.blue = map->blueCells[i].color.local.blue;
        } else {
            const ColormapCell& cell = map->redCells[i];
            if (cell.refCount == 0) continue;
            item.pixel = static_cast<CARD32>(i);
            item.red = CellRed(cell);
            item.green = CellGreen(cell);
            item.blue = CellBlue(cell);
            item.flags = DoRed | DoGreen | DoBlue;
        }
        if (items) {
            n++;
        } else {
            map->screen->StoreColors(map, 1, &single);
        }
    }
    if (n > 0) map->screen->StoreColors(map, n, items);
    // Reached with a null list too, after the cell-by-cell path.
    Xfree(items);
}

// Moves the client's cells of one channel from source to target.
void CopyFree(int channel, int client, ColormapPtr source, ColormapPtr target) {
    Channel from = ChannelOf(source, channel);
    Channel to = ChannelOf(target, channel);
    const int n = from.counts[client];
    CARD32* list = from.lists[client];
    if (IsDynamicClass(source->visualClass)) {
        int taken = 0;
        for (int i = 0; i < n; i++) {
            const CARD32 p = list[i];
            ColormapCell& dst = to.cells[p];
            ColormapCell& src = from.cells[p];
            // The target cell is already read-only in use, for example because the same pixel came
            // earlier in this list. The client's further reference is then added to it.
            if (dst.refCount > 0) {
                dst.refCount++;
            } else {
                // Copies the colour together with any pointers to shared components, so a shared
                // cell keeps its partners in the new map.
                dst = src;
                taken++;
                if (src.refCount > 0) {
                    // Other clients may hold the read-only source cell too. Just this client's
                    // reference moves, so the copy starts at 1 whatever the source count was.
                    dst.refCount = 1;
                } else {
                    // The shared components now belong to the target cell.
                    src.shared = FALSE;
                }
            }
            // Gives back the source's side of the reference. For a moved writable cell the cleared
            // shared flag keeps this call from freeing components the target now uses.
            FreeCell(source, static_cast<int>(p), channel);
        }
        *to.freeCount -= taken;
    }
    // The list changes owner instead of being copied, and the source forgets it below so that it
    // is not freed with both maps.
    to.lists[client] = list;
    to.counts[client] = n;
    from.lists[client] = nullptr;
    from.counts[client] = 0;
}

// The window's effective colormap: none for an InputOnly window, else the
// one of its own or its nearest ancestor's optional record.
Colormap WindowColormap(WindowPtr window) {
    if (window->header.windowClass == InputOnly) return None;
    // A window with an optional record of its own needs no search through its ancestors.
    if (window->optional) return window->optional->colormapId;
    return FindWindowWithOptional(window)->optional->colormapId;
}

// isNew tells a change of the window's colormap attribute from a mere installation or removal,
// which state reports.
void SendColormapNotify(WindowPtr window, Colormap colormap, bool isNew, int state) {
    xEvent event{};
    event.u.u.type = ColormapNotify;
    event.u.colormap.window = window->header.id;
    event.u.colormap.colormap = colormap;
    event.u.colormap.c_new = isNew ? xTrue : xFalse;
    event.u.colormap.state = static_cast<CARD8>(state);
    DeliverEvents(window, &event, 1, nullptr);
}

// Tells a window using the freed map that it now has none.
int TellNoMap(WindowPtr window, pointer value) {
    // A tree-walk callback: value points to the colormap ID that FreeColormap passes to WalkTree.
    // Windows with another map are passed over, but the walk still goes on to their children.
    const Colormap id = *static_cast<Colormap*>(value);
    if (WindowColormap(window) != id) return TreeWalkChildren;
    SendColormapNotify(window, None, true, ColormapUninstalled);
    // A window that inherits its colormap gets the event but has no entry of its own to reset.
    if (window->optional) {
        window->optional->colormapId = None;
        CheckWindowOptionalNeed(window);
    }
    return TreeWalkChildren;
}

// ============================================================================
// Writable cells and planes
// ============================================================================

// True when the cells base + s, s every subset sum of mask, are all free.
bool CellsFree(const ColormapCell* cells, CARD32 base, CARD32 mask) {
    CARD32 s = 0;
    do {
        // Adding s is the same as setting its bits, because TakeWithMask offers only bases without
        // a bit of mask. The first round, s = 0, tests the base itself.
        if (cells[base + s].refCount != CellFree) return false;
        s = NextSubset(s, mask);
    } while (s != 0);
    return true;
}

// Looks for count base pixels p (no bit of mask, p + mask inside the
// array) whose cells p + s are all free; on success marks them writable
// and fills out: the count bases in increasing order, then the other
// cells of each base, the last base first.
bool TakeWithMask(ColormapCell* cells, int size, int count, CARD32 mask, CARD32* out) {
    int found = 0;
    // The bound keeps p + mask, the highest cell of the group, inside the array: size 16 with mask
    // 3 leaves p below 13, so the bases are 0, 4, 8 and 12. The 64-bit subtraction turns a mask
    // larger than size into an empty loop instead of a wrapped bound.
    for (long long p = 0; p < static_cast<long long>(size) - static_cast<long long>(mask) && found < count; p++) {
        if ((static_cast<CARD32>(p) & mask) != 0) continue;
        if (CellsFree(cells, static_cast<CARD32>(p), mask)) out[found++] = static_cast<CARD32>(p);
    }
    // No cell has been marked yet, so the caller can try another mask, although out may hold some
    // bases already.
    if (found < count) return false;
    CARD32* rest = out + count;
    // Two bases never share a cell, as they differ outside mask. With bases 0 and 2 and mask 1,
    // out becomes 0, 2, 3, 1.
    for (int i = count - 1; i >= 0; i--) {
        CARD32 s = 0;
        do {
            ColormapCell& cell = cells[out[i] + s];
            cell.refCount = CellWritable;
            cell.shared = FALSE;
            if (s != 0) *rest++ = out[i] + s;
            s = NextSubset(s, mask);
        } while (s != 0);
    }
    return true;
}

// Finds count writable cells with planes planes in one cell array of size
// usable cells and depth planes of its own; out gets count << planes
// entries, the base pixels first. Marks nothing unless it succeeds.
bool AllocCP(ColormapCell* cells, int size, int depth, int count, int planes, Bool contiguous, CARD32* out,
             CARD32* maskOut) {
    // Without planes the cells are independent of each other, so any free ones will do and the
    // mask is 0.
    if (planes == 0) {
        // The scan ends with the array: the free count may not describe it.
        int found = 0;
        for (int i = 0; i < size && found < count; i++)
            if (cells[i].refCount == CellFree) out[found++] = static_cast<CARD32>(i);
        if (found < count) return false;
        for (int i = 0; i < count; i++) {
            cells[out[i]].refCount = CellWritable;
            cells[out[i]].shared = FALSE;
        }
        *maskOut = 0;
        return true;
    }
    // The array has too few planes of its own; this also keeps the round count below from being
    // negative.
    if (planes > depth) return false;

    // Contiguous masks come first, from the lowest planes up. For 2 planes in a depth of 8 they
    // are 3, 6, 12 and so on to 192, seven rounds in all.
    CARD32 mask = (CARD32{1} << planes) - 1;
    for (int round = 0; round <= depth - planes; round++, mask <<= 1) {
        if (TakeWithMask(cells, size, count, mask, out)) {
            *maskOut = mask;
            return true;
        }
    }

    // Only masks of several planes can be split; every one of depth planes
    // is the contiguous mask already tried.
    if (contiguous || planes == 1 || depth < 3 || planes >= depth) return false;
    // The smallest and the largest split mask. For 2 planes in a depth of 8, first is 5 (binary
    // 101) and last is 160 (binary 10100000).
    const CARD32 first = (CARD32{3} << (planes - 1)) - 1;
    const CARD32 last =
        (((CARD32{1} << (planes - 1)) - 1) << (depth - planes + 1)) + (CARD32{1} << (depth - planes - 1));
    for (CARD32 m = first; m <= last; m++) {
        // Values with another number of bits are skipped. Contiguous masks inside the range are
        // tried once more and fail again, since no cell has changed since the first attempt.
        if (std::popcount(m) != planes) continue;
        if (TakeWithMask(cells, size, count, m, out)) {
            *maskOut = m;
            return true;
        }
    }
    return false;
}

// A request-sized temporary list of pixels, released on every return.
struct PixelList {
    CARD32* data = nullptr;
    // At least one entry is requested, so a null data can be read as lack of memory and not as an
    // empty list.
    explicit PixelList(size_t n) : data(static_cast<CARD32*>(Xalloc(sizeof(CARD32) * (n ? n : 1)))) {}
    // A copy would free the same block a second time, so copying is ruled out.
    PixelList(const PixelList&) = delete;
    PixelList& operator=(const PixelList&) = delete;
    ~PixelList() { Xfree(data); }
};

// n = c << r, checked: false when r is too large, the product overflows or
// exceeds free cells.
bool CellsNeeded(int c, int r, int freeCells, size_t* n) {
    // Limiting r to 31 keeps the 64-bit shift defined and the product free of overflow, as c is a
    // positive int.
    if (r < 0 || r >= 32 || c <= 0) return false;
    // c base cells, each with every combination of r planes: c = 3 and r = 2 need 12 cells.
    const unsigned long long need = static_cast<unsigned long long>(c) << r;
    if (need < static_cast<unsigned long long>(c) ||
        need > static_cast<unsigned long long>(freeCells > 0 ? freeCells : 0))
        return false;
    *n = static_cast<size_t>(need);
    return true;
}

// Undoes the marks of AllocCP after a later step failed. The free count is left alone because it
// is lowered only once nothing can fail any more.
void ReturnCells(ColormapCell* cells, const CARD32* list, size_t n) {
    for (size_t i = 0; i < n; i++) cells[list[i]].refCount = CellFree;
}

// Cells and planes in the three sub-maps of a DirectColor map, each
// sub-map searched within its own values and planes.
int AllocDirect(int client, ColormapPtr map, int c, int r, int g, int b, Bool contiguous, CARD32* pixels,
                CARD32* redMask, CARD32* greenMask, CARD32* blueMask) {
    const VisualRecord* visual = map->visual;
    const int planes[3] = {r, g, b};
    const int channels[3] = {ChannelRed, ChannelGreen, ChannelBlue};
    CARD32* masks[3] = {redMask, greenMask, blueMask};
    size_t n[3];
    // All three channels are checked against their free counts before any memory is requested or
    // any cell is marked.
    for (int k = 0; k < 3; k++)
        if (!CellsNeeded(c, planes[k], *ChannelOf(map, channels[k]).freeCount, &n[k])) return BadAlloc;
    // The elements are constructed in place, which is why the deleted copy constructor does not
    // get in the way.
    PixelList lists[3] = {PixelList(n[0]), PixelList(n[1]), PixelList(n[2])};
    for (const PixelList& l : lists)
        if (!l.data) return BadAlloc;
    // The channels are combined into the pixels with OR further down, so they have to start from
    // 0.
    for (int i = 0; i < c; i++) pixels[i] = 0;

    // Counts the channels whose cells are marked, so that a failure returns those and no others.
    int taken = 0;
    bool ok = true;
    for (int k = 0; k < 3 && ok; k++) {
        const int channel = channels[k];
        // The number of planes of a channel is the number of bits in its mask.
        const int depth = std::popcount(ChannelMask(visual, channel));
        ok = AllocCP(ChannelOf(map, channel).cells, ChannelSize(visual, channel), depth, c, planes[k], contiguous,
                     lists[k].data, masks[k]);
        if (ok) taken++;
    }
    // Room in all three lists is secured before anything is committed; from here on nothing can
    // fail.
    for (int k = 0; k < 3 && ok; k++) ok = GrowList(ChannelOf(map, channels[k]), client, n[k]);
    if (!ok) {
        // A list that was already grown needs no undo: its count is unchanged, and the spare room
        // does no harm.
        for (int k = 0; k < taken; k++) ReturnCells(ChannelOf(map, channels[k]).cells, lists[k].data, n[k]);
        return BadAlloc;
    }

    for (int k = 0; k < 3; k++) {
        const int channel = channels[k];
        const int offset = ChannelOffset(visual, channel);
        Channel ch = ChannelOf(map, channel);
        *masks[k] <<= offset;
        // The lists store indices within the sub-map, the form in which FreeCo looks them up.
        std::memcpy(ch.lists[client] + ch.counts[client], lists[k].data, sizeof(CARD32) * n[k]);
        // The i-th base of each channel together make one pixel. With offsets 11, 5 and 0, index 1
        // in each channel gives 0x0800 | 0x0020 | 0x0001 = 0x0821.
        for (int i = 0; i < c; i++) pixels[i] |= lists[k].data[i] << offset;
        ch.counts[client] += static_cast<int>(n[k]);
        *ch.freeCount -= static_cast<int>(n[k]);
    }
    return Success;
}

// Cells and planes in a one-array map; *first is where the new cells begin
// in the client's list.
int AllocPseudo(int client, ColormapPtr map, int c, int r, Bool contiguous, CARD32* pixels, CARD32* mask, int* first) {
    const VisualRecord* visual = map->visual;
    size_t n = 0;
    // The free count is a quick refusal; AllocCP still checks the cells themselves.
    if (!CellsNeeded(c, r, map->freeRed, &n)) return BadAlloc;
    PixelList list(n);
    if (!list.data) return BadAlloc;
    if (!AllocCP(map->redCells, visual->colormapEntries, visual->planeCount, c, r, contiguous, list.data, mask))
        return BadAlloc;
    Channel ch = ChannelOf(map, ChannelRed);
    // The cells are marked already, so they have to be returned when the client's list cannot take
    // them.
    if (!GrowList(ch, client, n)) {
        ReturnCells(map->redCells, list.data, n);
        return BadAlloc;
    }
    *first = ch.counts[client];
    // All n cells are recorded, base pixels first, in the order AllocCP left them.
    // AllocColorPlanes relies on the new entries lying together from *first on.
    std::memcpy(ch.lists[client] + *first, list.data, sizeof(CARD32) * n);
    // The caller receives the base pixels alone; the other cells follow from them and the mask.
    for (int i = 0; i < c; i++) pixels[i] = list.data[i];
    ch.counts[client] += static_cast<int>(n);
    map->freeRed -= static_cast<int>(n);
    return Success;
}

// Gives the new cells of an AllocColorPlanes request in a one-array map
// (cells: the n entries the request added to the client's list) their
// shared components: the cells of one base pixel that differ only in the
// planes of the other two channels hold one record of a channel in common.
bool AllocShared(ColormapPtr map, const CARD32* cells, size_t n, const CARD32* pixels, int c, int r, int g, int b,
                 CARD32 rmask, CARD32 gmask, CARD32 bmask) {
    // A record for each combination of a channel's own planes, for every base pixel. For c = 1
    // with 2 red, 1 green and 1 blue plane that is 4 + 2 + 2 = 8.
    const size_t records =
        (static_cast<size_t>(c) << r) + (static_cast<size_t>(c) << g) + (static_cast<size_t>(c) << b);
    auto** shared = static_cast<SharedColor**>(Xalloc(sizeof(SharedColor*) * records));
    if (!shared) return false;
    for (size_t i = 0; i < records; i++) {
        // Every record is allocated before the first cell is touched, so a failure leaves the
        // cells unshared and AllocColorPlanes can simply free them.
        shared[i] = static_cast<SharedColor*>(Xalloc(sizeof(SharedColor)));
        if (!shared[i]) {
            for (size_t k = 0; k < i; k++) Xfree(shared[k]);
            Xfree(shared);
            return false;
        }
        shared[i]->value = 0;
    }

    const CARD32 masks[3] = {rmask, gmask, bmask};
    const int planes[3] = {r, g, b};
    size_t next = 0;
    for (int i = 0; i < c; i++) {
        for (int k = 0; k < 3; k++) {
            const CARD32 m = masks[k];
            const CARD32 others = masks[(k + 1) % 3] | masks[(k + 2) % 3];
            const int otherPlanes = planes[(k + 1) % 3] + planes[(k + 2) % 3];
            // The base pixel without the other channels' planes. Adding v, a combination of this
            // channel's own planes, gives what all cells of one record have in common.
            const CARD32 common = pixels[i] & ~others;
            CARD32 v = 0;
            do {
                SharedColor* record = shared[next++];
                // The number of cells that will point to the record. With 2 red, 1 green and 1
                // blue plane there are 16 cells, so a red record serves 4 of them and a green one
                // 8.
                record->refCount = static_cast<short>(1 << otherPlanes);
                for (size_t e = 0; e < n; e++) {
                    if ((cells[e] & ~others) != (common | v)) continue;
                    ColormapCell& cell = map->redCells[cells[e]];
                    if (k == 0) {
                        cell.color.sharedColor.red = record;
                        // Set in the red pass, while the green and blue pointers follow in the
                        // next two passes. Nothing reads the cell in between.
                        cell.shared = TRUE;
                    } else if (k == 1) {
                        cell.color.sharedColor.green = record;
                    } else {
                        cell.color.sharedColor.blue = record;
                    }
                }
                v = NextSubset(v, m);
            } while (v != 0);
        }
    }
    // Frees just the array of pointers. The records now belong to the cells, and DropShared frees
    // them.
    Xfree(shared);
    return true;
}

}  // namespace

// ============================================================================
// Maps
// ============================================================================

VisualPtr FindVisual(const ScreenRecord& screen, VisualID id) {
    // The result points into the screen's own visual table, so the caller must not free it.
    for (int i = 0; i < screen.numVisuals; i++) {
        if (screen.visuals[i].vid == id) return &screen.visuals[i];
    }
    return nullptr;
}

int CreateColormap(Colormap id, ScreenPtr screen, VisualPtr visual, ColormapPtr* out, int alloc, int client) {
    const int visualClass = visual->visualClass;
    // A static map has no cells to hand out as writable. Client 0, the server itself, may still
    // ask for all of them.
    if (!IsDynamicClass(visualClass) && alloc == AllocAll && client != 0) return BadMatch;
    // The client number indexes the per-client tables, so it has to be in range before the map is
    // built.
    if (client < 0 || client >= MAXCLIENTS) return BadValue;

    const size_t entries = static_cast<size_t>(visual->colormapEntries > 0 ? visual->colormapEntries : 0);
    // The map, its cells and its per-client tables share one zeroed block, so all lists start null
    // and all counts at 0, and one Xfree releases the lot.
    const size_t part = entries * sizeof(ColormapCell) + MAXCLIENTS * sizeof(int) + MAXCLIENTS * sizeof(CARD32*);
    const int channels = HasThreeSubmaps(visualClass) ? 3 : 1;
    const size_t bytes = sizeof(ColormapRecord) + part * static_cast<size_t>(channels);
    auto* block = static_cast<unsigned char*>(Xcalloc(bytes));
    if (!block) return BadAlloc;

    auto* map = reinterpret_cast<ColormapPtr>(block);
    unsigned char* at = block + sizeof(ColormapRecord);
    // Hands out the next part of the block for one channel and moves the position on. The sizes
    // here must match the sum in part, or the last table would run past the block.
    auto carve = [&](ColormapCell** cells, int** counts, CARD32*** lists) {
        *cells = reinterpret_cast<ColormapCell*>(at);
        at += entries * sizeof(ColormapCell);
        *counts = reinterpret_cast<int*>(at);
        at += MAXCLIENTS * sizeof(int);
        *lists = reinterpret_cast<CARD32**>(at);
        at += MAXCLIENTS * sizeof(CARD32*);
    };
    carve(&map->redCells, &map->pixelCountRed, &map->clientPixelsRed);
    // In a one-array map the green and blue pointers stay null, so code that uses them has to
    // check the visual class first.
    if (channels == 3) {
        carve(&map->greenCells, &map->pixelCountGreen, &map->clientPixelsGreen);
        carve(&map->blueCells, &map->pixelCountBlue, &map->clientPixelsBlue);
    }
    map->visual = visual;
    map->visualClass = static_cast<short>(visualClass);
    map->id = id;
    map->screen = screen;
    // The screen's defaultColormap must already hold the ID when the default map is created, or
    // the map is not marked and ProcFreeColormap would let it go.
    map->flags = (id == screen->defaultColormap) ? ColormapIsDefault : 0;
    if (channels == 3) {
        // A sub-map may have fewer usable cells than the array has entries, so the count comes
        // from the mask.
        map->freeRed = ChannelValues(visual->redMask, visual->offsetRed);
        map->freeGreen = ChannelValues(visual->greenMask, visual->offsetGreen);
        map->freeBlue = ChannelValues(visual->blueMask, visual->offsetBlue);
    } else {
        map->freeRed = static_cast<int>(entries);
    }

    if (alloc == AllocAll) {
        // With this flag FreeColors refuses every request on the map, and CopyColormapAndFree can
        // move the map as a whole for its owner.
        if (IsDynamicClass(visualClass)) map->flags |= ColormapAllAllocated;
        const int order[3] = {ChannelRed, ChannelGreen, ChannelBlue};
        for (int c = 0; c < channels; c++) {
            Channel ch = ChannelOf(map, order[c]);
            const int n = *ch.freeCount;
            auto* list = static_cast<CARD32*>(Xalloc(sizeof(CARD32) * static_cast<size_t>(n > 0 ? n : 1)));
            if (!list) {
                // The map is not registered as a resource yet, so the lists made so far and the
                // block are freed by hand.
                for (int k = 0; k < c; k++) Xfree(ChannelOf(map, order[k]).lists[client]);
                Xfree(block);
                return BadAlloc;
            }
            for (int i = n - 1; i >= 0; i--) {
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
    // Set for the duration of the screen's hook below, which may fill the map with colours, even a
    // static one.
    map->flags |= ColormapBeingCreated;
    if (colormapPrivateCount > 0) {
        // The private slots exist before the screen's hook runs, so that the hook can use them.
        map->privates =
            static_cast<PrivateSlot*>(Xcalloc(sizeof(PrivateSlot) * static_cast<size_t>(colormapPrivateCount)));
        if (!map->privates) {
            // From the registration on the resource table owns the map; a failure therefore goes
            // through FreeResource and not through Xfree.
            FreeResource(id, ResourceTypeNone);
            return BadAlloc;
        }
    }
    if (!screen->CreateColormap(map)) {
        FreeResource(id, ResourceTypeNone);
        return BadAlloc;
    }
    map->flags &= ~ColormapBeingCreated;
    *out = map;
    return Success;
}

int FreeColormap(pointer value, XID id) {
    auto* map = static_cast<ColormapPtr>(value);
    ScreenPtr screen = map->screen;
    // Maps with a server ID are neither uninstalled nor looked up in the window tree here.
    if (CLIENT_ID(id) != 0) {
        screen->UninstallColormap(map);
        Colormap mid = id;
        // The windows are told while the map still exists, before the screen and the memory let go
        // of it.
        WalkTree(screen, TellNoMap, &mid);
    }
    // The screen's hook runs before anything is freed, since it may still need the map's contents.
    screen->DestroyColormap(map);
    for (int c = 0; c < MAXCLIENTS; c++) Xfree(map->clientPixelsRed[c]);
    // Shared components arise in AllocShared, which AllocColorPlanes uses for these two classes
    // alone; DirectColor goes through AllocDirect.
    if (map->visualClass == GrayScale || map->visualClass == PseudoColor) {
        for (int i = map->visual->colormapEntries - 1; i >= 0; i--) {
            ColormapCell& cell = map->redCells[i];
            if (cell.shared) DropSharedCell(cell);
        }
    }
    // The green and blue tables exist for these classes only and are null pointers in other maps.
    if (HasThreeSubmaps(map->visualClass)) {
        for (int c = 0; c < MAXCLIENTS; c++) {
            Xfree(map->clientPixelsGreen[c]);
            Xfree(map->clientPixelsBlue[c]);
        }
    }
    Xfree(map->privates);
    // Releases the cells and the per-client tables too, as they lie in the same block.
    Xfree(map);
    return Success;
}

int CopyColormapAndFree(Colormap newId, ColormapPtr source, int client) {
    // The whole map moves only if it was created with all cells allocated and by this very client.
    // Otherwise just the cells this client holds are moved.
    const bool all = (source->flags & ColormapAllAllocated) != 0 && CLIENT_ID(source->id) == client;
    ColormapPtr map = nullptr;
    const int result = CreateColormap(newId, source->screen, source->visual, &map, all ? AllocAll : AllocNone, client);
    if (result != Success) return result;
    const bool three = HasThreeSubmaps(source->visualClass);
    if (all) {
        const size_t bytes = sizeof(ColormapCell) * static_cast<size_t>(source->visual->colormapEntries);
        // The new map was created with AllocAll, so its lists and counts already cover every cell,
        // and only the cell contents are missing.
        std::memcpy(map->redCells, source->redCells, bytes);
        if (three) {
            std::memcpy(map->greenCells, source->greenCells, bytes);
            std::memcpy(map->blueCells, source->blueCells, bytes);
        }
        // The shared components went with the cells: the source forgets
        // them before its cells are released.
        for (int i = 0; i < source->visual->colormapEntries; i++) source->redCells[i].shared = FALSE;
        // The flag goes because the source's cells become free, and other requests may then
        // allocate and free them normally.
        source->flags &= ~ColormapAllAllocated;
        // Must come after the shared flags are cleared, or it would free the component records the
        // new map has just taken over.
        FreePixels(source, client);
        UpdateColors(map);
        return Success;
    }
    CopyFree(ChannelRed, client, source, map);
    if (three) {
        CopyFree(ChannelGreen, client, source, map);
        CopyFree(ChannelBlue, client, source, map);
    }
    // A static map's colours were set when it was created, so there is nothing to send for it.
    if (IsDynamicClass(map->visualClass)) UpdateColors(map);
    return Success;
}

// ============================================================================
// Read-only colours
// ============================================================================

int AllocColor(ColormapPtr map, unsigned short* red, unsigned short* green, unsigned short* blue, CARD32* pixel,
               int client) {
    if (client < 0 || client >= MAXCLIENTS) return BadValue;
    const VisualRecord* visual = map->visual;
    // May change the three values in place, so the colour is taken from them afterwards.
    map->screen->ResolveColor(red, green, blue, map->visual);
    const Rgb colour{*red, *green, *blue};
    int visualClass = map->visualClass;
    // In the X class numbers the lowest bit marks the dynamic classes: StaticColor (2) becomes
    // PseudoColor (3) and TrueColor (4) becomes DirectColor (5). A static map can so be filled
    // cell by cell during creation.
    if (BeingCreated(map)) visualClass |= 1;

    switch (visualClass) {
    case StaticGray:
    case StaticColor: {
        // A static map cannot take a new colour, so the nearest cell is the answer, and the caller
        // gets that cell's real colour back.
        const CARD32 p = FindBestPixel(map->redCells, visual->colormapEntries, colour, ChannelPixel);
        *pixel = p;
        *red = CellRed(map->redCells[p]);
        *green = CellGreen(map->redCells[p]);
        *blue = CellBlue(map->redCells[p]);
        // The cell is recorded although its reference count does not change, because FreeCo checks
        // this list before it accepts a free.
        if (!AppendPixel(ChannelOf(map, ChannelRed), client, p)) return BadAlloc;
        break;
    }
    case TrueColor: {
        const CARD32 r = FindBestPixel(map->redCells, ChannelSize(visual, ChannelRed), colour, ChannelRed);
        const CARD32 g = FindBestPixel(map->greenCells, ChannelSize(visual, ChannelGreen), colour, ChannelGreen);
        const CARD32 b = FindBestPixel(map->blueCells, ChannelSize(visual, ChannelBlue), colour, ChannelBlue);
        *pixel = (r << visual->offsetRed) | (g << visual->offsetGreen) | (b << visual->offsetBlue);
        *red = CellRed(map->redCells[r]);
        *green = CellGreen(map->greenCells[g]);
        *blue = CellBlue(map->blueCells[b]);
        // Room is made in all three lists before any entry is added, so a failure cannot leave the
        // lists with different counts.
        Channel chs[3] = {ChannelOf(map, ChannelRed), ChannelOf(map, ChannelGreen), ChannelOf(map, ChannelBlue)};
        for (Channel& ch : chs)
            if (!GrowList(ch, client, 1)) return BadAlloc;
        const CARD32 indices[3] = {r, g, b};
        for (int k = 0; k < 3; k++) chs[k].lists[client][chs[k].counts[client]++] = indices[k];
        break;
    }
    case GrayScale:
    case PseudoColor:
        if (FindColor(map, visual->colormapEntries, colour, pixel, ChannelPixel, client, AllComp) != Success)
            return BadAlloc;
        break;
    case DirectColor: {
        // The incoming pixel serves as a starting hint for the search in each sub-map. After
        // FindColor the variable holds the found cell already shifted into place.
        CARD32 r = (*pixel & visual->redMask) >> visual->offsetRed;
        CARD32 g = (*pixel & visual->greenMask) >> visual->offsetGreen;
        CARD32 b = (*pixel & visual->blueMask) >> visual->offsetBlue;
        if (FindColor(map, ChannelSize(visual, ChannelRed), colour, &r, ChannelRed, client, RedComp) != Success)
            return BadAlloc;
        // A later channel that fails gives back the cells of the earlier ones. The shifted values
        // suit FreeCo, which masks and shifts them itself, and the mask 0 frees just that one
        // cell.
        if (FindColor(map, ChannelSize(visual, ChannelGreen), colour, &g, ChannelGreen, client, GreenComp) != Success) {
            (void)FreeCo(map, client, ChannelRed, 1, &r, 0);
            return BadAlloc;
        }
        if (FindColor(map, ChannelSize(visual, ChannelBlue), colour, &b, ChannelBlue, client, BlueComp) != Success) {
            (void)FreeCo(map, client, ChannelGreen, 1, &g, 0);
            (void)FreeCo(map, client, ChannelRed, 1, &r, 0);
            return BadAlloc;
        }
        *pixel = r | g | b;
        break;
    }
    default: return BadAlloc;
    }

    // A client's first cell in another client's map is noted, so that the
    // cells go when the client does.
    if (map->pixelCountRed[client] == 1 && CLIENT_ID(map->id) != client && !BeingCreated(map)) {
        auto* record = static_cast<ClientCellsRecord*>(Xalloc(sizeof(ClientCellsRecord)));
        if (!record) {
            (void)FreeColors(map, client, 1, pixel, 0);
            return BadAlloc;
        }
        record->colormapId = map->id;
        record->clientIndex = client;
        // Registered under an ID of the allocating client, not of the map's owner.
        // FreeClientPixels is the matching release function.
        if (!AddResource(FakeClientID(client), ResourceTypeColormapCells, record)) return BadAlloc;
    }
    return Success;
}

void FakeAllocColor(ColormapPtr map, xColorItem* item) {
    const VisualRecord* visual = map->visual;
    // Works on copies, so that only the item's pixel changes and its colour stays as the caller
    // gave it.
    unsigned short red = item->red, green = item->green, blue = item->blue;
    map->screen->ResolveColor(&red, &green, &blue, map->visual);
    const Rgb colour{red, green, blue};
    switch (map->visualClass) {
    case GrayScale:
    case PseudoColor: {
        item->pixel = 0;
        CARD32 p = 0;
        // Client -1 makes FindColor take a free cell as temporary. FakeFreeColor has to be called
        // later with the resulting pixel to release it.
        if (FindColor(map, visual->colormapEntries, colour, &p, ChannelPixel, -1, AllComp) == Success) {
            item->pixel = p;
            return;
        }
        // No equal and no free cell: the nearest colour is used, and no cell is taken.
        item->pixel = FindBestPixel(map->redCells, visual->colormapEntries, colour, ChannelPixel);
        return;
    }
    case DirectColor: {
        const int channels[3] = {ChannelRed, ChannelGreen, ChannelBlue};
        const CompareProc compares[3] = {RedComp, GreenComp, BlueComp};
        const ColormapCell* cells[3] = {map->redCells, map->greenCells, map->blueCells};
        CARD32 pixel = 0;
        for (int k = 0; k < 3; k++) {
            const int channel = channels[k];
            const int offset = ChannelOffset(visual, channel);
            CARD32 p = (item->pixel & ChannelMask(visual, channel)) >> offset;
            // FindColor returns a shifted pixel while FindBestPixel returns a plain index, which
            // is why only the fallback is shifted.
            if (FindColor(map, ChannelSize(visual, channel), colour, &p, channel, -1, compares[k]) != Success)
                p = FindBestPixel(cells[k], ChannelSize(visual, channel), colour, channel) << offset;
            pixel |= p;
        }
        item->pixel = pixel;
        return;
    }
    case TrueColor: {
        const CARD32 r = FindBestPixel(map->redCells, ChannelSize(visual, ChannelRed), colour, ChannelRed);
        const CARD32 g = FindBestPixel(map->greenCells, ChannelSize(visual, ChannelGreen), colour, ChannelGreen);
        const CARD32 b = FindBestPixel(map->blueCells, ChannelSize(visual, ChannelBlue), colour, ChannelBlue);
        // The nearest cell of each channel, put together; a static map takes no temporary cells,
        // so nothing has to be released.
        item->pixel = (r << visual->offsetRed) | (g << visual->offsetGreen) | (b << visual->offsetBlue);
        return;
    }
    default: item->pixel = FindBestPixel(map->redCells, visual->colormapEntries, colour, ChannelPixel); return;
    }
}

void FakeFreeColor(ColormapPtr map, CARD32 pixel) {
    const VisualRecord* visual = map->visual;
    switch (map->visualClass) {
    case GrayScale:
    case PseudoColor:
        // Only cells with the temporary mark are released. If FakeAllocColor had matched a
        // read-only cell or settled for the nearest one, nothing changes here.
        if (pixel < static_cast<CARD32>(visual->colormapEntries) && map->redCells[pixel].refCount == CellTemporary)
            map->redCells[pixel].refCount = CellFree;
        return;
    case DirectColor: {
        const int channels[3] = {ChannelRed, ChannelGreen, ChannelBlue};
        // The three parts are judged one by one, since one channel may have taken a temporary cell
        // while another matched an existing one.
        for (int channel : channels) {
            const CARD32 index = (pixel & ChannelMask(visual, channel)) >> ChannelOffset(visual, channel);
            ColormapCell& cell = ChannelOf(map, channel).cells[index];
            if (cell.refCount == CellTemporary) cell.refCount = CellFree;
        }
        return;
    }
    default: return;
    }
}

Bool IsMapInstalled(Colormap id, WindowPtr window) {
    ScreenPtr screen = window->header.screen;
    const int room = screen->maxInstalledCmaps > 0 ? screen->maxInstalledCmaps : 1;
    auto* ids = static_cast<Colormap*>(Xalloc(sizeof(Colormap) * static_cast<size_t>(room)));
    // Without memory for the list the answer is the same as for a map that is not installed.
    if (!ids) return FALSE;
    const int n = screen->ListInstalledColormaps(screen, ids);
    Bool found = FALSE;
    // The second bound keeps the loop inside the buffer whatever number the screen reports.
    for (int i = 0; i < n && i < room; i++)
        if (ids[i] == id) found = TRUE;
    Xfree(ids);
    return found;
}

// ============================================================================
// Writable cells, freeing, storing and reading
// ============================================================================

namespace {

// Steps 1, 2 and 5 of both allocations around the search itself: static
// maps have no writable cells, and a client's first cells in another
// client's map are noted.
template <typename Search>
int AllocWritable(int client, ColormapPtr map, Search search) {
    // Both kinds of writable allocation pass through here; search does the actual work and answers
    // an X error code.
    if (!IsDynamicClass(map->visualClass)) return BadAlloc;
    int old = map->pixelCountRed[client];
    // For DirectColor the cells of all three channels count, so the client is new to the map only
    // if it holds none at all.
    if (map->visualClass == DirectColor) old += map->pixelCountGreen[client] + map->pixelCountBlue[client];
    ClientCellsRecord* record = nullptr;
    if (old == 0 && CLIENT_ID(map->id) != client) {
        // Allocated before the search, so a lack of memory shows up while no cell has been taken.
        record = static_cast<ClientCellsRecord*>(Xalloc(sizeof(ClientCellsRecord)));
        if (!record) return BadAlloc;
    }
    const int result = search();
    // No record means the client owns the map or already held cells in it, so there is nothing
    // further to register.
    if (!record) return result;
    if (result != Success) {
        Xfree(record);
        return result;
    }
    record->colormapId = map->id;
    record->clientIndex = client;
    if (!AddResource(FakeClientID(client), ResourceTypeColormapCells, record)) return BadAlloc;
    return Success;
}

}  // namespace

int AllocColorCells(int client, ColormapPtr map, int colors, int planes, Bool contiguous, CARD32* pixels,
                    CARD32* masks) {
    return AllocWritable(client, map, [&]() -> int {
        if (map->visualClass == DirectColor) {
            CARD32 rm = 0, gm = 0, bm = 0;
            const int result =
                AllocDirect(client, map, colors, planes, planes, planes, contiguous, pixels, &rm, &gm, &bm);
            if (result != Success) return result;
            // Each mask takes the next plane of every channel.
            CARD32 r = 1, g = 1, b = 1;
            // Red mask 0x1800, green 0x60 and blue 0x3 with 2 planes give 0x0821 and then 0x1042.
            // The shift after each round moves past the plane just used, and the loops stop at 0
            // if a mask has no more bits.
            for (int i = 0; i < planes; i++) {
                while (r && !(r & rm)) r <<= 1;
                while (g && !(g & gm)) g <<= 1;
                while (b && !(b & bm)) b <<= 1;
                masks[i] = r | g | b;
                r <<= 1;
                g <<= 1;
                b <<= 1;
            }
            return Success;
        }
        CARD32 m = 0;
        int first = 0;
        const int result = AllocPseudo(client, map, colors, planes, contiguous, pixels, &m, &first);
        if (result != Success) return result;
        // Splits the mask into single planes, lowest first: binary 1010 gives 2 and then 8.
        for (int i = 0; i < planes; i++) {
            masks[i] = m & (~m + 1);  // lowest set bit
            m &= m - 1;
        }
        return Success;
    });
}

int AllocColorPlanes(int client, ColormapPtr map, int colors, int reds, int greens, int blues, Bool contiguous,
                     CARD32* pixels, CARD32* redMask, CARD32* greenMask, CARD32* blueMask) {
    return AllocWritable(client, map, [&]() -> int {
        if (map->visualClass == DirectColor)
            return AllocDirect(client, map, colors, reds, greens, blues, contiguous, pixels, redMask, greenMask,
                               blueMask);
        CARD32 m = 0;
        int first = 0;
        // The planes of all three colours are allocated as one set and divided afterwards.
        const int result = AllocPseudo(client, map, colors, reds + greens + blues, contiguous, pixels, &m, &first);
        if (result != Success) return result;
        // The lowest reds bits of the mask are red's, the next greens
        // green's, the next blues blue's.
        CARD32 rest = m;
        CARD32* masks[3] = {redMask, greenMask, blueMask};
        const int counts[3] = {reds, greens, blues};
        // With a mask of 15 and 2 red, 1 green and 1 blue plane, red gets 3, green 4 and blue 8.
        for (int k = 0; k < 3; k++) {
            *masks[k] = 0;
            for (int i = 0; i < counts[k]; i++) {
                *masks[k] |= rest & (~rest + 1);
                rest &= rest - 1;
            }
        }
        // Read after the allocation, because growing the list may have moved it.
        const CARD32* cells = map->clientPixelsRed[client] + first;
        // The shift is defined here: AllocPseudo fails for 32 or more planes, so a larger sum does
        // not get this far.
        const size_t n = static_cast<size_t>(colors) << (reds + greens + blues);
        if (!AllocShared(map, cells, n, pixels, colors, reds, greens, blues, *redMask, *greenMask, *blueMask)) {
            (void)FreeColors(map, client, colors, pixels, m);
            return BadAlloc;
        }
        return Success;
    });
}

int FreeColors(ColormapPtr map, int client, int count, const CARD32* pixels, CARD32 mask) {
    // Cells of a map created with AllocAll cannot be given back one by one.
    if (map->flags & ColormapAllAllocated) return BadAccess;
    const VisualRecord* visual = map->visual;
    CARD32 allowed;
    int result;
    if (HasThreeSubmaps(map->visualClass)) {
        allowed = mask & AllMasks(visual);
        // All three channels are worked through even if one fails, so the valid parts are
        // released. Each gets just its own planes of the mask.
        const int red = FreeCo(map, client, ChannelRed, count, pixels, mask & visual->redMask);
        const int green = FreeCo(map, client, ChannelGreen, count, pixels, mask & visual->greenMask);
        const int blue = FreeCo(map, client, ChannelBlue, count, pixels, mask & visual->blueMask);
        // If several channels fail, blue's error wins over green's, and green's over red's.
        result = blue != Success ? blue : green != Success ? green : red;
    } else {
        const int planes = visual->planeCount;
        // Shifting a 32-bit value by 32 is undefined, hence the separate case for 32 planes and
        // more.
        allowed = mask & (planes >= 32 ? ~CARD32{0} : (CARD32{1} << planes) - 1);
        result = FreeCo(map, client, ChannelPixel, count, pixels, allowed);
    }
    // Planes the visual does not have make the request an error, but only after the valid part has
    // been carried out. An empty pixel list has no pixel to report and passes.
    if (mask != allowed && count != 0) {
        clientErrorValue = pixels[0] | mask;
        return BadValue;
    }
    return result;
}

int StoreColors(ColormapPtr map, int count, xColorItem* items) {
    // A static map accepts colours only while the screen's creation hook is running.
    if (!IsDynamicClass(map->visualClass) && !BeingCreated(map)) return BadAccess;
    const VisualRecord* visual = map->visual;
    int result = Success;
    // Accepted items are moved to the front of the caller's array, over the rejected ones, so the
    // screen gets them in a single call. The array is therefore changed.
    int kept = 0;

    if (HasThreeSubmaps(map->visualClass)) {
        const int channels[3] = {ChannelRed, ChannelGreen, ChannelBlue};
        const CARD8 flags[3] = {DoRed, DoGreen, DoBlue};
        for (int i = 0; i < count; i++) {
            xColorItem& item = items[i];
            map->screen->ResolveColor(&item.red, &item.green, &item.blue, map->visual);
            if (item.pixel & ~AllMasks(visual)) {
                result = BadValue;
                clientErrorValue = item.pixel;
                continue;
            }
            // Pointers into the item let one loop treat red, green and blue alike.
            CARD16* components[3] = {&item.red, &item.green, &item.blue};
            bool rejected = false;
            for (int k = 0; k < 3; k++) {
                const int channel = channels[k];
                const CARD32 index = (item.pixel & ChannelMask(visual, channel)) >> ChannelOffset(visual, channel);
                if (index >= static_cast<CARD32>(ChannelSize(visual, channel))) {
                    result = BadValue;
                    rejected = true;
                    continue;
                }
                ColormapCell& cell = ChannelOf(map, channel).cells[index];
                // Read-only, temporary and free cells may not be changed by a client.
                if (cell.refCount != CellWritable) {
                    result = BadAccess;
                    rejected = true;
                    continue;
                }
                CARD16* own = k == 0   ? &cell.color.local.red
                              : k == 1 ? &cell.color.local.green
                                       : &cell.color.local.blue;
                // A component without its flag keeps the cell's value, which is copied into the
                // item so that the screen sees the full colour.
                if (item.flags & flags[k]) {
                    *own = *components[k];
                } else {
                    *components[k] = *own;
                }
            }
            if (rejected) {
                clientErrorValue = item.pixel;
                continue;
            }
            items[kept++] = item;
        }
    } else {
        const auto entries = static_cast<CARD32>(visual->colormapEntries);
        for (int i = 0; i < count; i++) {
            xColorItem& item = items[i];
            // The pixel is the index itself here, so one range check is enough.
            if (item.pixel >= entries) {
                result = BadValue;
                clientErrorValue = item.pixel;
                continue;
            }
            ColormapCell& cell = map->redCells[item.pixel];
            if (cell.refCount != CellWritable) {
                result = BadAccess;
                continue;
            }
            map->screen->ResolveColor(&item.red, &item.green, &item.blue, map->visual);
            bool spread = false;
            // Handles one component: with its flag the value goes into the cell or its shared
            // record, without it the current value goes into the item.
            auto store = [&](CARD8 flag, CARD16& component, SharedColor* sharedRecord, CARD16& own) {
                if (item.flags & flag) {
                    if (cell.shared) {
                        sharedRecord->value = component;
                        // More than one holder means that other pixels change colour with this one
                        // and have to be sent to the screen as well.
                        if (sharedRecord->refCount > 1) spread = true;
                    } else {
                        own = component;
                    }
                } else {
                    component = cell.shared ? sharedRecord->value : own;
                }
            };
            store(DoRed, item.red, cell.shared ? cell.color.sharedColor.red : nullptr, cell.color.local.red);
            store(DoGreen, item.green, cell.shared ? cell.color.sharedColor.green : nullptr, cell.color.local.green);
            store(DoBlue, item.blue, cell.shared ? cell.color.sharedColor.blue : nullptr, cell.color.local.blue);
            if (spread) {
                // The other cells holding a changed component show it too.
                const ColormapCell stored = cell;
                // The records do not know their cells, so the whole map is searched for cells that
                // point to the same one.
                for (CARD32 j = 0; j < entries; j++) {
                    const ColormapCell& other = map->redCells[j];
                    if (j == item.pixel || !other.shared) continue;
                    xColorItem def{};
                    // Compares the pointers and not the values: two cells of equal colour with
                    // separate records are independent of each other.
                    if ((item.flags & DoRed) && other.color.sharedColor.red == stored.color.sharedColor.red)
                        def.flags |= DoRed;
                    if ((item.flags & DoGreen) && other.color.sharedColor.green == stored.color.sharedColor.green)
                        def.flags |= DoGreen;
                    if ((item.flags & DoBlue) && other.color.sharedColor.blue == stored.color.sharedColor.blue)
                        def.flags |= DoBlue;
                    if (def.flags == 0) continue;
                    def.pixel = j;
                    def.red = other.color.sharedColor.red->value;
                    def.green = other.color.sharedColor.green->value;
                    def.blue = other.color.sharedColor.blue->value;
                    // Sent at once and one at a time, while the item itself waits for the common
                    // call at the end.
                    map->screen->StoreColors(map, 1, &def);
                }
            }
            items[kept++] = item;
        }
    }
    // The valid items reach the screen even if others failed; result still reports the error.
    if (kept > 0) map->screen->StoreColors(map, kept, items);
    return result;
}

int QueryColors(ColormapPtr map, int count, const CARD32* pixels, xrgb* out) {
    const VisualRecord* visual = map->visual;
    int result = Success;
    // A bad pixel does not end the loop. Its entry in out is left incomplete, so out is of use
    // only when the result is Success.
    for (int i = 0; i < count; i++) {
        const CARD32 p = pixels[i];
        xrgb& rgb = out[i];
        rgb.pad = 0;
        if (HasThreeSubmaps(map->visualClass)) {
            if (p & ~AllMasks(visual)) {
                clientErrorValue = p;
                result = BadValue;
                continue;
            }
            const CARD32 r = (p & visual->redMask) >> visual->offsetRed;
            const CARD32 g = (p & visual->greenMask) >> visual->offsetGreen;
            const CARD32 b = (p & visual->blueMask) >> visual->offsetBlue;
            if (r >= static_cast<CARD32>(ChannelSize(visual, ChannelRed))) {
                clientErrorValue = p;
                result = BadValue;
                continue;
            }
            // Decomposed maps have no shared cells, so the local value can be read directly.
            rgb.red = map->redCells[r].color.local.red;
            if (g >= static_cast<CARD32>(ChannelSize(visual, ChannelGreen))) {
                clientErrorValue = p;
                result = BadValue;
                continue;
            }
            rgb.green = map->greenCells[g].color.local.green;
            if (b >= static_cast<CARD32>(ChannelSize(visual, ChannelBlue))) {
                clientErrorValue = p;
                result = BadValue;
                continue;
            }
            rgb.blue = map->blueCells[b].color.local.blue;
        } else {
            if (p >= static_cast<CARD32>(visual->colormapEntries)) {
                clientErrorValue = p;
                result = BadValue;
                continue;
            }
            // A one-array map may hold shared cells from AllocColorPlanes, so the values are read
            // through CellRed and its siblings.
            rgb.red = CellRed(map->redCells[p]);
            rgb.green = CellGreen(map->redCells[p]);
            rgb.blue = CellBlue(map->redCells[p]);
        }
    }
    return result;
}

// ============================================================================
// Notices and client shut-down
// ============================================================================

int TellLostMap(WindowPtr window, pointer value) {
    const Colormap id = *static_cast<Colormap*>(value);
    // Windows keep their colormap ID here, unlike in TellNoMap; the event merely reports that the
    // map is no longer installed.
    if (WindowColormap(window) == id) SendColormapNotify(window, id, false, ColormapUninstalled);
    return TreeWalkChildren;
}

int TellGainedMap(WindowPtr window, pointer value) {
    const Colormap id = *static_cast<Colormap*>(value);
    if (WindowColormap(window) == id) SendColormapNotify(window, id, false, ColormapInstalled);
    return TreeWalkChildren;
}

int FreeClientPixels(pointer value, XID) {
    auto* record = static_cast<ClientCellsRecord*>(value);
    // The map is looked up by ID instead of being kept as a pointer, because it may have been
    // freed before this record. Then only the record is left to free.
    auto* map = static_cast<ColormapPtr>(LookupIDByType(record->colormapId, ResourceTypeColormap));
    if (map) FreePixels(map, record->clientIndex);
    Xfree(record);
    return Success;
}

// ============================================================================
// Requests 78-92
// ============================================================================

namespace {

// A handler's answer after the colormap engine ran: a connection that
// failed meanwhile wins over the engine's result.
int Answer(ClientPtr client, int result) {
    // Handlers that send a reply or call the engine use this so that a broken connection is not
    // covered by a normal result.
    return client->noClientException != Success ? client->noClientException : result;
}

ColormapPtr LookupColormap(ClientPtr client, Colormap id) {
    auto* map = static_cast<ColormapPtr>(LookupIDByType(id, ResourceTypeColormap));
    // The ID is noted here, so the handlers need only return BadColor.
    if (!map) client->errorValue = id;
    return map;
}

// A request-sized temporary from the heap, released on every return.
template <typename T>
struct HeapList {
    T* data = nullptr;
    // The memory is raw and no constructor runs, so T has to be a plain type that the caller
    // fills.
    explicit HeapList(size_t n) : data(static_cast<T*>(Xalloc(sizeof(T) * (n ? n : 1)))) {}
    HeapList(const HeapList&) = delete;
    HeapList& operator=(const HeapList&) = delete;
    ~HeapList() { Xfree(data); }
};

// Reply data of 32-bit values, turned into the client's byte order first.
void WriteWords(ClientPtr client, CARD32* words, size_t count) {
    // Nothing is written for an empty list; the reply head alone then tells the client that no
    // data follows.
    if (count == 0) return;
    const int size = static_cast<int>(count * sizeof(CARD32));
    if (client->swapped)
        Swap32Write(client, size, words);
    else
        WriteToClient(client, size, words);
}

// AllocColor of the reply's colour fields (the screen fields of a named
// colour) and the reply with the pixel.
template <class Reply>
int AllocColorAndReply(ClientPtr client, ColormapPtr map, Reply* reply, CARD16* red, CARD16* green, CARD16* blue) {
    // The hint is 0, so the search for a cell begins at the start of the map.
    CARD32 pixel = 0;
    // The pointers lead into the reply, so the colour the client is told is the one AllocColor
    // settled on, not the one requested.
    const int result = AllocColor(map, red, green, blue, &pixel, client->index);
    if (result != Success) return Answer(client, result);
    reply->pixel = pixel;
    WriteReplyToClient(client, sizeof *reply, reply);
    return client->noClientException;
}

// A named colour into a reply head: the exact colour, and the screen
// colour equal to it until resolved; false when the name is unknown.
template <class Reply>
bool LookupNamedColour(ClientPtr client, ColormapPtr map, const char* name, unsigned length, Reply* reply) {
    if (!OsLookupColor(map->screen->index, name, length, &reply->exactRed, &reply->exactGreen, &reply->exactBlue))
        return false;
    reply->type = X_Reply;
    // The reply carries the low 16 bits of the sequence number, so 65537 is sent as 1.
    reply->sequenceNumber = static_cast<CARD16>(client->sequence);
    // AllocColor or ProcLookupColor later resolves the screen fields in place, while the exact
    // fields keep the colour from the name lookup.
    reply->screenRed = reply->exactRed;
    reply->screenGreen = reply->exactGreen;
    reply->screenBlue = reply->exactBlue;
    return true;
}

// The colour count and contiguous flag of AllocColorCells and
// AllocColorPlanes: Success or BadValue with the offending value.
int CheckCellRequest(ClientPtr client, int colors, unsigned contiguous) {
    if (colors == 0) {
        client->errorValue = 0;
        return BadValue;
    }
    // The flag arrives as a byte from the client, and a value other than the two defined ones is
    // refused.
    if (contiguous != xFalse && contiguous != xTrue) {
        client->errorValue = contiguous;
        return BadValue;
    }
    return Success;
}

}  // namespace

int ProcCreateColormap(ClientPtr client) {
    const auto* stuff = RequestExactly<xCreateColormapReq>(client);
    if (!stuff) return BadLength;
    const int alloc = stuff->alloc;
    if (alloc != AllocNone && alloc != AllocAll) {
        client->errorValue = static_cast<XID>(alloc);
        return BadValue;
    }
    const Colormap mid = stuff->mid;
    if (!LegalNewID(mid, client)) {
        client->errorValue = mid;
        return BadIDChoice;
    }
    // The window serves only to choose the screen; the map is not attached to it.
    WindowPtr window = LookupWindow(stuff->window, client);
    if (!window) return BadWindow;
    ScreenPtr screen = window->header.screen;
    VisualPtr visual = FindVisual(*screen, stuff->visual);
    if (!visual) {
        client->errorValue = stuff->visual;
        return BadValue;
    }
    ColormapPtr map = nullptr;
    // The new map is already registered under mid, so the pointer is not needed any further.
    return Answer(client, CreateColormap(mid, screen, visual, &map, alloc, client->index));
}

int ProcFreeColormap(ClientPtr client) {
    const auto* stuff = RequestExactly<xResourceReq>(client);
    if (!stuff) return BadLength;
    ColormapPtr map = LookupColormap(client, stuff->id);
    if (!map) return BadColor;
    // The default map stays for the whole generation.
    if (!(map->flags & ColormapIsDefault)) FreeResource(stuff->id, ResourceTypeNone);
    return client->noClientException;
}

int ProcCopyColormapAndFree(ClientPtr client) {
    const auto* stuff = RequestExactly<xCopyColormapAndFreeReq>(client);
    if (!stuff) return BadLength;
    // The new ID is checked before the source is looked up, so a request with both wrong answers
    // BadIDChoice.
    if (!LegalNewID(stuff->mid, client)) {
        client->errorValue = stuff->mid;
        return BadIDChoice;
    }
    ColormapPtr source = LookupColormap(client, stuff->srcCmap);
    if (!source) return BadColor;
    return Answer(client, CopyColormapAndFree(stuff->mid, source, client->index));
}

int ProcInstallColormap(ClientPtr client) {
    const auto* stuff = RequestExactly<xResourceReq>(client);
    if (!stuff) return BadLength;
    ColormapPtr map = LookupColormap(client, stuff->id);
    if (!map) return BadColor;
    map->screen->InstallColormap(map);
    return client->noClientException;
}

int ProcUninstallColormap(ClientPtr client) {
    const auto* stuff = RequestExactly<xResourceReq>(client);
    if (!stuff) return BadLength;
    ColormapPtr map = LookupColormap(client, stuff->id);
    if (!map) return BadColor;
    // A request to uninstall the default map is passed over without an error.
    if (map->id != map->screen->defaultColormap) map->screen->UninstallColormap(map);
    return client->noClientException;
}

int ProcListInstalledColormaps(ClientPtr client) {
    const auto* stuff = RequestExactly<xResourceReq>(client);
    if (!stuff) return BadLength;
    WindowPtr window = LookupWindow(stuff->id, client);
    if (!window) return BadWindow;
    ScreenPtr screen = window->header.screen;
    const size_t room = static_cast<size_t>(screen->maxInstalledCmaps > 0 ? screen->maxInstalledCmaps : 1);
    HeapList<Colormap> ids(room);
    if (!ids.data) return BadAlloc;
    int n = screen->ListInstalledColormaps(screen, ids.data);
    // The screen's count is brought into the range 0 to room before it is used as a size and sent.
    if (n < 0) n = 0;
    if (static_cast<size_t>(n) > room) n = static_cast<int>(room);
    xListInstalledColormapsReply reply{};
    reply.type = X_Reply;
    reply.sequenceNumber = static_cast<CARD16>(client->sequence);
    // Reply lengths count four-byte units, and each colormap ID takes one.
    reply.length = static_cast<CARD32>(n);
    reply.nColormaps = static_cast<CARD16>(n);
    // The IDs are copied into 32-bit words, the size they have in the reply, whatever the width of
    // Colormap.
    HeapList<CARD32> words(static_cast<size_t>(n));
    if (!words.data) return BadAlloc;
    for (int i = 0; i < n; i++) words.data[i] = static_cast<CARD32>(ids.data[i]);
    WriteReplyToClient(client, sizeof reply, &reply);
    WriteWords(client, words.data, static_cast<size_t>(n));
    return client->noClientException;
}

int ProcAllocColor(ClientPtr client) {
    const auto* stuff = RequestExactly<xAllocColorReq>(client);
    if (!stuff) return BadLength;
    ColormapPtr map = LookupColormap(client, stuff->cmap);
    if (!map) return BadColor;
    xAllocColorReply reply{};
    reply.type = X_Reply;
    reply.sequenceNumber = static_cast<CARD16>(client->sequence);
    reply.red = stuff->red;
    reply.green = stuff->green;
    reply.blue = stuff->blue;
    return AllocColorAndReply(client, map, &reply, &reply.red, &reply.green, &reply.blue);
}

int ProcAllocNamedColor(ClientPtr client) {
    const auto* stuff = RequestAtLeast<xAllocNamedColorReq>(client);
    // The fixed part has to be checked first: nbytes may be read only once the request is known to
    // contain it. Then the name's length is checked against the request.
    if (!stuff || !RequestWithBytes<xAllocNamedColorReq>(client, stuff->nbytes)) return BadLength;
    ColormapPtr map = LookupColormap(client, stuff->cmap);
    if (!map) return BadColor;
    xAllocNamedColorReply reply{};
    if (!LookupNamedColour(client, map, reinterpret_cast<const char*>(stuff + 1), stuff->nbytes, &reply))
        return BadName;
    return AllocColorAndReply(client, map, &reply, &reply.screenRed, &reply.screenGreen, &reply.screenBlue);
}

int ProcAllocColorCells(ClientPtr client) {
    const auto* stuff = RequestExactly<xAllocColorCellsReq>(client);
    if (!stuff) return BadLength;
    ColormapPtr map = LookupColormap(client, stuff->cmap);
    if (!map) return BadColor;
    const int colors = stuff->colors;
    const int planes = stuff->planes;
    if (const int bad = CheckCellRequest(client, colors, stuff->contiguous); bad != Success) return bad;
    // One list holds the pixels followed by the masks, as they go out in the reply: 2 colours with
    // 3 planes make 5 words.
    const size_t words = static_cast<size_t>(colors) + static_cast<size_t>(planes);
    HeapList<CARD32> list(words);
    if (!list.data) return BadAlloc;
    const int result =
        AllocColorCells(client->index, map, colors, planes, stuff->contiguous, list.data, list.data + colors);
    if (result != Success) return Answer(client, result);
    xAllocColorCellsReply reply{};
    reply.type = X_Reply;
    reply.sequenceNumber = static_cast<CARD16>(client->sequence);
    reply.length = static_cast<CARD32>(words);
    reply.nPixels = static_cast<CARD16>(colors);
    reply.nMasks = static_cast<CARD16>(planes);
    WriteReplyToClient(client, sizeof reply, &reply);
    WriteWords(client, list.data, words);
    return client->noClientException;
}

int ProcAllocColorPlanes(ClientPtr client) {
    const auto* stuff = RequestExactly<xAllocColorPlanesReq>(client);
    if (!stuff) return BadLength;
    ColormapPtr map = LookupColormap(client, stuff->cmap);
    if (!map) return BadColor;
    const int colors = stuff->colors;
    if (const int bad = CheckCellRequest(client, colors, stuff->contiguous); bad != Success) return bad;
    HeapList<CARD32> pixels(static_cast<size_t>(colors));
    if (!pixels.data) return BadAlloc;
    xAllocColorPlanesReply reply{};
    // The three masks are written straight into the reply, which is sent only if the allocation
    // succeeds.
    const int result =
        AllocColorPlanes(client->index, map, colors, stuff->red, stuff->green, stuff->blue, stuff->contiguous,
                         pixels.data, &reply.redMask, &reply.greenMask, &reply.blueMask);
    if (result != Success) return Answer(client, result);
    reply.type = X_Reply;
    reply.sequenceNumber = static_cast<CARD16>(client->sequence);
    reply.length = static_cast<CARD32>(colors);
    reply.nPixels = static_cast<CARD16>(colors);
    WriteReplyToClient(client, sizeof reply, &reply);
    WriteWords(client, pixels.data, static_cast<size_t>(colors));
    return client->noClientException;
}

int ProcFreeColors(ClientPtr client) {
    const auto* stuff = RequestAtLeast<xFreeColorsReq>(client);
    if (!stuff) return BadLength;
    ColormapPtr map = LookupColormap(client, stuff->cmap);
    if (!map) return BadColor;
    // Tested here as well as in FreeColors, so that this refusal leaves the client's error value
    // untouched.
    if (map->flags & ColormapAllAllocated) return BadAccess;
    // The request carries no count; the number of pixels follows from the bytes after its fixed
    // part.
    const int count = static_cast<int>(RequestTailBytes<xFreeColorsReq>(client) / 4);
    const auto* pixels = reinterpret_cast<const CARD32*>(stuff + 1);
    const int result = FreeColors(map, client->index, count, pixels, stuff->planeMask);
    // The engine has no client at hand and leaves the offending value in a global, from where it
    // is copied for the error message.
    client->errorValue = clientErrorValue;
    return Answer(client, result);
}

int ProcStoreColors(ClientPtr client) {
    auto* stuff = RequestAtLeast<xStoreColorsReq>(client);
    if (!stuff) return BadLength;
    ColormapPtr map = LookupColormap(client, stuff->cmap);
    if (!map) return BadColor;
    const size_t bytes = RequestTailBytes<xStoreColorsReq>(client);
    // Only whole items are accepted: 24 bytes are two items, 20 bytes are refused.
    if (bytes % sizeof(xColorItem) != 0) return BadLength;
    static_assert(sizeof(xColorItem) == 12);
    // The items are used where they lie in the request, and StoreColors rewrites them there, which
    // is why stuff is not const.
    auto* items = reinterpret_cast<xColorItem*>(stuff + 1);
    const int result = StoreColors(map, static_cast<int>(bytes / sizeof(xColorItem)), items);
    client->errorValue = clientErrorValue;
    return Answer(client, result);
}

int ProcStoreNamedColor(ClientPtr client) {
    const auto* stuff = RequestAtLeast<xStoreNamedColorReq>(client);
    if (!stuff || !RequestWithBytes<xStoreNamedColorReq>(client, stuff->nbytes)) return BadLength;
    ColormapPtr map = LookupColormap(client, stuff->cmap);
    if (!map) return BadColor;
    xColorItem item{};
    const char* name = reinterpret_cast<const char*>(stuff + 1);
    if (!OsLookupColor(map->screen->index, name, stuff->nbytes, &item.red, &item.green, &item.blue)) return BadName;
    // The pixel and the flags come from the client, the colour from the name; the store then
    // follows the same rules as ProcStoreColors.
    item.pixel = stuff->pixel;
    item.flags = stuff->flags;
    const int result = StoreColors(map, 1, &item);
    client->errorValue = clientErrorValue;
    return Answer(client, result);
}

int ProcQueryColors(ClientPtr client) {
    const auto* stuff = RequestAtLeast<xQueryColorsReq>(client);
    if (!stuff) return BadLength;
    ColormapPtr map = LookupColormap(client, stuff->cmap);
    if (!map) return BadColor;
    const size_t count = RequestTailBytes<xQueryColorsReq>(client) / 4;
    HeapList<xrgb> colours(count);
    if (!colours.data && count != 0) return BadAlloc;
    const auto* pixels = reinterpret_cast<const CARD32*>(stuff + 1);
    const int result = QueryColors(map, static_cast<int>(count), pixels, colours.data);
    // One bad pixel is enough to send an error and no colours, so the incomplete entries of
    // QueryColors do not reach the client.
    if (result != Success) {
        client->errorValue = clientErrorValue;
        return Answer(client, result);
    }
    xQueryColorsReply reply{};
    reply.type = X_Reply;
    reply.sequenceNumber = static_cast<CARD16>(client->sequence);
    // Each colour takes 8 bytes, which is two units of the reply length.
    reply.length = static_cast<CARD32>(2 * count);
    reply.nColors = static_cast<CARD16>(count);
    WriteReplyToClient(client, sizeof reply, &reply);
    if (count != 0) {
        static_assert(sizeof(xrgb) == 8);
        const int size = static_cast<int>(count * sizeof(xrgb));
        // Colours consist of 16-bit fields, so WriteWords, which swaps 32-bit values, would
        // scramble them for a client of the other byte order.
        if (client->swapped)
            SQColorsExtend(client, size, colours.data);
        else
            WriteToClient(client, size, colours.data);
    }
    return client->noClientException;
}

int ProcLookupColor(ClientPtr client) {
    const auto* stuff = RequestAtLeast<xLookupColorReq>(client);
    if (!stuff || !RequestWithBytes<xLookupColorReq>(client, stuff->nbytes)) return BadLength;
    ColormapPtr map = LookupColormap(client, stuff->cmap);
    if (!map) return BadColor;
    xLookupColorReply reply{};
    if (!LookupNamedColour(client, map, reinterpret_cast<const char*>(stuff + 1), stuff->nbytes, &reply))
        return BadName;
    // Reports the colour the screen would show for the name without taking a cell in the map.
    map->screen->ResolveColor(&reply.screenRed, &reply.screenGreen, &reply.screenBlue, map->visual);
    WriteReplyToClient(client, sizeof reply, &reply);
    return client->noClientException;
}
