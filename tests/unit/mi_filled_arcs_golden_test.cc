// Filled arcs against a recorded pixel table: whole ellipses, pie slices
// and chords on the integer and the double path, through the generic code
// and through the eight-bit framebuffer's own filler, on a pixmap and on a
// window away from the screen's origin, behind clips of one and of several
// boxes, copied and xored over a patterned background (xor shows a pixel
// drawn twice). Many arcs reach far past the drawable on purpose, so that
// bounding the work to the visible rows is checked to move nothing that
// can be seen. QZ_FILLARC_GOLDEN_PRINT=1 prints the table anew.
#include <gtest/gtest.h>

#include "cfb_fixture.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "cfb/filled_arcs.h"
#include "mi/filled_arcs.h"

namespace {

using namespace cfbtest;

xArc Arc(int x, int y, int w, int h, int a1, int a2) {
    return xArc{static_cast<INT16>(x),  static_cast<INT16>(y),  static_cast<CARD16>(w),
                static_cast<CARD16>(h), static_cast<INT16>(a1), static_cast<INT16>(a2)};
}

// The filler a case draws with: the GC's own PolyFillArc (the framebuffer's
// fast path, which hands the arcs it cannot draw to the generic code), or
// the generic code with its own choice of arithmetic or a forced one.
enum class Path { kFramebuffer, kGeneric, kInteger, kDouble };

constexpr int kWidth = 160, kHeight = 120;
// Where the window lies on the screen.
constexpr int kWindowX = 37, kWindowY = 21;

struct Case {
    std::string name;
    std::vector<xArc> arcs;
    int mode = ArcPieSlice;
    Path path = Path::kFramebuffer;
    int alu = GXcopy;
    bool window = false;
    // A client clip (drawable coordinates); empty: none.
    std::vector<xRectangle> clip = {};
};

uint64_t Draw(EightBitScreen& s, const Case& c) {
    TestPixmap pixmap(s.screen, kWidth, kHeight);
    TestWindow window(s.screen, kWindowX, kWindowY, kWidth, kHeight);
    DrawablePtr drawable = c.window ? window.drawable() : pixmap.drawable();
    // A fixed background, the same for every case.
    PixelModel background(kWidth, kHeight, 0);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) background.Set(x, y, static_cast<uint8_t>((x * 7 + y * 13) & 0xff));
    auto load = [&] {
        if (!c.window) {
            pixmap.Load(background);
            return;
        }
        PixelModel screen = s.Model();
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) screen.Set(kWindowX + x, kWindowY + y, background.Get(x, y));
        s.Load(screen);
    };
    load();
    Gc g(s.screen);
    g.Change(GCFunction | GCForeground | GCArcMode,
             {static_cast<XID>(c.alu), static_cast<XID>(0xA5), static_cast<XID>(c.mode)});
    if (!c.clip.empty()) g.SetClipRects(c.clip);
    g.Validate(drawable);
    std::vector<xArc> arcs = c.arcs;
    switch (c.path) {
    case Path::kFramebuffer: g.gc->ops->PolyFillArc(drawable, g.gc, static_cast<int>(arcs.size()), arcs.data()); break;
    case Path::kGeneric: miPolyFillArc(drawable, g.gc, static_cast<int>(arcs.size()), arcs.data()); break;
    case Path::kInteger:
        miPolyFillArcWith(drawable, g.gc, static_cast<int>(arcs.size()), arcs.data(), MiFillArcPrecision::kInteger);
        break;
    case Path::kDouble:
        miPolyFillArcWith(drawable, g.gc, static_cast<int>(arcs.size()), arcs.data(), MiFillArcPrecision::kDouble);
        break;
    }
    // The whole screen or pixmap is hashed: nothing may land outside the
    // drawable either.
    const PixelModel got = c.window ? s.Model() : pixmap.Model();
    uint64_t hash = 1469598103934665603ull;
    for (int y = 0; y < got.height; ++y)
        for (int x = 0; x < got.width; ++x) {
            hash ^= got.Get(x, y);
            hash *= 1099511628211ull;
        }
    s.Load(PixelModel(s.width, s.height, 0));
    return hash;
}

