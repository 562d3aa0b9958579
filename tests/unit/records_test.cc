// The shared records compile together, keep their slot orders and pack
// their flag words as documented.
#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstring>
#include <functional>

#include "callback_lists.h"
#include "colormap_records.h"
#include "cursor_records.h"
#include "core_services.h"
#include "font_records.h"
#include "grab_records.h"
#include "client_records.h"
#include "event_records.h"
#include "extension_records.h"
#include "graphics_context_records.h"
#include "input_device_records.h"
#include "basic_types.h"
#include "operating_system.h"
#include "pixmap_records.h"
#include "property_records.h"
#include "region_records.h"
#include "resource_records.h"
#include "screen_records.h"
#include "window_records.h"

namespace {

// ---- Wire-visible layouts ---------------------------------------------------------
static_assert(sizeof(ProtocolEvent) == 32);
// Errors and events travel in the same stream as fixed 32-byte units in the X protocol, so both
// records need exactly this size, padding included.
static_assert(sizeof(xError) == 32);
// Request handlers hand the wire's point lists to the point slots of GCOps.
static_assert(sizeof(PointRecord) == sizeof(xPoint));
// Equal sizes would still hold with x and y exchanged, so the offsets are checked as well. Only
// with all three can an array of one type be read as an array of the other.
static_assert(offsetof(PointRecord, x) == offsetof(xPoint, x));
static_assert(offsetof(PointRecord, y) == offsetof(xPoint, y));
// StoreColors takes the protocol's 12-byte colour items.
static_assert(sizeof(xColorItem) == 12);

// ---- ScreenRecord: 83 slots in the fixed order, data words between them -----------
constexpr std::array kScreenSlots = {
    offsetof(ScreenRecord, CloseScreen),
    offsetof(ScreenRecord, QueryBestSize),
    offsetof(ScreenRecord, SaveScreen),
    offsetof(ScreenRecord, GetImage),
    offsetof(ScreenRecord, GetSpans),
    offsetof(ScreenRecord, PointerNonInterestBox),
    offsetof(ScreenRecord, SourceValidate),
    offsetof(ScreenRecord, CreateWindow),
    offsetof(ScreenRecord, DestroyWindow),
    offsetof(ScreenRecord, PositionWindow),
    offsetof(ScreenRecord, ChangeWindowAttributes),
    offsetof(ScreenRecord, RealizeWindow),
    offsetof(ScreenRecord, UnrealizeWindow),
    offsetof(ScreenRecord, ValidateTree),
    offsetof(ScreenRecord, PostValidateTree),
    offsetof(ScreenRecord, WindowExposures),
    offsetof(ScreenRecord, PaintWindowBackground),
    offsetof(ScreenRecord, PaintWindowBorder),
    offsetof(ScreenRecord, CopyWindow),
    offsetof(ScreenRecord, ClearToBackground),
    offsetof(ScreenRecord, ClipNotify),
    offsetof(ScreenRecord, CreatePixmap),
    offsetof(ScreenRecord, DestroyPixmap),
    offsetof(ScreenRecord, SaveDoomedAreas),
    offsetof(ScreenRecord, RestoreAreas),
    offsetof(ScreenRecord, ExposeCopy),
    offsetof(ScreenRecord, TranslateBackingStore),
    offsetof(ScreenRecord, ClearBackingStore),
    offsetof(ScreenRecord, DrawGuarantee),
    offsetof(ScreenRecord, RealizeFont),
    offsetof(ScreenRecord, UnrealizeFont),
    offsetof(ScreenRecord, ConstrainCursor),
    offsetof(ScreenRecord, CursorLimits),
    offsetof(ScreenRecord, DisplayCursor),
    offsetof(ScreenRecord, RealizeCursor),
    offsetof(ScreenRecord, UnrealizeCursor),
    offsetof(ScreenRecord, RecolorCursor),
    offsetof(ScreenRecord, SetCursorPosition),
    offsetof(ScreenRecord, CreateGC),
    offsetof(ScreenRecord, CreateColormap),
    offsetof(ScreenRecord, DestroyColormap),
    offsetof(ScreenRecord, InstallColormap),
    offsetof(ScreenRecord, UninstallColormap),
    offsetof(ScreenRecord, ListInstalledColormaps),
    offsetof(ScreenRecord, StoreColors),
    offsetof(ScreenRecord, ResolveColor),
    offsetof(ScreenRecord, RegionCreate),
    offsetof(ScreenRecord, RegionInit),
    offsetof(ScreenRecord, RegionCopy),
    offsetof(ScreenRecord, RegionDestroy),
    offsetof(ScreenRecord, RegionUninit),
    offsetof(ScreenRecord, Intersect),
    offsetof(ScreenRecord, Union),
    offsetof(ScreenRecord, Subtract),
    offsetof(ScreenRecord, Inverse),
    offsetof(ScreenRecord, RegionReset),
    offsetof(ScreenRecord, TranslateRegion),
    offsetof(ScreenRecord, RectIn),
    offsetof(ScreenRecord, PointInRegion),
    offsetof(ScreenRecord, RegionNotEmpty),
    offsetof(ScreenRecord, RegionEmpty),
    offsetof(ScreenRecord, RegionExtents),
    offsetof(ScreenRecord, RegionAppend),
    offsetof(ScreenRecord, RegionValidate),
    offsetof(ScreenRecord, BitmapToRegion),
    offsetof(ScreenRecord, RectsToRegion),
    offsetof(ScreenRecord, SendGraphicsExpose),
    offsetof(ScreenRecord, BlockHandler),
    offsetof(ScreenRecord, WakeupHandler),
    offsetof(ScreenRecord, CreateScreenResources),
    offsetof(ScreenRecord, ModifyPixmapHeader),
    offsetof(ScreenRecord, MarkWindow),
    offsetof(ScreenRecord, MarkOverlappedWindows),
    offsetof(ScreenRecord, ChangeSaveUnder),
    offsetof(ScreenRecord, PostChangeSaveUnder),
    offsetof(ScreenRecord, MoveWindow),
    offsetof(ScreenRecord, ResizeWindow),
    offsetof(ScreenRecord, GetLayerWindow),
    offsetof(ScreenRecord, HandleValidateExposures),
    offsetof(ScreenRecord, ReparentWindow),
    offsetof(ScreenRecord, SetShape),
    offsetof(ScreenRecord, ChangeBorderWidth),
    offsetof(ScreenRecord, MarkUnrealizedWindow),
};
// The array deduces its length from its initialisers, so this fails as soon as an entry is dropped
// from or added to the list. Change the number and the list together with the record.
static_assert(kScreenSlots.size() == 83);

// Compares each offset with the one before it and is constexpr, so a wrong order stops the build
// rather than a test. It checks order only: gaps between members are allowed, and an array of zero
// or one entries passes because the loop doesn't run.
template <size_t N>
constexpr bool Increasing(const std::array<size_t, N>& offsets) {
    for (size_t i = 1; i < N; i++) {
        // Equality counts as a failure too, which catches the same member listed twice: offsets 0,
        // 8, 8 return false at i = 2.
        if (offsets[i] <= offsets[i - 1]) return false;
    }
    return true;
}
static_assert(Increasing(kScreenSlots));
// The data words that sit between the slot groups.
static_assert(offsetof(ScreenRecord, totalGCSize) < kScreenSlots[0]);
// WakeupHandler and CreateScreenResources are neighbours in the slot list, so that list can't tell
// whether data lies between them. Naming the data words with the slot on either side pins them to
// this gap, and the next check does the same for scratchPixmap.
static_assert(Increasing(std::array{offsetof(ScreenRecord, WakeupHandler), offsetof(ScreenRecord, blockData),
                                    offsetof(ScreenRecord, wakeupData), offsetof(ScreenRecord, privates),
                                    offsetof(ScreenRecord, CreateScreenResources)}));
static_assert(Increasing(std::array{offsetof(ScreenRecord, ModifyPixmapHeader), offsetof(ScreenRecord, scratchPixmap),
                                    offsetof(ScreenRecord, MarkWindow)}));

// ---- GC tables: seven and twenty procedures, then the private word ----------------
static_assert(Increasing(std::array{offsetof(GCFuncs, ValidateGC), offsetof(GCFuncs, ChangeGC),
                                    offsetof(GCFuncs, CopyGC), offsetof(GCFuncs, DestroyGC),
                                    offsetof(GCFuncs, ChangeClip), offsetof(GCFuncs, DestroyClip),
                                    offsetof(GCFuncs, CopyClip), offsetof(GCFuncs, devPrivate)}));
// Seven procedures and one private word make eight pointer-sized words, 64 bytes where a pointer
// takes eight. The recorder in recording_drawable.h fills this table by position, so exchanged
// slots would put its procedures in the wrong places.
static_assert(sizeof(GCFuncs) == 8 * sizeof(void*));
// C++20 accepts designated initialisers only in declaration order, so tables written like the
// recorder's kOps depend on this sequence as well.
static_assert(Increasing(std::array{
    offsetof(GCOps, FillSpans),    offsetof(GCOps, SetSpans),    offsetof(GCOps, PutImage),
    offsetof(GCOps, CopyArea),     offsetof(GCOps, CopyPlane),   offsetof(GCOps, PolyPoint),
    offsetof(GCOps, Polylines),    offsetof(GCOps, PolySegment), offsetof(GCOps, PolyRectangle),
    offsetof(GCOps, PolyArc),      offsetof(GCOps, FillPolygon), offsetof(GCOps, PolyFillRect),
    offsetof(GCOps, PolyFillArc),  offsetof(GCOps, PolyText8),   offsetof(GCOps, PolyText16),
    offsetof(GCOps, ImageText8),   offsetof(GCOps, ImageText16), offsetof(GCOps, ImageGlyphBlt),
    offsetof(GCOps, PolyGlyphBlt), offsetof(GCOps, PushPixels),  offsetof(GCOps, devPrivate)}));
// Twenty procedures plus the private word. The order check would still pass with an unlisted
// member between two slots; the exact size rules out an extra pointer.
static_assert(sizeof(GCOps) == 21 * sizeof(void*));

// The fifteen font path handlers in slot order.
static_assert(sizeof(FontPathTypeHandlers) == 15 * sizeof(void*));
// Pins both ends of the table: the first handler at word 0 and the last at word 14, which with a
// size of 15 words leaves nothing before or after them.
static_assert(offsetof(FontPathTypeHandlers, CheckName) == 0);
static_assert(offsetof(FontPathTypeHandlers, SetPathHook) == 14 * sizeof(void*));

// Both drawables start with the header.
static_assert(offsetof(WindowRecord, header) == 0);
// With the header at offset 0, a drawable pointer and a pointer to its window or pixmap hold the
// same address, so code can cast between them once it knows the drawable's kind.
static_assert(offsetof(PixmapRecord, header) == 0);

// ---- Resource types -----------------------------------------------------------------
static_assert(ResourceTypeWindow == 0xC0000001u);
// Windows and pixmaps have bit 30 set and the other types checked here don't, so one mask test on
// that bit picks out both. The low bits tell the types apart.
static_assert(ResourceTypePixmap == 0xC0000002u);
static_assert(ResourceTypeGC == 0x80000003u);
static_assert(ResourceTypeOtherClient == 0x20000008u);
static_assert(ResourceTypePassiveGrab == 0x20000009u);
// The low 23 bits, 0 to 22, one for each graphics context component of the core protocol.
static_assert(GCAllBits == 0x7FFFFFu);
// Bits 15, 17, 18 and 19: subwindow mode, the two clip origins and the clip mask. Bit 16, graphics
// exposures, is left out because it doesn't alter the clip.
static_assert(GCClipChangeBits == 0xE8000u);

// Reads the 32-bit word that holds a record's bit fields.
template <typename Record>
CARD32 WordAt(const Record& record, size_t offset) {
    CARD32 word;
    // A bit field has no address and offsetof can't name it, so the whole word is copied out by
    // byte offset. The copy needs no alignment and breaks no aliasing rule, but the caller must
    // leave four bytes of the record after the offset.
    std::memcpy(&word, reinterpret_cast<const unsigned char*>(&record) + offset, sizeof word);
    return word;
}

// The flag words occupy exactly one 32-bit word behind the member before them.
constexpr size_t kWindowFlagsOffset = offsetof(WindowRecord, optional) + sizeof(WindowOptPtr);
// The flags' offset is derived from the member before them, so a member inserted between the two
// would make WordAt read the wrong word. The bound of 8 allows for the 32-bit word and four bytes
// of padding before privates.
static_assert(offsetof(WindowRecord, privates) - kWindowFlagsOffset <= 8);
constexpr size_t kGCStyleOffset = offsetof(GCRecord, dashes) + sizeof(unsigned char*);
// Here planeMask must follow the style word with no gap, so the distance is exactly four bytes.
static_assert(offsetof(GCRecord, planeMask) == kGCStyleOffset + 4);

// Each case clears a record, sets one field and compares the entire word. A field that moved, or
// that spills into its neighbours, therefore fails its own case.
TEST(Records, WindowFlagBitsSitWhereDocumented) {
    struct Case {
        const char* name;
        // A callable does the setting because C++ has no pointers to bit-field members.
        std::function<void(WindowRecord&)> set;
        CARD32 word;
    };
    // Each expected word is the field's value shifted to its lowest bit. StaticGravity is 10, so
    // bitGravity gives 10 << 8 = 0xA00 in bits 8 to 11, and windowGravity starts at bit 12. The
    // value 7 fills all three bits of dontPropagateIndex, 22 to 24, right up to forcedBackingStore
    // at 25.
    const Case cases[] = {
        {"backgroundKind pixmap", [](WindowRecord& w) { w.backgroundKind = BackgroundPixmap; }, 0x3},
        {"borderIsPixel", [](WindowRecord& w) { w.borderIsPixel = 1; }, 1u << 2},
        {"cursorIsNone", [](WindowRecord& w) { w.cursorIsNone = 1; }, 1u << 3},
        {"backingStore Always", [](WindowRecord& w) { w.backingStore = Always; }, 2u << 4},
        {"saveUnder", [](WindowRecord& w) { w.saveUnder = 1; }, 1u << 6},
        {"underSaveUnder", [](WindowRecord& w) { w.underSaveUnder = 1; }, 1u << 7},
        {"bitGravity Static", [](WindowRecord& w) { w.bitGravity = StaticGravity; }, 10u << 8},
        {"windowGravity Static", [](WindowRecord& w) { w.windowGravity = StaticGravity; }, 10u << 12},
        {"overrideRedirect", [](WindowRecord& w) { w.overrideRedirect = 1; }, 1u << 16},
        {"visibility not viewable", [](WindowRecord& w) { w.visibility = VisibilityNotViewable; }, 3u << 17},
        {"mapped", [](WindowRecord& w) { w.mapped = 1; }, 1u << 19},
        {"realized", [](WindowRecord& w) { w.realized = 1; }, 1u << 20},
        {"viewable", [](WindowRecord& w) { w.viewable = 1; }, 1u << 21},
        {"dontPropagateIndex 7", [](WindowRecord& w) { w.dontPropagateIndex = 7; }, 7u << 22},
        {"forcedBackingStore", [](WindowRecord& w) { w.forcedBackingStore = 1; }, 1u << 25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WindowRecord w;
        // Clearing by memset also zeroes padding and unnamed bits, which the comparison of the
        // full word would otherwise pick up as garbage.
        std::memset(&w, 0, sizeof w);
        c.set(w);
        EXPECT_EQ(WordAt(w, kWindowFlagsOffset), c.word);
    }
}

TEST(Records, GCStyleBitsSitWhereDocumented) {
    struct Case {
        const char* name;
        std::function<void(GCRecord&)> set;
        CARD32 word;
    };
    // Every case uses a nonzero value, since a default such as EvenOddRule is 0 and would leave
    // the word at 0 wherever the field sat. For example, JoinBevel is 2, so joinStyle gives 2 << 4
    // = 0x20.
    const Case cases[] = {
        {"lineStyle double dash", [](GCRecord& g) { g.lineStyle = LineDoubleDash; }, 2u},
        {"capStyle projecting", [](GCRecord& g) { g.capStyle = CapProjecting; }, 3u << 2},
        {"joinStyle bevel", [](GCRecord& g) { g.joinStyle = JoinBevel; }, 2u << 4},
        {"fillStyle opaque stippled", [](GCRecord& g) { g.fillStyle = FillOpaqueStippled; }, 3u << 6},
        {"fillRule winding", [](GCRecord& g) { g.fillRule = WindingRule; }, 1u << 8},
        {"arcMode pie slice", [](GCRecord& g) { g.arcMode = ArcPieSlice; }, 1u << 9},
        {"subwindowMode include inferiors", [](GCRecord& g) { g.subwindowMode = IncludeInferiors; }, 1u << 10},
        {"graphicsExposures", [](GCRecord& g) { g.graphicsExposures = 1; }, 1u << 11},
        {"clientClipType region", [](GCRecord& g) { g.clientClipType = CT_REGION; }, 2u << 12},
        {"translateToDrawable", [](GCRecord& g) { g.translateToDrawable = 1; }, 1u << 14},
        {"tileIsPixel", [](GCRecord& g) { g.tileIsPixel = 1; }, 1u << 15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GCRecord g;
        std::memset(&g, 0, sizeof g);
        c.set(g);
        EXPECT_EQ(WordAt(g, kGCStyleOffset), c.word);
    }
}

TEST(Records, SerialNumbersRestartAtOneAboveTheLimit) {
    struct Case {
        CARD32 current;
        CARD32 next;
    };
    // The limit 0x10000000 is itself still handed out; only the step after it wraps. It wraps to
    // 1, so 0 doesn't come back as a serial number.
    const Case cases[] = {
        {0, 1},
        {41, 42},
        {0x0FFFFFFF, 0x10000000},
        {0x10000000, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.current);
        EXPECT_EQ(SerialNumberAfter(c.current), c.next);
    }
}

TEST(Records, RowBytesFollowThePaddingRecord) {
    struct Case {
        const char* name;
        PixmapPaddingRecord padding;
        int width;
        int bytes;
    };
    // The expected sizes follow ((width + first) >> second) << third. For 1281 pixels at depth 8:
    // 1284 >> 2 = 321 units, << 2 = 1284 bytes. For 33 pixels at depth 1: 64 >> 5 = 2 units, 8
    // bytes. Widths on and just past a unit boundary are paired to show the rounding, and the last
    // result, 65536, no longer fits in 16 bits.
    const Case cases[] = {
        {"depth 8, pad 32, 1281 pixels", {3, 2, 2}, 1281, 1284},
        {"depth 8, pad 32, 1280 pixels", {3, 2, 2}, 1280, 1280},
        {"depth 1, pad 32, 33 pixels", {31, 5, 2}, 33, 8},
        {"depth 1, pad 32, 32 pixels", {31, 5, 2}, 32, 4},
        {"depth 1, 0 pixels", {31, 5, 2}, 0, 0},
        {"depth 8, widest 16-bit width", {3, 2, 2}, 65535, 65536},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PaddedRowBytes(c.width, c.padding), c.bytes);
    }
}

TEST(Records, ColormapClassPredicates) {
    struct Case {
        int visualClass;
        bool dynamic;
        bool threeSubmaps;
    };
    // Covers the six visual classes of the protocol and all four combinations of the two answers,
    // so neither predicate can stand in for the other. DirectColor alone is both writable and
    // split into red, green and blue maps.
    const Case cases[] = {
        {StaticGray, false, false}, {GrayScale, true, false}, {StaticColor, false, false},
        {PseudoColor, true, false}, {TrueColor, false, true}, {DirectColor, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.visualClass);
        EXPECT_EQ(IsDynamicClass(c.visualClass), c.dynamic);
        EXPECT_EQ(HasThreeSubmaps(c.visualClass), c.threeSubmaps);
    }
}

TEST(Records, GrabDetailMaskBitsByValue) {
    CARD32 map[GrabDetailMaskWords] = {};
    map[0] = 1u << 10;
    // Detail 255 is word 7, bit 31 (7 * 32 + 31), the highest value an eight-bit detail can take.
    // The map needs at least eight words for this store.
    map[7] = 1u << 31;
    EXPECT_TRUE(GrabDetailMaskHas(map, 10));
    EXPECT_TRUE(GrabDetailMaskHas(map, 255));
    EXPECT_FALSE(GrabDetailMaskHas(map, 11));
    // Detail 42 is bit 10 of word 1, the same bit position as detail 10 in another word, so a
    // lookup that ignored the word index would fail here.
    EXPECT_FALSE(GrabDetailMaskHas(map, 42));
}

TEST(Records, DeviceFrozenByStateOrForeignGrab) {
    InputDeviceRecord device;
    // Zeroing leaves freezingGrab null, so the checks up to the grab case depend on syncState
    // alone.
    std::memset(&device, 0, sizeof device);
    device.syncState = SyncFreezeBothNext;
    EXPECT_FALSE(IsDeviceFrozen(&device));
    device.syncState = SyncFrozen;
    EXPECT_TRUE(IsDeviceFrozen(&device));
    device.syncState = SyncFrozenWithEvent;
    EXPECT_TRUE(IsDeviceFrozen(&device));
    GrabRecord other{};
    // The state goes back to thawed before the grab is set; left at SyncFrozenWithEvent, the last
    // check would pass whatever freezingGrab held.
    device.syncState = SyncThawed;
    device.freezingGrab = &other;
    EXPECT_TRUE(IsDeviceFrozen(&device));
}

}  // namespace
