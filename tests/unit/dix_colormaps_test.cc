// The colormap engine on the virtual screen: read-only colours by class,
// writable cells and planes, shared components, freeing, storing and
// reading, copying maps, the release of a client's cells, the notices to
// windows, and the checks of the colormap requests. A small PseudoColor
// map is driven against an independent model of its cells.
#include <gtest/gtest.h>

#include "screen_fixture.h"

#include <algorithm>
#include <map>
#include <random>
#include <vector>

#include "colormap_records.h"
#include "dix/colormaps.h"
#include "dix/graphics_contexts.h"
#include "dix/resources.h"
#include "resource_records.h"
#include "vfb/framebuffer_memory.h"
#include "vfb/screens.h"

namespace {

using screen_test::BeginGeneration;
using screen_test::EndGeneration;

// What the device was asked to store, call by call.
std::vector<std::vector<xColorItem>> stored;
// Takes the place of the screen's StoreColors procedure. Each call adds one inner vector, so
// stored.size() counts calls and the inner sizes count items. The items are copied because the
// array belongs to the caller.
void RecordStoreColors(ColormapPtr, int count, xColorItem* items) {
    stored.emplace_back(items, items + count);
}

// Collects the pixels a client holds in one channel, one entry for each reference: a read-only
// cell held twice is listed twice. Sorting takes the order of the map's own list out of the
// comparison. Maps with a single cell array, such as PseudoColor, are asked with ChannelRed.
std::vector<CARD32> ListOf(ColormapPtr map, int channel, int client) {
    const int* counts = channel == ChannelGreen  ? map->pixelCountGreen
                        : channel == ChannelBlue ? map->pixelCountBlue
                                                 : map->pixelCountRed;
    CARD32** lists = channel == ChannelGreen  ? map->clientPixelsGreen
                     : channel == ChannelBlue ? map->clientPixelsBlue
                                              : map->clientPixelsRed;
    std::vector<CARD32> list(lists[client], lists[client] + counts[client]);
    std::sort(list.begin(), list.end());
    return list;
}

class Colormaps : public testing::Test {
protected:
    // The framebuffer is set up once for the suite, while SetUp runs InitOutput again for every
    // test.
    static void SetUpTestSuite() { vfbInitialize(); }
    static void TearDownTestSuite() { ddxGiveUp(); }

    // The order matters: InitOutput fills screenInfo, and only then is there a screen to take the
    // visuals and the StoreColors hook from. Clients 1 and 2 get resource tables because their
    // colormaps, and their cells in other clients' maps, are released through their resources.
    void SetUp() override {
        BeginGeneration();
        InitOutput(&screenInfo, 0, nullptr);
        ASSERT_EQ(screenInfo.numScreens, 1);
        screen = screenInfo.screens[0];
        for (int i = 1; i < 3; i++) {
            records[i] = ClientRecord{};
            records[i].index = i;
            records[i].clientAsMask = CLIENT_BITS(i);
            clients[i] = &records[i];
            ASSERT_TRUE(InitClientResources(&records[i]));
        }
        currentMaxClients = 3;
        savedStore = screen->StoreColors;
        screen->StoreColors = RecordStoreColors;
        stored.clear();
        // A PseudoColor visual of 16 cells and 4 planes: small enough to
        // reason about every cell.
        small = *Visual(PseudoColor);
        // The change is made to a copy, so the screen's own PseudoColor visual keeps its 256
        // cells. Four planes address exactly the cells 0 to 15, and the two numbers have to stay
        // in step.
        small.colormapEntries = 16;
        small.planeCount = 4;
    }
    void TearDown() override {
        // The hook goes back before the generation ends. The two client pointers lead into this
        // fixture, so they must not outlive it.
        screen->StoreColors = savedStore;
        EndGeneration();
        clients[1] = clients[2] = nullptr;
    }

    // Gives the first visual of the class, or null if the screen has none. The tests use the
    // result unchecked and so rely on the screen offering all the classes they name.
    VisualPtr Visual(int visualClass) {
        for (int i = 0; i < screen->numVisuals; i++)
            if (screen->visuals[i].visualClass == visualClass) return &screen->visuals[i];
        return nullptr;
    }

    // A new map of client owner's.
    ColormapPtr NewMap(VisualPtr visual, int owner = 1, int alloc = AllocNone) {
        ColormapPtr map = nullptr;
        const Colormap id = CLIENT_BITS(owner) | nextId++;
        EXPECT_EQ(CreateColormap(id, screen, visual, &map, alloc, owner), Success);
        return map;
    }

    ScreenPtr screen = nullptr;
    ClientRecord records[3];
    StoreColorsProcPtr savedStore = nullptr;
    VisualRecord small{};
    XID nextId = 0x100;
};

// ---------------------------------------------------------------------------
// An independent model of a one-array map: who holds each cell and how.

struct ModelCell {
    int count = 0;  // 0 free, n read-only, -1 writable
    CARD16 red = 0, green = 0, blue = 0;
    std::map<int, int> holders;  // client -> times held
};

struct Model {
    std::vector<ModelCell> cells;
    explicit Model(int n) : cells(n) {}