const std::vector<Case>& Cases() {
    static const std::vector<Case> cases = [] {
        // Slices in every half and across both axes, wrapping, backwards,
        // thin, and whole turns given as slices.
        const std::vector<std::pair<int, int>> angles = {
            {0, 23040},    {0, 5760},      {1000, 9000}, {17000, 11000}, {5000, -12000},  {20000, 10000},
            {3000, 20000}, {11520, 11520}, {0, 11520},   {-3000, 200},   {14000, -20000}, {100, 23039},
        };
        // Sizes: integer circles and small ellipses, double ellipses,
        // arcs past the edges and arcs covering the whole coordinate range.
        const std::vector<xArc> boxes = {
            Arc(10, 10, 80, 80, 0, 0),
            Arc(15, 30, 101, 60, 0, 0),
            Arc(20, 5, 7, 100, 0, 0),
            Arc(-40, -50, 230, 170, 0, 0),
            Arc(-500, 30, 1100, 60, 0, 0),
            Arc(60, -3000, 41, 6200, 0, 0),
            Arc(-32768, -32768, 65535, 65535, 0, 0),
            Arc(-30000, -200, 65535, 401, 0, 0),
            Arc(-300, -32000, 760, 65000, 0, 0),
            Arc(70, 50, 1, 2, 0, 0),
            Arc(70, 50, 2, 1, 0, 0),
            Arc(0, 0, 801, 800, 0, 0),
            Arc(-400, -400, 801, 801, 0, 0),
        };
        std::vector<Case> out;
        const char* const paths[] = {"fb", "mi", "int", "dbl"};
        for (size_t b = 0; b < boxes.size(); ++b)
            for (size_t a = 0; a < angles.size(); ++a) {
                xArc arc = boxes[b];
                arc.angle1 = static_cast<INT16>(angles[a].first);
                arc.angle2 = static_cast<INT16>(angles[a].second);
                // Spread modes, paths, functions, targets and clips over the
                // grid so that each meets every kind of arc.
                const size_t k = b * angles.size() + a;
                Case c;
                c.arcs = {arc};
                c.mode = k % 2 ? ArcChord : ArcPieSlice;
                const bool integerSafe = arc.width == arc.height || (arc.width <= 800 && arc.height <= 800);
                c.path = static_cast<Path>((k / 2) % 4);
                if (c.path == Path::kInteger && !integerSafe) c.path = Path::kGeneric;
                c.alu = (k / 3) % 3 == 2 ? GXxor : GXcopy;
                c.window = (k / 5) % 2 == 1;
                switch ((k / 7) % 3) {
                case 1: c.clip = {{12, 9, 120, 95}}; break;
                case 2: c.clip = {{0, 0, 50, 40}, {70, 10, 60, 30}, {20, 60, 130, 50}}; break;
                default: break;
                }
                c.name = "box " + std::to_string(b) + " angles " + std::to_string(angles[a].first) + "+" +
                         std::to_string(angles[a].second) + (c.mode == ArcChord ? " chord " : " pie ") +
                         paths[static_cast<int>(c.path)] + (c.alu == GXxor ? " xor" : " copy") +
                         (c.window ? " window" : " pixmap") + " clip " + std::to_string((k / 7) % 3);
                out.push_back(c);
            }
        // Several arcs in one request, seeded, over the edges.
        std::mt19937 rng(4301);
        for (int group = 0; group < 8; ++group) {
            Case c;
            for (int i = 0; i < 12; ++i) {
                const int w = static_cast<int>(rng() % 400), h = rng() % 3 ? static_cast<int>(rng() % 400) : w;
                c.arcs.push_back(Arc(static_cast<int>(rng() % 300) - 150, static_cast<int>(rng() % 240) - 120, w, h,
                                     static_cast<int>(rng() % 46080) - 23040, static_cast<int>(rng() % 50000) - 25000));
            }
            c.mode = group % 2 ? ArcChord : ArcPieSlice;
            c.path = group % 4 < 2 ? Path::kFramebuffer : Path::kGeneric;
            c.alu = group % 3 == 0 ? GXxor : GXcopy;
            c.window = group % 4 == 3;
            if (group >= 4) c.clip = {{5, 5, 60, 100}, {90, 0, 70, 50}};
            c.name = "random group " + std::to_string(group);
            out.push_back(c);
        }
        return out;
    }();
    return cases;
}

struct Golden {
    const char* name;
    uint64_t hash;
};

// Recorded from the filling code before its work was bounded to the
// visible rows.
const Golden kGoldens[] = {
#include "mi_filled_arcs_golden_table.inc"
};

TEST(MiPolyFillArcGolden, PixelsMatchTheRecordedTable) {
    EightBitScreen s(256, 192);
    const auto& cases = Cases();
    if (std::getenv("QZ_FILLARC_GOLDEN_PRINT")) {
        FILE* table = std::fopen("mi_filled_arcs_golden_table.inc", "w");
        ASSERT_TRUE(table);
        for (const Case& c : cases)
            std::fprintf(table, "    {\"%s\", 0x%016llxull},\n", c.name.c_str(),
                         static_cast<unsigned long long>(Draw(s, c)));
        std::fclose(table);
        GTEST_SKIP() << "table written to the working directory";
    }
    ASSERT_EQ(std::size(kGoldens), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        ASSERT_EQ(kGoldens[i].name, cases[i].name);
        EXPECT_EQ(Draw(s, cases[i]), kGoldens[i].hash);
    }
}

}  // namespace
