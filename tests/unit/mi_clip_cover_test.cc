// Wide lines and arcs drawn through the eight-bit framebuffer with every
// class of raster function and fill style, clipped and unclipped, on a
// window and a pixmap, against a recorded table of image hashes taken from
// the drawing code before it learnt the covering-piece rule; the rule
// itself against drawing every piece; and a counting sink that shows a
// covering piece ends the request with one fill.
// QZ_PRINT_GOLDENS=1 prints the table anew.
#include <gtest/gtest.h>

#include "cfb_fixture.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#ifndef QZ_GOLDENS_ONLY
#include "mi/clip_cover.h"
#endif

namespace {

using namespace cfbtest;

// Chooses both the GC operation that Send calls and how the flat list of values is split up.
enum class Request { PolyLine, PolySegment, PolyArc };

struct Shape {
    const char* name;
    Request request;
    int lineWidth, lineStyle, cap, join;
    // Also given for solid lines, because the dash list is set on the GC in every case and must
    // not be empty.
    std::vector<unsigned char> dashes;
    std::vector<int> values;  // points (x, y), segments (x1, y1, x2, y2) or arcs (six values)
};

// The count is of arcs or segments, not of numbers: each takes six or four values. Widths and
// heights of arcs are unsigned, 0 to 65535, and the rest run from -32768 to 32767. The generator
// is used directly because its sequence is fixed by the standard, and the recorded hashes depend
// on these values.
std::vector<int> RandomValues(unsigned seed, int count, bool arcs) {
    std::mt19937 rng(seed);
    std::vector<int> v;
    for (int i = 0; i < count; ++i) {
        if (arcs) {
            v.push_back(static_cast<int>(rng() % 65536) - 32768);
            v.push_back(static_cast<int>(rng() % 65536) - 32768);
            v.push_back(static_cast<int>(rng() % 65536));
            v.push_back(static_cast<int>(rng() % 65536));
            v.push_back(static_cast<int>(rng() % 65536) - 32768);
            v.push_back(static_cast<int>(rng() % 65536) - 32768);
        } else {
            for (int k = 0; k < 4; ++k) v.push_back(static_cast<int>(rng() % 65536) - 32768);
        }
    }
    return v;
}

const std::vector<Shape>& Shapes() {
    // Static, since each Case keeps a pointer to its shape. The order matters as well: a case's
    // number selects its options and its recorded hash, so a shape put in the middle changes every
    // case after it.
    static const std::vector<Shape> shapes = {
        {"extreme segments",
         Request::PolySegment,
         65535,
         LineOnOffDash,
         CapRound,
         JoinMiter,
         {9, 7},
         RandomValues(400, 6, false)},
        {"extreme segments butt",
         Request::PolySegment,
         65535,
         LineOnOffDash,
         CapButt,
         JoinMiter,
         {30, 20},
         RandomValues(401, 4, false)},
        {"screen pen zigzag",
         Request::PolyLine,
         300,
         LineOnOffDash,
         CapRound,
         JoinRound,
         {5, 3, 2, 3},
         {-20, 10, 60, 200, 90, -150, 30, 40}},
        {"solid round zigzag",
         Request::PolyLine,
         150,
         LineSolid,
         CapRound,
         JoinRound,
         {4, 4},
         {10, 10, 200, 30, -50, 60, 40, 45}},
        {"projecting bevel",
         Request::PolyLine,
         1000,
         LineOnOffDash,
         CapProjecting,
         JoinBevel,
         {50, 13},
         {-400, -300, 500, 20, -200, 700}},
        {"thin dashes beside",
         Request::PolyLine,
         24,
         LineOnOffDash,
         CapRound,
         JoinMiter,
         {3, 2},
         {5, 5, 70, 20, 20, 45, 75, 8}},
        {"extreme arcs",
         Request::PolyArc,
         65535,
         LineOnOffDash,
         CapRound,
         JoinMiter,
         {200, 120},
         RandomValues(60, 3, true)},
        {"joined arcs",
         Request::PolyArc,
         90,
         LineOnOffDash,
         CapRound,
         JoinRound,
         {7, 5},
         {-30, -20, 120, 90, 0, 11520, -30, -20, 120, 90, 11520, 5760, 10, 10, 40, 30, 2000, 9000}},
        {"solid arcs",
         Request::PolyArc,
         70,
         LineSolid,
         CapRound,
         JoinMiter,
         {4, 4},
         {-10, -5, 90, 60, 1000, 15000, 20, 15, 30, 20, 0, 23040}},
    };
    return shapes;
}

constexpr int kRops[] = {GXcopy, GXor, GXand, GXxor, GXcopyInverted, GXandInverted, GXinvert, GXnoop};
constexpr int kFills[] = {FillSolid, FillTiled, FillStippled, FillOpaqueStippled};

struct Case {
    std::string name;
    const Shape* shape;
    int alu, fill;
    bool clipped, onPixmap;
    CARD32 planeMask;
};

// The fill style changes fastest, then the raster function, then the shape. The running number i
// picks the rest: case 14 is not clipped (14 % 2 is 0), draws on the pixmap (14 % 3 is 2) and uses
// the narrower plane mask (14 % 5 is 4).
std::vector<Case> Cases() {
    std::vector<Case> cases;
    for (const Shape& shape : Shapes())
        for (int alu : kRops)
            for (int fill : kFills) {
                const size_t i = cases.size();
                const bool clipped = i % 2 == 1, onPixmap = i % 3 == 2;
                const CARD32 mask = i % 5 == 4 ? 0x5c : 0xff;
                cases.push_back({std::string(shape.name) + " alu " + std::to_string(alu) + " fill " +
                                     std::to_string(fill) + (clipped ? " clipped" : "") + (onPixmap ? " pixmap" : "") +
                                     (mask != 0xff ? " planes" : ""),
                                 &shape, alu, fill, clipped, onPixmap, mask});
            }
    return cases;
}

// The last argument lets one hash carry on from another, so two buffers can be hashed as if they
// were joined. The multiplication wraps modulo 2^64, and an empty buffer returns h unchanged. The
// recorded table depends on both constants.
uint64_t Fnv(const unsigned char* bytes, size_t n, uint64_t h = 1469598103934665603ull) {
    for (size_t i = 0; i < n; ++i) {
        h ^= bytes[i];
        h *= 1099511628211ull;
    }
    return h;
}

// Calls the GC's operation directly, so the GC must already be validated for d. The coordinates
// are copied into local arrays, which the drawing code may change in place without harming the
// shared shape. A group of values left incomplete at the end is ignored.
void Send(DrawablePtr d, GCPtr gc, const Shape& s) {
    std::vector<int> v = s.values;
    switch (s.request) {
    case Request::PolyLine: {
        std::vector<PointRecord> points;
        for (size_t i = 0; i + 1 < v.size(); i += 2)
            points.push_back({static_cast<INT16>(v[i]), static_cast<INT16>(v[i + 1])});
        gc->ops->Polylines(d, gc, CoordModeOrigin, static_cast<int>(points.size()), points.data());
        break;
    }
    case Request::PolySegment: {
        std::vector<xSegment> segments;
        for (size_t i = 0; i + 3 < v.size(); i += 4)
            segments.push_back({static_cast<INT16>(v[i]), static_cast<INT16>(v[i + 1]), static_cast<INT16>(v[i + 2]),
                                static_cast<INT16>(v[i + 3])});
        gc->ops->PolySegment(d, gc, static_cast<int>(segments.size()), segments.data());
        break;
    }
    case Request::PolyArc: {
        std::vector<xArc> arcs;
        for (size_t i = 0; i + 5 < v.size(); i += 6)
            arcs.push_back({static_cast<INT16>(v[i]), static_cast<INT16>(v[i + 1]), static_cast<CARD16>(v[i + 2]),
                            static_cast<CARD16>(v[i + 3]), static_cast<INT16>(v[i + 4]), static_cast<INT16>(v[i + 5])});
        gc->ops->PolyArc(d, gc, static_cast<int>(arcs.size()), arcs.data());
        break;
    }
    }
}

constexpr int kScreenWidth = 96, kScreenHeight = 64;

// Draws one case on a fresh screen (and pixmap) filled with a pattern;
// the hash covers every byte of both.
uint64_t Draw(const Case& c) {
    // Everything is built anew for each case, so a hash depends on that case alone and not on
    // those drawn before it.
    EightBitScreen s(kScreenWidth, kScreenHeight);
    // The factor 37 is odd, so any 256 pixels in a row hold every byte value once, and raster
    // functions that read the destination meet all of them.
    for (int i = 0; i < kScreenWidth * kScreenHeight; ++i) s.framebuffer[i] = static_cast<unsigned char>(i * 37 + 11);
    TestWindow window(s.screen, 8, 6, 80, 50);
    // Two boxes of different widths, so the clip is not a plain rectangle and pieces must be cut
    // to its real shape.
    window.SetClip({Box(8, 6, 88, 40), Box(20, 40, 70, 56)});
    TestPixmap pixmap(s.screen, 70, 40);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 70; ++x)
            pixmap.bytes()[y * pixmap.pixmap->rowBytes + x] = static_cast<unsigned char>(x ^ y * 5);
    TestPixmap tile(s.screen, 5, 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            tile.bytes()[y * tile.pixmap->rowBytes + x] = static_cast<unsigned char>(0x30 + x * 9 + y);
    TestPixmap stipple(s.screen, 7, 5, 1);
    // Each row is one word, 0x5b shifted right by the row number: 0x5b, 0x2d, 0x16, 0x0b, 0x05.
    // The rows differ, so a wrong vertical origin shows in the hash.
    for (int y = 0; y < 5; ++y)
        static_cast<uint32_t*>(stipple.pixmap->data)[y * stipple.pixmap->rowBytes / 4] = 0x5b >> y;

    DrawablePtr d = c.onPixmap ? pixmap.drawable() : window.drawable();
    Gc g(s.screen);
    const Shape& sh = *c.shape;
    // The tile and stipple are in place before the change below selects a fill style that may need
    // them.
    g.SetPixmap(GCTile, tile.pixmap);
    g.SetPixmap(GCStipple, stipple.pixmap);
    // The values must follow the order of the mask bits from lowest to highest. The last two, 3
    // and 2, are the tile and stipple origin.
    g.Change(GCFunction | GCPlaneMask | GCForeground | GCBackground | GCLineWidth | GCLineStyle | GCCapStyle |
                 GCJoinStyle | GCFillStyle | GCTileStipXOrigin | GCTileStipYOrigin,
             {static_cast<XID>(c.alu), c.planeMask, 0xa7, 0x1c, static_cast<XID>(sh.lineWidth),
              static_cast<XID>(sh.lineStyle), static_cast<XID>(sh.cap), static_cast<XID>(sh.join),
              static_cast<XID>(c.fill), 3, 2});
    EXPECT_EQ(SetDashes(g.ptr(), 1, static_cast<unsigned>(sh.dashes.size()), sh.dashes.data()), Success);
    if (c.clipped) g.SetClipRects({{2, 3, 40, 30}, {30, 20, 35, 18}, {60, 0, 5, 64}});
    // Validation comes after every change to the GC, because it works out the clip and chooses the
    // operations that Send then uses.
    g.Validate(d);
    Send(d, g.ptr(), sh);
    // Both surfaces go into the hash whichever one was drawn on, so a stray write to the other is
    // caught too.
    uint64_t h = Fnv(s.framebuffer, static_cast<size_t>(kScreenWidth) * kScreenHeight);
    return Fnv(pixmap.bytes(), static_cast<size_t>(pixmap.pixmap->rowBytes) * 40, h);
}

const uint64_t kGoldens[] = {
#include "mi_clip_cover_goldens.inc"
};

TEST(MiClipCoverGolden, WideLinesAndArcsKeepTheirPixels) {
    const std::vector<Case> cases = Cases();
    const bool print = std::getenv("QZ_PRINT_GOLDENS") != nullptr;
    // Unless the table is being printed, its length has to equal the number of cases, which also
    // keeps the index below within it. Printing works with a table of any length.
    ASSERT_TRUE(print || std::size(kGoldens) == cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        const uint64_t h = Draw(cases[i]);
        if (print) {
            std::printf("    0x%016llxull,%s", static_cast<unsigned long long>(h), i % 4 == 3 ? "\n" : "");
            continue;
        }
        EXPECT_EQ(h, kGoldens[i]) << "case " << i;
    }
    if (print) std::printf("\n");
}

#ifndef QZ_GOLDENS_ONLY

// Counts the fills a GC's operations make while it lives, and those made
// after one that filled the whole clip of the drawable.
struct FillCounter {
    // Static because the GC's operations are plain function pointers and carry no object. Only one
    // counter can therefore be in use at a time.
    static inline int calls = 0, afterCover = 0;
    static inline int depth = 0;  // fills a push makes through the GC are the push's own
    static inline bool covered = false;
    // Borrowed from the window, which must outlive the counter.
    static inline const RegionRecord* clip = nullptr;
    static inline GCOps wrapped{};
    // The earlier state is tested before the new fill is added to it, so the covering fill does
    // not count as one after the cover. Fills that miss, cover and miss give three calls and one
    // after the cover.
    static void Count(bool covers) {
        if (depth) return;
        ++calls;
        if (covered) ++afterCover;
        covered = covered || covers;
    }
    static void Spans(DrawablePtr d, GCPtr gc, int n, DDXPointPtr p, int* w, int sorted) {
        // The spans are compared with the clip at offset (0, 0), so they are taken to be in screen
        // coordinates, unlike the rectangles below, which need the drawable's position added.
        Count(miSpansCoverRegion(clip, 0, 0, n, p, w));
        wrapped.FillSpans(d, gc, n, p, w, sorted);
    }
    static void Rects(DrawablePtr d, GCPtr gc, int n, xRectangle* r) {
        const BoxRecord& e = clip->extents;
        // Tested against the clip's extents, which contain the whole clip. For the window at (8,
        // 6), the rectangle (0, 0) of 80 x 50 reaches (88, 56) and covers. Several rectangles that
        // cover only together do not count as a cover.
        Count(n == 1 && r->x + d->x <= e.x1 && r->y + d->y <= e.y1 && r->x + d->x + r->width >= e.x2 &&
              r->y + d->y + r->height >= e.y2);
        wrapped.PolyFillRect(d, gc, n, r);
    }
    // A push covers when every bit of the bitmap is set and it lies over
    // the whole clip.
    static void Push(GCPtr gc, PixmapPtr bitmap, DrawablePtr d, int w, int h, int x, int y) {
        bool full = true;
        for (int row = 0; row < h && full; ++row)
            for (int col = 0; col < w && full; ++col) {
                // Rows are whole 32-bit words with the lowest bit leftmost: column 35 is bit 3 of
                // the second word.
                const auto* words = static_cast<const uint32_t*>(bitmap->data) + row * (bitmap->rowBytes / 4);
                full = (words[col >> 5] >> (col & 31)) & 1;
            }
        const BoxRecord& e = clip->extents;
        Count(full && x <= e.x1 && y <= e.y1 && x + w >= e.x2 && y + h >= e.y2);
        // The GC still points at the counting table during the push, so fills that the push makes
        // through it come back to Count, where a depth above zero makes them be ignored.
        ++depth;
        wrapped.PushPixels(gc, bitmap, d, w, h, x, y);
        --depth;
    }
    // The GC points at this member while the counter lives, so the object must stay where it was
    // built.
    GCOps copy;
    GCPtr gc;
    const GCOps* saved;
    FillCounter(GCPtr g, const RegionRecord* region) : copy(*g->ops), gc(g), saved(g->ops) {
        // The real operations are kept before the three are replaced; taken afterwards, each
        // wrapper would call itself without end.
        wrapped = copy;
        copy.FillSpans = Spans;
        copy.PolyFillRect = Rects;
        copy.PushPixels = Push;
        gc->ops = &copy;
        calls = afterCover = 0;
        covered = false;
        clip = region;
    }
    // Puts the GC's own table back, so the GC has to outlive the counter.
    ~FillCounter() { gc->ops = saved; }
};

// Fills made drawing a shape on a window of the screen through a GC of
// the raster function.
int FillsAfterCover(const Shape& shape, int alu, int* calls) {
    EightBitScreen s(kScreenWidth, kScreenHeight);
    TestWindow window(s.screen, 8, 6, 80, 50);
    Gc g(s.screen);
    g.Change(GCFunction | GCLineWidth | GCLineStyle | GCCapStyle | GCJoinStyle,
             {static_cast<XID>(alu), static_cast<XID>(shape.lineWidth), static_cast<XID>(shape.lineStyle),
              static_cast<XID>(shape.cap), static_cast<XID>(shape.join)});
    EXPECT_EQ(SetDashes(g.ptr(), 0, static_cast<unsigned>(shape.dashes.size()), shape.dashes.data()), Success);
    g.Validate(window.drawable());
    // Installed only after validation, which may give the GC another table of operations and so
    // drop the wrappers. The clip list serves as the whole clip because this GC has no clip of its
    // own.
    FillCounter counter(g.ptr(), &window.win.clipList);
    Send(window.drawable(), g.ptr(), shape);
    *calls = FillCounter::calls;
    // A request that never covered would also report no fills after the cover, so the result means
    // something only if this holds.
    EXPECT_TRUE(FillCounter::covered);
    return FillCounter::afterCover;
}

// The worst requests, cut down: random segments of the widest on-off
// dashed round-capped pen across the whole coordinate range, the same pen
// with one-pixel dashes, random arcs of it, a solid polyline. Through an
// idempotent GC nothing is drawn after the first piece that covers the
// window, and the pixels are those of drawing every piece; GXxor draws
// every piece.
TEST(MiClipCover, NothingIsDrawnAfterACoveringPiece) {
    const Shape shapes[] = {
        {"segments",
         Request::PolySegment,
         65535,
         LineOnOffDash,
         CapRound,
         JoinMiter,
         {4, 4},
         RandomValues(4000, 30, false)},
        {"dash [1]",
         Request::PolySegment,
         65535,
         LineOnOffDash,
         CapRound,
         JoinMiter,
         {1},
         {-32768, -30000, -12000, 100}},
        {"arcs", Request::PolyArc, 65535, LineOnOffDash, CapRound, JoinMiter, {40, 40}, RandomValues(6000, 6, true)},
        {"solid polyline",
         Request::PolyLine,
         65535,
         LineSolid,
         CapRound,
         JoinRound,
         {4, 4},
         {-32768, 0, 32767, 100, -32000, 32000, 30000, -31000}},
    };
    const int alus[] = {GXcopy, GXor, GXandInverted, GXxor};
    for (const Shape& shape : shapes)
        for (int alu : alus) {
            SCOPED_TRACE(std::string(shape.name) + " alu " + std::to_string(alu));
            // GXor is paired with tiles and GXandInverted with stipples, so the rule is tried with
            // patterned fills as well as solid ones.
            const int fill = alu == GXor ? FillTiled : (alu == GXandInverted ? FillStippled : FillSolid);
            Case c{"", &shape, alu, fill, false, false, 0xff};
            // The first pass, with the rule off, gives the pixels and the number of fills to
            // compare with. The switch is global, and each round turns it back on before going on.
            miCoverRuleInForce = false;
            const uint64_t every = Draw(c);
            int allCalls = 0;
            (void)FillsAfterCover(shape, alu, &allCalls);
            miCoverRuleInForce = true;
            EXPECT_EQ(Draw(c), every) << "the rule changed a pixel";
            // Drawing twice with GXxor undoes the first drawing, so its pieces cannot be skipped.
            // Only the pixel comparison above applies to it.
            if (alu == GXxor) continue;
            int calls = 0;
            const int after = FillsAfterCover(shape, alu, &calls);
            // Pushed through a bitmap, a run's pieces may together cover
            // the clip before one of them does.
            if (shape.request != Request::PolyArc || alu == GXcopy) {
                EXPECT_EQ(after, 0);
            }
            // Shows that the rule really took effect: fewer fills than with every piece drawn.
            EXPECT_LT(calls, allCalls);
        }
}

// Spans hold a clip only when each of its rows has one span from its
// band's first column to its last.
TEST(MiClipCover, SpansCoverOnlyEveryRowOfTheRegion) {
    // Rows 5 and 6 hold two boxes, so one span must run from 10 to 40 across the gap between them.
    // Row 9 needs only 12 to 18, and rows 7 and 8 need nothing.
    RegionHolder region = MakeRegion({Box(10, 5, 20, 7), Box(30, 5, 40, 7), Box(12, 9, 18, 10)});
    struct Row {
        short x, y;
        int width;
    };
    struct Example {
        const char* name;
        std::vector<Row> spans;
        bool covers;
    };
    // The short row ends at 10 + 29 = 39, one before the band's end at 40. Two spans that meet at
    // column 20 fill their row, yet still fail, because one span has to do it alone. Spans must
    // also come in row order.
    const Example examples[] = {
        {"every row", {{10, 5, 30}, {9, 6, 31}, {12, 9, 6}}, true},
        {"the gap between bands needs nothing", {{0, 5, 40}, {0, 6, 40}, {0, 8, 1}, {0, 9, 40}}, true},
        {"a row short by a pixel", {{10, 5, 30}, {10, 6, 29}, {12, 9, 6}}, false},
        {"a row missing", {{10, 5, 30}, {12, 9, 6}, {12, 9, 6}}, false},
        {"two spans for one row", {{10, 5, 30}, {10, 6, 10}, {20, 6, 20}, {12, 9, 6}}, false},
        {"rows out of order", {{9, 6, 31}, {10, 5, 30}, {12, 9, 6}}, false},
    };
    for (const Example& e : examples) {
        SCOPED_TRACE(e.name);
        std::vector<PointRecord> points;
        std::vector<int> widths;
        for (const Row& r : e.spans) {
            points.push_back({r.x, r.y});
            widths.push_back(r.width);
        }
        EXPECT_EQ(miSpansCoverRegion(region.get(), 0, 0, static_cast<int>(points.size()), points.data(), widths.data()),
                  e.covers);
    }
    // In drawable coordinates: the region moved back by the offset.
    const PointRecord moved[] = {{0, 0}, {0, 1}, {2, 4}};
    // With the offset (10, 5) added, the first two spans run from 10 to 40 in rows 5 and 6, and
    // the third from 12 to 18 in row 9, which is just what the region needs.
    const int movedWidths[] = {30, 30, 6};
    EXPECT_TRUE(miSpansCoverRegion(region.get(), 10, 5, 3, moved, movedWidths));
}

#endif

}  // namespace