    int FreeCount() const {
        return static_cast<int>(
            std::count_if(cells.begin(), cells.end(), [](const ModelCell& c) { return c.count == 0; }));
    }
    // Looks through all cells for a read-only match before it takes the lowest free one, so a
    // shared colour wins over a free cell with a smaller number. Writable cells, with count -1,
    // never match. A full map without a match gives BadAlloc and changes nothing.
    int AllocColor(int client, CARD16 r, CARD16 g, CARD16 b, CARD32* pixel) {
        int found = -1;
        for (size_t i = 0; i < cells.size() && found < 0; i++)
            if (cells[i].count > 0 && cells[i].red == r && cells[i].green == g && cells[i].blue == b)
                found = static_cast<int>(i);
        if (found < 0) {
            for (size_t i = 0; i < cells.size() && found < 0; i++)
                if (cells[i].count == 0) found = static_cast<int>(i);
            if (found < 0) return BadAlloc;
            cells[found].red = r;
            cells[found].green = g;
            cells[found].blue = b;
        }
        cells[found].count++;
        cells[found].holders[client]++;
        *pixel = static_cast<CARD32>(found);
        return Success;
    }
    // All or nothing: the free count is checked before the first cell is taken, so asking for
    // three cells with two free leaves the model as it was. Cells are handed out from the lowest
    // number up. The pixels vector must come in empty, because its size decides when to stop.
    int AllocCells(int client, int n, std::vector<CARD32>* pixels) {
        if (n > FreeCount()) return BadAlloc;
        for (size_t i = 0; i < cells.size() && static_cast<int>(pixels->size()) < n; i++) {
            if (cells[i].count != 0) continue;
            cells[i].count = -1;
            cells[i].holders[client] = 1;
            pixels->push_back(static_cast<CARD32>(i));
        }
        return Success;
    }
    // The client must hold the cell, or the subscript would create a holder entry and take it to
    // -1. An entry that reaches zero is erased, so holders.count tells whether the client still
    // has a reference. A count of 3 becomes 2, while 1 and the writable -1 both become 0.
    void Release(int client, size_t i) {
        ModelCell& cell = cells[i];
        if (--cell.holders[client] == 0) cell.holders.erase(client);
        if (cell.count > 1) {
            cell.count--;
        } else {
            cell.count = 0;
        }
    }
    // The range is checked first, because the holder test indexes the cells. A pixel outside the
    // map is therefore BadValue, and one inside it that this client does not hold is BadAccess.
    int Free(int client, CARD32 pixel) {
        if (pixel >= cells.size()) return BadValue;
        if (!cells[pixel].holders.count(client)) return BadAccess;
        Release(client, pixel);
        return Success;
    }
    // One client can hold a read-only cell several times, so each cell is released until no entry
    // for the client is left.
    void ClientGone(int client) {
        for (size_t i = 0; i < cells.size(); i++)
            while (cells[i].holders.count(client)) Release(client, i);
    }
    // Lists pixels in rising order and repeats each one as often as it is held, which is the form
    // ListOf gives after sorting.
    std::vector<CARD32> Held(int client) const {
        std::vector<CARD32> list;
        for (size_t i = 0; i < cells.size(); i++) {
            auto it = cells[i].holders.find(client);
            if (it != cells[i].holders.end()) list.insert(list.end(), it->second, static_cast<CARD32>(i));
        }
        return list;
    }
};

// One channel is enough, because a PseudoColor map keeps its cells in the red array. The free
// count, every cell's reference count and both clients' lists are compared. Colours are not
// compared here; a wrong match shows up as a different pixel or count.
void ExpectMatches(ColormapPtr map, const Model& model) {
    EXPECT_EQ(map->freeRed, model.FreeCount());
    for (size_t i = 0; i < model.cells.size(); i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(map->redCells[i].refCount, model.cells[i].count);
    }
    for (int client = 1; client < 3; client++) {
        SCOPED_TRACE(client);
        EXPECT_EQ(ListOf(map, ChannelRed, client), model.Held(client));
    }
}

TEST_F(Colormaps, PseudoColorTablesFollowTheModel) {
    // Client 1 owns the map; client 2's cells in it go with client 2.
    ColormapPtr map = NewMap(&small, 1);
    ASSERT_NE(map, nullptr);
    Model model(small.colormapEntries);
    // The seed is fixed, so a failing step named in the trace can be reached again with the same
    // sequence.
    std::mt19937 random(20261222);
    // Each value repeats one byte in both halves, so rounding to eight bits leaves it alone and
    // the model needs no rounding of its own. Four values in three channels make 64 colours for 16
    // cells, enough for both sharing and a full map.
    const CARD16 palette[] = {0, 0x1111, 0x8080, 0xffff};
    for (int step = 0; step < 3000; step++) {
        SCOPED_TRACE(testing::Message() << "seed 20261222 step " << step);
        const int client = 1 + static_cast<int>(random() % 2);
        switch (random() % 3) {
        case 0: {
            const CARD16 r = palette[random() % 4], g = palette[random() % 4], b = palette[random() % 4];
            unsigned short red = r, green = g, blue = b;
            // The pixel must start at 0: the real search begins at the pixel it is given, and the
            // model always searches from cell 0.
            CARD32 pixel = 0, expected = 0;
            const int want = model.AllocColor(client, r, g, b, &expected);
            // A different result means that map and model have parted, so the test stops here
            // instead of comparing states that no longer belong together.
            ASSERT_EQ(AllocColor(map, &red, &green, &blue, &pixel, client), want);
            if (want == Success) {
                EXPECT_EQ(pixel, expected);
            }
            break;
        }
        case 1: {
            const int n = 1 + static_cast<int>(random() % 3);
            std::vector<CARD32> expected;
            const int want = model.AllocCells(client, n, &expected);
            CARD32 pixels[3] = {};
            ASSERT_EQ(AllocColorCells(client, map, n, 0, FALSE, pixels, nullptr), want);
            if (want == Success) {
                EXPECT_EQ(std::vector<CARD32>(pixels, pixels + n), expected);
            }
            break;
        }
        default: {
            // Values 16 and 17 lie outside the map and lead to BadValue. Pixels that are free, or
            // held only by the other client, lead to BadAccess.
            const CARD32 pixel = random() % 18;  // two beyond the map
            const int want = model.Free(client, pixel);
            EXPECT_EQ(FreeColors(map, client, 1, &pixel, 0), want);
            if (want == BadValue) {
                EXPECT_EQ(clientErrorValue, pixel);
            }
            break;
        }
        }
        ExpectMatches(map, model);
        // Stops at the first step that differs; later steps would only repeat the same difference.
        if (HasFailure()) return;
    }
    // The map belongs to client 1 and stays. Only client 2's references go, including each of its
    // repeated holds on a shared cell.
    FreeClientResources(&records[2]);
    model.ClientGone(2);
    ExpectMatches(map, model);
}

TEST_F(Colormaps, AllocColorAnswersByClass) {
    // Two clients asking one colour in PseudoColor share the cell; each
    // FreeColors drops one reference.
    ColormapPtr pseudo = NewMap(Visual(PseudoColor));
    unsigned short r = 0x1234, g = 0x5678, b = 0x9abc;
    // The two start values differ on purpose. The second request starts at 0, where cells are
    // free, and must still end at cell 7, because sharing a matching cell comes before taking a
    // free one.
    CARD32 p1 = 7, p2 = 0;
    ASSERT_EQ(AllocColor(pseudo, &r, &g, &b, &p1, 1), Success);
    // The high byte 0x12 is kept and repeated in the low half, giving 0x1212.
    EXPECT_EQ(r, 0x1212) << "answered as rounded";
    // AllocColor wrote the rounded colour back into these variables, so the request has to be set
    // up again.
    r = 0x1234, g = 0x5678, b = 0x9abc;
    ASSERT_EQ(AllocColor(pseudo, &r, &g, &b, &p2, 2), Success);
    EXPECT_EQ(p1, 7u) << "the search starts at the pixel given";
    EXPECT_EQ(p2, p1);
    EXPECT_EQ(pseudo->redCells[p1].refCount, 2);
    EXPECT_EQ(FreeColors(pseudo, 1, 1, &p1, 0), Success);
    EXPECT_EQ(FreeColors(pseudo, 2, 1, &p2, 0), Success);
    EXPECT_EQ(pseudo->redCells[p1].refCount, 0);
    EXPECT_EQ(pseudo->freeRed, 256);

    // A full map: a colour only a writable cell holds is not shared.
    ColormapPtr full = NewMap(&small);
    CARD32 cells[16];
    // All 16 cells become writable. Cell 0 then gets exactly the red asked for below, but its
    // holder may change it at any time, so it cannot serve as a read-only match, and no free cell
    // is left.
    ASSERT_EQ(AllocColorCells(1, full, 16, 0, FALSE, cells, nullptr), Success);
    xColorItem item{0, 0xffff, 0, 0, DoRed | DoGreen | DoBlue, 0};
    ASSERT_EQ(StoreColors(full, 1, &item), Success);
    r = 0xffff, g = 0, b = 0;
    CARD32 pixel = 0;
    EXPECT_EQ(AllocColor(full, &r, &g, &b, &pixel, 1), BadAlloc);

    // TrueColor: the nearest value of each sub-map. 0x8000 rounds to red 4
    // of 0-7 (0x9292), 0xffff is green 7, 0x4000 is blue 1 of 0-3.
    ColormapPtr trueColor = NewMap(Visual(TrueColor));
    r = 0x8000, g = 0xffff, b = 0x4000;
    ASSERT_EQ(AllocColor(trueColor, &r, &g, &b, &pixel, 1), Success);
    // Red sits in bits 0-2, green in 3-5 and blue in 6-7, so this is 4 + 56 + 64 = 124. The colour
    // answered is the value of the chosen step: blue step 1 of 3 is a third of 0xffff, which is
    // 0x5555.
    EXPECT_EQ(pixel, 4u | 7u << 3 | 1u << 6);
    EXPECT_EQ(r, 0x9292);
    EXPECT_EQ(g, 0xffff);
    EXPECT_EQ(b, 0x5555);

    // DirectColor: a second colour that differs only in red takes red cell
    // 1 and shares green and blue cell 0.
    ColormapPtr direct = NewMap(Visual(DirectColor));
    r = 0, g = 0, b = 0, pixel = 0;
    ASSERT_EQ(AllocColor(direct, &r, &g, &b, &pixel, 1), Success);
    EXPECT_EQ(pixel, 0u);
    // Blue and green stay the same, so their cell 0 gains a second reference. The pixel goes back
    // to 0 to start each channel's search there.
    r = 0xffff, g = 0, b = 0, pixel = 0;
    ASSERT_EQ(AllocColor(direct, &r, &g, &b, &pixel, 1), Success);
    EXPECT_EQ(pixel, 1u);
    EXPECT_EQ(direct->redCells[1].refCount, 1);
    EXPECT_EQ(direct->greenCells[0].refCount, 2);
    EXPECT_EQ(direct->blueCells[0].refCount, 2);

    // Static maps answer the nearest cell and always succeed.
    struct Case {
        const char* name;
        int visualClass;
        unsigned short in[3];
        CARD32 pixel;
        unsigned short out[3];
    };
    // Gray answers by brightness: full red counts for about 30 percent, which leads to cell 76 of
    // 255. Multiplying by 257 repeats the byte, so 76 becomes 0x4c4c. In StaticColor the three low
    // bits are red, hence pixel 7 for full red.
    const Case cases[] = {
        {"static gray middle", StaticGray, {0x8000, 0x8000, 0x8000}, 128, {0x8080, 0x8080, 0x8080}},
        {"static gray of red", StaticGray, {0xffff, 0, 0}, 76, {76 * 257, 76 * 257, 76 * 257}},
        {"static colour red", StaticColor, {0xffff, 0, 0}, 7, {0xffff, 0, 0}},
        {"static colour white", StaticColor, {0xffff, 0xffff, 0xffff}, 255, {0xffff, 0xffff, 0xffff}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ColormapPtr map = NewMap(Visual(c.visualClass), 0, AllocAll);
        unsigned short red = c.in[0], green = c.in[1], blue = c.in[2];
        // None of the cases expects 99, so a pixel that was never written would be noticed.
        CARD32 got = 99;
        ASSERT_EQ(AllocColor(map, &red, &green, &blue, &got, 1), Success);
        EXPECT_EQ(got, c.pixel);
        EXPECT_EQ(red, c.out[0]);
        EXPECT_EQ(green, c.out[1]);
        EXPECT_EQ(blue, c.out[2]);
    }
}

TEST_F(Colormaps, CreateColormapOnEveryVisual) {
    for (int i = 0; i < screen->numVisuals; i++) {
        SCOPED_TRACE(i);
        EXPECT_NE(NewMap(&screen->visuals[i]), nullptr);
    }
    ColormapPtr map = nullptr;
    // Client 1 may not ask for AllocAll on a static visual. The refusal must also leave no
    // resource behind under the identifier, while the same request made for client 0 succeeds.
    EXPECT_EQ(CreateColormap(CLIENT_BITS(1) | 0x50, screen, Visual(StaticColor), &map, AllocAll, 1), BadMatch);
    EXPECT_EQ(LookupIDByType(CLIENT_BITS(1) | 0x50, ResourceTypeColormap), nullptr);
    EXPECT_EQ(CreateColormap(FakeClientID(0), screen, Visual(StaticColor), &map, AllocAll, 0), Success);
}

TEST_F(Colormaps, AllocColorCellsPlacesCellsAndPlanes) {
    // Cells taken before the request, by AllocColorCells of single cells
    // of client 2 (the rest freed again).
    struct Case {
        const char* name;
        bool small;
        std::vector<CARD32> taken;
        int colors, planes;
        bool contiguous;
        int result;
        std::vector<CARD32> pixels, masks;
    };
    // A request takes colors << planes cells. Two colours with two planes need eight: base 0 with
    // masks 1 and 2 covers cells 0-3, and base 4 covers 4-7. With cell 1 taken the pair 0 and 1 is
    // spoiled, so the next pair starts at 2. In the overflow case 2 << 31 no longer fits 32 bits.
    const Case cases[] = {
        {"one cell", false, {}, 1, 0, false, Success, {0}, {}},
        {"next cell", false, {0}, 1, 0, false, Success, {1}, {}},
        {"two colours two planes", false, {}, 2, 2, true, Success, {0, 4}, {1, 2}},
        {"skips a taken pair", false, {1}, 1, 1, false, Success, {2}, {1}},
        // Cells 2, 7, 10, 12, 13 and 15 spoil every contiguous mask of two
        // planes; 0, 1, 4 and 5 are free for the split mask 5.
        {"split mask", true, {2, 7, 10, 12, 13, 15}, 1, 2, false, Success, {0}, {1, 4}},
        {"split mask refused when contiguous", true, {2, 7, 10, 12, 13, 15}, 1, 2, true, BadAlloc, {}, {}},
        {"more planes than the visual", true, {}, 1, 5, false, BadAlloc, {}, {}},
        {"more cells than free", true, {0}, 16, 0, false, BadAlloc, {}, {}},
        {"shift overflow", false, {}, 2, 31, false, BadAlloc, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ColormapPtr map = NewMap(c.small ? &small : Visual(PseudoColor));
        if (!c.taken.empty()) {
            // Cells are handed out from 0 up, so a chosen set is made by taking everything up to
            // the last one and freeing the rest. For {1} client 2 takes 0 and 1 and gives back 0.
            // This needs the taken list in rising order.
            const CARD32 last = c.taken.back() + 1;
            std::vector<CARD32> all(last);
            ASSERT_EQ(AllocColorCells(2, map, static_cast<int>(last), 0, FALSE, all.data(), nullptr), Success);
            std::vector<CARD32> spare;
            for (CARD32 p = 0; p < last; p++)
                if (std::find(c.taken.begin(), c.taken.end(), p) == c.taken.end()) spare.push_back(p);
            ASSERT_EQ(FreeColors(map, 2, static_cast<int>(spare.size()), spare.data(), 0), Success);
        }
        // Counted after client 2's cells are in place. A refused request must leave this number
        // unchanged and client 1's list empty, even if the search had already looked at some
        // cells.
        const int freeBefore = map->freeRed;
        std::vector<CARD32> pixels(c.colors), masks(c.planes);
        ASSERT_EQ(AllocColorCells(1, map, c.colors, c.planes, c.contiguous, pixels.data(), masks.data()), c.result);
        if (c.result != Success) {
            EXPECT_EQ(map->freeRed, freeBefore) << "nothing taken";
            EXPECT_TRUE(ListOf(map, ChannelRed, 1).empty());
            continue;
        }
        EXPECT_EQ(pixels, c.pixels);
        EXPECT_EQ(masks, c.masks);
        // Two colours with two planes lower the free count by 2 << 2 = 8, not by 2.
        EXPECT_EQ(map->freeRed, freeBefore - (c.colors << c.planes));
        for (CARD32 p : ListOf(map, ChannelRed, 1)) EXPECT_EQ(map->redCells[p].refCount, CellWritable) << p;
    }
}

TEST_F(Colormaps, DirectColorPlanesStayInsideEachSubMap) {
    // Blue has values 0-3 in an array of 8 cells. With blue cells 0 and 3
    // taken, no pair of free blue cells with one plane is left among the
    // four; cells 4-7 must never be taken (their pixels lie above 255).
    ColormapPtr map = NewMap(Visual(DirectColor));
    unsigned short r = 0, g = 0, b = 0;
    CARD32 black = 0;
    ASSERT_EQ(AllocColor(map, &r, &g, &b, &black, 1), Success);
    CARD32 three[3];
    // Index 0 is held in each channel by black, so these take 1, 2 and 3, giving the pixels 73,
    // 146 and 219. Freeing the first two leaves blue with cells 1 and 2, binary 01 and 10. They
    // differ in two bits, so no single plane joins them.
    ASSERT_EQ(AllocColorCells(1, map, 3, 0, FALSE, three, nullptr), Success);
    EXPECT_EQ(three[2], 3u | 3u << 3 | 3u << 6);
    const CARD32 middle[2] = {three[0], three[1]};
    ASSERT_EQ(FreeColors(map, 1, 2, middle, 0), Success);
    EXPECT_EQ(map->freeBlue, 2);

    CARD32 pixel = 0, mask = 0;
    EXPECT_EQ(AllocColorCells(1, map, 1, 1, FALSE, &pixel, &mask), BadAlloc);
    for (int i = 4; i < 8; i++) EXPECT_EQ(map->blueCells[i].refCount, CellFree) << i;
    EXPECT_EQ(map->freeRed, 6) << "the red and green cells of the failed search are back";
    EXPECT_EQ(map->freeGreen, 6);

    // Whatever else is asked, no pixel or mask leaves the eight bits.
    ColormapPtr fresh = NewMap(Visual(DirectColor));
    // Together the six requests ask for nine blue cells and only four exist, so some must fail. A
    // failure is skipped; what matters is that the successful ones stay within eight bits.
    for (int planes : {1, 0, 1, 0, 0, 1}) {
        CARD32 pixels[2] = {}, masks[1] = {};
        if (AllocColorCells(1, fresh, 1, planes, FALSE, pixels, masks) != Success) continue;
        EXPECT_LE(pixels[0], 255u);
        if (planes) {
            EXPECT_LE(masks[0], 255u);
        }
    }
    for (int i = 4; i < 8; i++) EXPECT_EQ(fresh->blueCells[i].refCount, CellFree) << i;
    CARD32 red = 0, green = 0, blue = 0;
    // Three blue planes would need eight blue values, but the pixel has room for only four.
    EXPECT_EQ(AllocColorPlanes(1, fresh, 1, 0, 0, 3, FALSE, &pixel, &red, &green, &blue), BadAlloc)
        << "blue has two planes";
}

TEST_F(Colormaps, PlaneFreeScanEndsWithTheMap) {
    // A temporary cell counts as free, so the free count promises one cell
    // more than the map has: the scan must stop at the map's end.
    ColormapPtr map = NewMap(&small);
    CARD32 cells[15];
    ASSERT_EQ(AllocColorCells(1, map, 15, 0, FALSE, cells, nullptr), Success);
    xColorItem cursor{0, 0x4444, 0x4444, 0x4444, 0, 0};
    // The temporary allocation takes cell 15 without lowering the free count. The request below
    // therefore passes a check of that count and fails only when the scan finds no free cell.
    // FakeFreeColor gives the cell back, and the same request then succeeds.
    FakeAllocColor(map, &cursor);
    EXPECT_EQ(cursor.pixel, 15u);
    EXPECT_EQ(map->redCells[15].refCount, CellTemporary);
    EXPECT_EQ(map->freeRed, 1);
    CARD32 pixel = 0;
    EXPECT_EQ(AllocColorCells(2, map, 1, 0, FALSE, &pixel, nullptr), BadAlloc);
    FakeFreeColor(map, cursor.pixel);
    ASSERT_EQ(AllocColorCells(2, map, 1, 0, FALSE, &pixel, nullptr), Success);
    EXPECT_EQ(pixel, 15u);
}

TEST_F(Colormaps, AllocColorPlanesSharesTheOtherChannels) {
    ColormapPtr map = NewMap(Visual(PseudoColor));
    CARD32 pixel = 0, red = 0, green = 0, blue = 0;
    // One colour with two red planes makes four cells, 0 to 3. Each has its own red component,
    // while the unplaned green and blue are one record apiece, used by all four, hence the
    // reference counts 1 and 4 below.
    ASSERT_EQ(AllocColorPlanes(1, map, 1, 2, 0, 0, FALSE, &pixel, &red, &green, &blue), Success);
    EXPECT_EQ(pixel, 0u);
    EXPECT_EQ(red, 3u);
    EXPECT_EQ(green, 0u);
    EXPECT_EQ(blue, 0u);
    const CARD32 cells[4] = {0, 1, 2, 3};
    for (CARD32 p : cells) {
        SCOPED_TRACE(p);
        const ColormapCell& cell = map->redCells[p];
        ASSERT_TRUE(cell.shared);
        EXPECT_EQ(cell.color.sharedColor.green, map->redCells[0].color.sharedColor.green);
        EXPECT_EQ(cell.color.sharedColor.blue, map->redCells[0].color.sharedColor.blue);
        EXPECT_EQ(cell.color.sharedColor.green->refCount, 4);
        EXPECT_EQ(cell.color.sharedColor.red->refCount, 1);
        if (p) {
            EXPECT_NE(cell.color.sharedColor.red, map->redCells[0].color.sharedColor.red);
        }
    }

    // Green stored into cell 2 shows in all four: one item for each other
    // cell, then the stored item itself.
    xColorItem item{2, 0x1234, 0x5678, 0x9abc, DoGreen, 0};
    stored.clear();
    ASSERT_EQ(StoreColors(map, 1, &item), Success);
    ASSERT_EQ(stored.size(), 4u);
    // Cell 2 is the one stored, so the other three come first, in the order 0, 1, 3. Only DoGreen
    // is set in them, since red differs from cell to cell and must not be overwritten.
    for (int i = 0; i < 3; i++) {
        SCOPED_TRACE(i);
        ASSERT_EQ(stored[i].size(), 1u);
        EXPECT_EQ(stored[i][0].pixel, i < 2 ? CARD32(i) : 3u);
        EXPECT_EQ(stored[i][0].flags, DoGreen);
        EXPECT_EQ(stored[i][0].green, 0x5656);
    }
    EXPECT_EQ(stored[3][0].pixel, 2u);
    xrgb colours[4];
    ASSERT_EQ(QueryColors(map, 4, cells, colours), Success);
    for (const xrgb& c : colours) EXPECT_EQ(c.green, 0x5656);

    // Freeing the base pixel with the red planes releases all four.
    EXPECT_EQ(FreeColors(map, 1, 1, &pixel, red), Success);
    EXPECT_EQ(map->freeRed, 256);
    for (CARD32 p : cells) EXPECT_FALSE(map->redCells[p].shared);

    // Static and TrueColor maps hold no writable cells.
    for (int visualClass : {StaticColor, TrueColor}) {
        ColormapPtr fixed = NewMap(Visual(visualClass), 0, AllocAll);
        EXPECT_EQ(AllocColorPlanes(1, fixed, 1, 1, 1, 1, FALSE, &pixel, &red, &green, &blue), BadAlloc);
    }
}

TEST_F(Colormaps, FreeColorsGoesOnAfterABadPixel) {
    ColormapPtr map = NewMap(&small);
    CARD32 cells[4];
    ASSERT_EQ(AllocColorCells(1, map, 4, 0, FALSE, cells, nullptr), Success);

    // Pixel 9 was never allocated. The error is returned, yet the pixels on both sides of it are
    // freed, so a caller cannot take a failure to mean that nothing happened.
    const CARD32 withStranger[3] = {0, 9, 1};
    EXPECT_EQ(FreeColors(map, 1, 3, withStranger, 0), BadAccess);
    EXPECT_EQ(map->redCells[0].refCount, CellFree);
    EXPECT_EQ(map->redCells[1].refCount, CellFree);

    clientErrorValue = 0;
    const CARD32 rest[2] = {2, 3};
    // Cells 2 and 3 are freed as they stand; only their combinations with the extra plane are
    // refused. The error value is that of the first bad pixel, 2 | 0x100 = 0x102, not the later
    // 0x103.
    EXPECT_EQ(FreeColors(map, 1, 2, rest, 0x100), BadValue) << "a plane above the map's four";
    EXPECT_EQ(clientErrorValue, 0x102u);
    EXPECT_EQ(map->freeRed, 16);
    EXPECT_TRUE(ListOf(map, ChannelRed, 1).empty());

    const CARD32 beyond = 0xfffffff0;
    EXPECT_EQ(FreeColors(map, 1, 1, &beyond, 0xf), BadValue);
    EXPECT_EQ(clientErrorValue, 0xffffffffu) << "pixel OR mask in 32 bits";

    ColormapPtr all = NewMap(Visual(PseudoColor), 1, AllocAll);
    // In a map made with AllocAll even the creator cannot free single cells, so the free count
    // stays at 0.
    EXPECT_EQ(FreeColors(all, 1, 1, cells, 0), BadAccess);
    EXPECT_EQ(all->freeRed, 0);
}

TEST_F(Colormaps, StoreColorsStoresTheGoodItems) {
    ColormapPtr map = NewMap(Visual(PseudoColor));
    CARD32 cells[2];
    ASSERT_EQ(AllocColorCells(1, map, 2, 0, FALSE, cells, nullptr), Success);
    unsigned short r = 0, g = 0, b = 0;
    CARD32 readOnly = 0;
    ASSERT_EQ(AllocColor(map, &r, &g, &b, &readOnly, 1), Success);
    // The cases below depend on these numbers: cells 0 and 1 are writable and cell 2 is read-only.
    ASSERT_EQ(readOnly, 2u);

    struct Case {
        const char* name;
        std::vector<xColorItem> items;
        int result;
        CARD32 errorValue;
        std::vector<xColorItem> passed;  // to the device, in one call
    };
    // A bad item is left out and the good ones still go to the device together in one call. Only
    // channels named in the flags count: the first case gives green 0x5678 without DoGreen, and 0
    // is passed on. With no item left the device is not called.
    const Case cases[] = {
        {"read-only cell first",
         {{2, 1, 1, 1, DoRed, 0}, {0, 0x1234, 0x5678, 0x9abc, DoRed | DoBlue, 0}},
         BadAccess,
         0,
         {{0, 0x1212, 0, 0x9a9a, DoRed | DoBlue, 0}}},
        {"pixel beyond the map",
         {{300, 1, 1, 1, DoRed, 0}, {1, 0, 0xffff, 0, DoGreen, 0}},
         BadValue,
         300,
         {{1, 0, 0xffff, 0, DoGreen, 0}}},
        {"nothing to store", {}, Success, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        stored.clear();
        clientErrorValue = 0;
        // StoreColors takes a pointer to items it may change, so each case hands over a copy of
        // its constant table.
        std::vector<xColorItem> items = c.items;
        EXPECT_EQ(StoreColors(map, static_cast<int>(items.size()), items.data()), c.result);
        EXPECT_EQ(clientErrorValue, c.errorValue);
        if (c.passed.empty()) {
            EXPECT_TRUE(stored.empty());
            continue;
        }
        ASSERT_EQ(stored.size(), 1u);
        ASSERT_EQ(stored[0].size(), c.passed.size());
        for (size_t i = 0; i < c.passed.size(); i++) {
            EXPECT_EQ(stored[0][i].pixel, c.passed[i].pixel);
            EXPECT_EQ(stored[0][i].red, c.passed[i].red);
            EXPECT_EQ(stored[0][i].green, c.passed[i].green);
            EXPECT_EQ(stored[0][i].blue, c.passed[i].blue);
        }
    }
    xrgb rgb;
    // Reads cell 0 back to show that the rounded values reached the map as well as the device.
    ASSERT_EQ(QueryColors(map, 1, &cells[0], &rgb), Success);
    EXPECT_EQ(rgb.red, 0x1212);
    EXPECT_EQ(rgb.blue, 0x9a9a);

    ColormapPtr gray = NewMap(Visual(StaticGray), 0, AllocAll);
    xColorItem item{0, 0, 0, 0, DoRed, 0};
    EXPECT_EQ(StoreColors(gray, 1, &item), BadAccess);
}

TEST_F(Colormaps, QueryColorsRefusesPixelsOutsideTheMap) {
    struct Case {
        const char* name;
        int visualClass;
        CARD32 pixel;
    };
    // The three DirectColor masks fill bits 0-7, so 0x100 has a bit that belongs to no channel. It
    // must be refused, not masked down to pixel 0.
    const Case cases[] = {
        {"one past a 256-cell map", PseudoColor, 256},
        {"a bit above the three masks", DirectColor, 0x100},
        {"far beyond", GrayScale, 0xffffffff},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ColormapPtr map = NewMap(Visual(c.visualClass));
        // The second pixel is valid, so the error and its value can only come from the first.
        const CARD32 pixels[2] = {c.pixel, 1};
        xrgb out[2];
        clientErrorValue = 0;
        EXPECT_EQ(QueryColors(map, 2, pixels, out), BadValue);
        EXPECT_EQ(clientErrorValue, c.pixel);
    }
}

TEST_F(Colormaps, CopyColormapAndFreeMovesTheClientsCells) {
    // Made with AllocAll by its creator: every cell moves.
    ColormapPtr all = NewMap(Visual(PseudoColor), 1, AllocAll);
    // A stored colour in one cell shows that contents move along with ownership. Afterwards the
    // copy is fully allocated and carries the flag, and the original is empty and has lost it, so
    // its cells can be allocated one by one.
    xColorItem item{5, 0x1111, 0x2222, 0x3333, DoRed | DoGreen | DoBlue, 0};
    ASSERT_EQ(StoreColors(all, 1, &item), Success);
    const Colormap copyId = CLIENT_BITS(1) | 0x80;
    ASSERT_EQ(CopyColormapAndFree(copyId, all, 1), Success);
    auto* copy = static_cast<ColormapPtr>(LookupIDByType(copyId, ResourceTypeColormap));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->freeRed, 0);
    EXPECT_EQ(ListOf(copy, ChannelRed, 1).size(), 256u);
    EXPECT_EQ(copy->redCells[5].color.local.green, 0x2222);
    EXPECT_EQ(copy->flags & ColormapAllAllocated, ColormapAllAllocated);
    EXPECT_EQ(all->freeRed, 256);
    EXPECT_EQ(all->flags & ColormapAllAllocated, 0);
    EXPECT_TRUE(ListOf(all, ChannelRed, 1).empty());

    // Otherwise only the client's own cells move: a read-only colour held
    // twice and a writable cell with shared components.
    ColormapPtr source = NewMap(Visual(PseudoColor), 1);
    unsigned short r = 0xffff, g = 0, b = 0;
    CARD32 redPixel = 0, again = 0;
    ASSERT_EQ(AllocColor(source, &r, &g, &b, &redPixel, 2), Success);
    r = 0xffff, g = 0, b = 0;
    ASSERT_EQ(AllocColor(source, &r, &g, &b, &again, 2), Success);
    CARD32 planePixel = 0, rm = 0, gm = 0, bm = 0;
    // One red plane needs a pair of cells. Client 2's red already holds cell 0, so the first free
    // pair is 2 and 3, and cell 1 is left over for client 1.
    ASSERT_EQ(AllocColorPlanes(2, source, 1, 1, 0, 0, FALSE, &planePixel, &rm, &gm, &bm), Success);
    CARD32 mine = 0;
    ASSERT_EQ(AllocColorCells(1, source, 1, 0, FALSE, &mine, nullptr), Success);
    const Colormap movedId = CLIENT_BITS(2) | 0x81;
    ASSERT_EQ(CopyColormapAndFree(movedId, source, 2), Success);
    auto* moved = static_cast<ColormapPtr>(LookupIDByType(movedId, ResourceTypeColormap));
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(moved->redCells[redPixel].refCount, 2);
    EXPECT_EQ(moved->redCells[redPixel].color.local.red, 0xffff);
    EXPECT_EQ(planePixel, 2u);
    EXPECT_TRUE(moved->redCells[2].shared);
    EXPECT_TRUE(moved->redCells[3].shared);
    // Client 2 has four references but only three different cells, 0, 2 and 3, so 256 - 3 are
    // free. The repeated hold on cell 0 must survive the move as two list entries.
    EXPECT_EQ(moved->freeRed, 253);
    EXPECT_EQ(ListOf(moved, ChannelRed, 2), (std::vector<CARD32>{0, 0, 2, 3}));
    EXPECT_EQ(source->freeRed, 255) << "only client 1's cell stays";
    EXPECT_EQ(source->redCells[mine].refCount, CellWritable);
    FreeResource(movedId, ResourceTypeNone);  // frees the shared records once

    // A DirectColor copy sends its used cells to the device: red values 4
    // and 5 have no blue value of their index, so their items leave blue
    // out rather than name a pixel above 255.
    ColormapPtr direct = NewMap(Visual(DirectColor), 1);
    for (int i = 0; i < 6; i++) {
        // The six reds differ while green and blue stay 0, so red takes a new cell each time and
        // the others share cell 0. That makes each pixel equal to its red index.
        unsigned short red = static_cast<unsigned short>(i * 0x2000), green = 0, blue = 0;
        CARD32 pixel = 0;
        ASSERT_EQ(AllocColor(direct, &red, &green, &blue, &pixel, 1), Success);
        ASSERT_EQ(pixel, static_cast<CARD32>(i));
    }
    stored.clear();
    ASSERT_EQ(CopyColormapAndFree(CLIENT_BITS(1) | 0x82, direct, 1), Success);
    ASSERT_EQ(stored.size(), 1u);
    ASSERT_EQ(stored[0].size(), 6u);
    for (const xColorItem& sent : stored[0]) {
        SCOPED_TRACE(sent.pixel);
        EXPECT_LE(sent.pixel, 255u);
        // The low three bits give the red index back. Index 5 was stored as 0xa000, whose high
        // byte repeated is 0xa0a0.
        EXPECT_EQ(sent.red, ((sent.pixel & 7) * 0x2000 >> 8) * 257);
    }
    // Index 5 fits the eight red and green values but not the four blue ones, so the pixel is 5 +
    // 40 = 45 and DoBlue is left out.
    EXPECT_EQ(stored[0][5].flags, DoRed | DoGreen);
    EXPECT_EQ(stored[0][5].pixel, 5u | 5u << 3);
}

TEST_F(Colormaps, FreeingAClientsMapLeavesWindowsWithoutOne) {
    ColormapPtr map = NewMap(Visual(PseudoColor), 1);
    // A root showing the default map, a child of client 1 with its own
    // record naming the map, and a grandchild inheriting it.
    WindowOptionalRecord rootOpt{}, childOpt{};
    rootOpt.colormapId = screen->defaultColormap;
    childOpt.colormapId = map->id;
    WindowRecord root{}, child{}, grandchild{};
    for (WindowRecord* w : {&root, &child, &grandchild}) {
        w->header.kind = DRAWABLE_WINDOW;
        w->header.windowClass = InputOutput;
        w->header.screen = screen;
    }
    // The grandchild gets no optional record, so its colormap can only be found by going up to its
    // parent. The links downwards from WindowTable let the whole tree be reached from the root
    // when the map is freed.
    root.optional = &rootOpt;
    child.optional = &childOpt;
    child.parent = &root;
    root.firstChild = root.lastChild = &child;
    grandchild.parent = &child;
    child.firstChild = child.lastChild = &grandchild;
    WindowTable[0] = &root;

    screen->InstallColormap(map);
    EXPECT_TRUE(IsMapInstalled(map->id, &grandchild));
    // Freeing the installed map has to do two things: take its identifier out of the window that
    // names it, leaving None, and put the default map back on the screen. The root names another
    // map and keeps it.
    FreeResource(map->id, ResourceTypeNone);
    EXPECT_EQ(childOpt.colormapId, static_cast<Colormap>(None));
    EXPECT_EQ(rootOpt.colormapId, screen->defaultColormap);
    EXPECT_TRUE(IsMapInstalled(screen->defaultColormap, &root)) << "the default map is back";
    // The window records are local to this test, so the table must not point at them when TearDown
    // runs.
    WindowTable[0] = nullptr;
}

}  // namespace
