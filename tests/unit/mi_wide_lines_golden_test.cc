// Golden pixels of ordinary wide and dashed lines: every combination of
// line style, cap and join over a few widths and shapes, drawn through
// miWideLine and miWideDash into the recording grid. Each case keeps a
// hash of its lit pixels (position, touch count and pixel value); two
// cases keep their whole image. The goldens were taken from the drawing
// code before it learnt to skip work outside the clip, so any change of a
// visible pixel shows here.
//
// QZ_PRINT_GOLDENS=1 prints the current hashes in the table's layout.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "mi/wide_lines.h"
#include "recording_drawable.h"

namespace {

struct Shape {
    const char* name;
    int mode;
    std::vector<PointRecord> points;
};

// Shapes inside a 120 x 100 drawable, far enough from its edges for the
// widest line of the table.
const std::vector<Shape>& Shapes() {
    static const std::vector<Shape> shapes = {
        {"zigzag", CoordModeOrigin, {{20, 20}, {70, 35}, {30, 60}, {95, 80}}},
        {"closed triangle", CoordModeOrigin, {{30, 25}, {90, 40}, {45, 75}, {30, 25}}},
        {"steep and short", CoordModePrevious, {{60, 15}, {3, 40}, {2, 1}, {-30, 5}, {0, 0}, {25, 18}}},
        {"axis-aligned box", CoordModeOrigin, {{25, 25}, {85, 25}, {85, 70}, {25, 70}, {25, 40}}},
        {"single point", CoordModeOrigin, {{60, 50}}},
    };
    return shapes;
}

constexpr int kWidths[] = {2, 3, 6, 11};
constexpr int kLineStyles[] = {LineSolid, LineOnOffDash, LineDoubleDash};
constexpr int kCaps[] = {CapButt, CapRound, CapProjecting};
constexpr int kJoins[] = {JoinMiter, JoinRound, JoinBevel};

struct Case {
    std::string name;
    int lineWidth, lineStyle, capStyle, joinStyle, alu;
    const Shape* shape;
};

std::vector<Case> Cases() {
    std::vector<Case> cases;
    for (const Shape& shape : Shapes())
        for (int width : kWidths)
            for (int style : kLineStyles)
                for (int cap : kCaps)
                    for (int join : kJoins) {
                        // Careful raster functions gather the pieces in span
                        // groups: one in four cases uses GXxor.
                        int alu = (cases.size() % 4 == 3) ? GXxor : GXcopy;
                        std::string name = std::string(shape.name) + " w" + std::to_string(width) + " style" +
                                           std::to_string(style) + " cap" + std::to_string(cap) + " join" +
                                           std::to_string(join) + (alu == GXxor ? " xor" : "");
                        cases.push_back(Case{name, width, style, cap, join, alu, &shape});
                    }
    return cases;
}

void Draw(rec::Recorder& r, const Case& c) {
    GCPtr gc = r.gc();
    gc->lineWidth = static_cast<CARD16>(c.lineWidth);
    gc->lineStyle = c.lineStyle;
    gc->capStyle = c.capStyle;
    gc->joinStyle = c.joinStyle;
    gc->alu = static_cast<CARD8>(c.alu);
    r.SetDashes({5, 3, 2, 3}, 2);
    std::vector<PointRecord> points = c.shape->points;
    if (c.lineStyle == LineSolid)
        miWideLine(r.drawable(), gc, c.shape->mode, static_cast<int>(points.size()), points.data());
    else
        miWideDash(r.drawable(), gc, c.shape->mode, static_cast<int>(points.size()), points.data());
}

// FNV-1a over every touched grid pixel: position, touches, value.
uint64_t Hash(const rec::Recorder& r) {
    uint64_t h = 1469598103934665603ull;
    auto mix = [&h](uint64_t v) {
        for (int i = 0; i < 8; ++i) {
            h ^= (v >> (8 * i)) & 0xff;
            h *= 1099511628211ull;
        }
    };
    for (int y = r.gridY(); y < r.gridY() + r.gridHeight(); ++y)
        for (int x = r.gridX(); x < r.gridX() + r.gridWidth(); ++x)
            if (int t = r.Touches(x, y)) {
                mix(static_cast<uint64_t>(static_cast<uint32_t>(x)) | (uint64_t{static_cast<uint32_t>(y)} << 32));
                mix(static_cast<uint64_t>(t) | (uint64_t{r.Value(x, y)} << 32));
            }
    return h;
}

// One character per grid pixel of rows y0 .. y1: '.' unlit, else the
// pixel value's digit; touched twice or more shows as '#'.
std::string Picture(const rec::Recorder& r, int x0, int x1, int y0, int y1) {
    std::string out;
    for (int y = y0; y <= y1; ++y) {
        for (int x = x0; x <= x1; ++x) {
            int t = r.Touches(x, y);
            out += t == 0 ? '.' : (t > 1 ? '#' : static_cast<char>('0' + r.Value(x, y)));
        }
        out += '\n';
    }
    return out;
}

constexpr int kDrawableWidth = 120, kDrawableHeight = 100;

const uint64_t kGoldens[] = {
#include "mi_wide_lines_goldens.inc"
};

TEST(MiWideLineGolden, EveryStyleCapAndJoinKeepsItsPixels) {
    const std::vector<Case> cases = Cases();
    const bool print = std::getenv("QZ_PRINT_GOLDENS") != nullptr;
    ASSERT_TRUE(print || std::size(kGoldens) == cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        rec::Recorder r(kDrawableWidth, kDrawableHeight, 7, 5);
        Draw(r, c);
        EXPECT_EQ(r.outside, 0);
        EXPECT_EQ(r.staleDraws, 0);
        uint64_t h = Hash(r);
        if (print) {
            std::printf("    0x%016llxull,%s", static_cast<unsigned long long>(h), i % 4 == 3 ? "\n" : "");
            continue;
        }
        EXPECT_EQ(h, kGoldens[i]) << "case " << i;
    }
    if (print) std::printf("\n");
}

// Two whole images, so a changed hash can be told apart from a changed
// picture: a double-dashed zigzag with round caps and miter joins, and an
// on-off dashed box with projecting caps and bevel joins.
TEST(MiWideLineGolden, TwoWholePictures) {
    struct Picture_ {
        const char* name;
        Case c;
        const char* expected;
    };
    static const Shape zigzag = {"zigzag", CoordModeOrigin, {{4, 4}, {24, 10}, {8, 18}}};
    static const Shape box = {"box", CoordModeOrigin, {{4, 4}, {22, 4}, {22, 16}, {4, 16}, {4, 8}}};
    const Picture_ pictures[] = {
        {
            "double-dash zigzag",
            {"", 3, LineDoubleDash, CapRound, JoinMiter, GXcopy, &zigzag},
#include "mi_wide_lines_picture1.inc"
        },
        {
            "on-off box",
            {"", 4, LineOnOffDash, CapProjecting, JoinBevel, GXcopy, &box},
#include "mi_wide_lines_picture2.inc"
        },
    };
    for (const Picture_& p : pictures) {
        SCOPED_TRACE(p.name);
        rec::Recorder r(28, 22, 3, 2, 2);
        Draw(r, p.c);
        std::string got = Picture(r, -2, 29, -2, 23);
        if (std::getenv("QZ_PRINT_GOLDENS")) {
            std::printf("%s:\n", p.name);
            size_t start = 0;
            while (start < got.size()) {
                size_t end = got.find('\n', start);
                std::printf("\"%s\\n\"\n", got.substr(start, end - start).c_str());
                start = end + 1;
            }
            continue;
        }
        EXPECT_EQ(got, p.expected);
    }
}

}  // namespace
