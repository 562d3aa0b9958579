// Clip lists of shaped windows against a recorded table: windows on the
// virtual screen shaped by checkerboards, rings and random boxes (bounding
// and clip shapes, parts of them outside the window), overlapping one
// another, moved across each other and past the screen's edges, restacked,
// unmapped and mapped again. After each step every window's clip list,
// border clip, inside and border regions and visibility are hashed.
// QZ_SHAPED_CLIP_GOLDEN_PRINT=1 prints the table anew.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "core_services.h"
#include "dix/window_configuration.h"
#include "dix/windows.h"
#include "golden_hash.h"
#include "region/regions.h"
#include "screen_records.h"
#include "screen_fixture.h"
#include "window_records.h"

namespace {

// Adds a region's boxes to the hash, their count first.
void AddRegion(GoldenHash& h, const RegionRecord& r) {
    // The leading count separates one region from the next. Without it, a box moving from the end
    // of one list to the start of the following one would leave the hash as it was.
    const long n = RegionNumRects(const_cast<RegionPtr>(&r));
    h.Word(static_cast<uint64_t>(n));
    const BoxRecord* boxes = RegionRects(const_cast<RegionPtr>(&r));
    // Each box becomes one 64-bit word with x1 in the top 16 bits and y2 in the lowest. The cast
    // to uint16_t comes first so that a negative edge cannot sign-extend over its neighbours: -3
    // contributes 0xFFFD and nothing more.
    for (long i = 0; i < n; ++i)
        h.Word((static_cast<uint64_t>(static_cast<uint16_t>(boxes[i].x1)) << 48) |
               (static_cast<uint64_t>(static_cast<uint16_t>(boxes[i].y1)) << 32) |
               (static_cast<uint64_t>(static_cast<uint16_t>(boxes[i].x2)) << 16) | static_cast<uint16_t>(boxes[i].y2));
}

// Cells touch only at their corners, so none can merge and the region stays as large as possible:
// side 126 with cell 3 gives 42 rows of 21 boxes, 882 in all. The caller owns the result.
RegionPtr Checkerboard(int x0, int y0, int side, int cell) {
    std::vector<xRectangle> rects;
    // Odd rows start one cell to the right. Cells are not cut at the far edge, so side should be a
    // multiple of cell, as it is in each call below.
    for (int y = 0; y < side; y += cell)
        for (int x = (y / cell) % 2 * cell; x < side; x += 2 * cell)
            rects.push_back(xRectangle{static_cast<INT16>(x0 + x), static_cast<INT16>(y0 + y),
                                       static_cast<CARD16>(cell), static_cast<CARD16>(cell)});
    return miRectsToRegion(static_cast<int>(rects.size()), rects.data(), CT_UNSORTED);
}

// Nested square frames 3 pixels thick with 3-pixel gaps, since the radius shrinks by 6. Radius 70
// gives 12 frames, the last of radius 4; radius 50 ends at radius 2, where the strips cover the
// whole 4 by 4 square.
RegionPtr Rings(int cx, int cy, int radius) {
    std::vector<xRectangle> rects;
    for (int r = radius; r > 0; r -= 6) {
        const int s = 2 * r;
        rects.push_back(xRectangle{static_cast<INT16>(cx - r), static_cast<INT16>(cy - r), static_cast<CARD16>(s), 3});
        rects.push_back(
            xRectangle{static_cast<INT16>(cx - r), static_cast<INT16>(cy + r - 3), static_cast<CARD16>(s), 3});
        rects.push_back(xRectangle{static_cast<INT16>(cx - r), static_cast<INT16>(cy - r), 3, static_cast<CARD16>(s)});
        rects.push_back(
            xRectangle{static_cast<INT16>(cx + r - 3), static_cast<INT16>(cy - r), 3, static_cast<CARD16>(s)});
    }
    // The strips of a frame overlap in its corners and arrive out of order, so the region code has
    // to sort and unite them.
    return miRectsToRegion(static_cast<int>(rects.size()), rects.data(), CT_UNSORTED);
}

// Corners fall in [lo, hi), but a box may reach up to 16 pixels past hi. With -20 and 80 the right
// edges go up to 79 + 17 = 96. hi must exceed lo, or the remainder would divide by zero.
RegionPtr RandomBoxes(std::mt19937& rng, int count, int lo, int hi) {
    std::vector<xRectangle> rects;
    const unsigned span = static_cast<unsigned>(hi - lo);
    // The hashes depend on these exact numbers. The raw mt19937 sequence is fixed by the standard,
    // which the library distributions are not, and the braces fix the order of the four draws.
    for (int i = 0; i < count; ++i)
        rects.push_back(xRectangle{static_cast<INT16>(lo + static_cast<int>(rng() % span)),
                                   static_cast<INT16>(lo + static_cast<int>(rng() % span)),
                                   static_cast<CARD16>(1 + rng() % 17), static_cast<CARD16>(1 + rng() % 13)});
    return miRectsToRegion(static_cast<int>(rects.size()), rects.data(), CT_UNSORTED);
}

class ShapedClipGolden : public screen_test::VfbRootTest {
protected:
    WindowPtr Make(WindowPtr parent, int x, int y, unsigned w, unsigned h, unsigned bw) {
        const XID id = client.clientAsMask | nextId++;
        int error = -1;
        CARD32 background = 0;
        WindowPtr window = CreateWindow(id, parent, x, y, w, h, bw, InputOutput, CWBackPixel, &background, 0, &client,
                                        CopyFromParent, &error);
        EXPECT_EQ(error, Success);
        if (!window) return nullptr;
        EXPECT_TRUE(AddResource(id, ResourceTypeWindow, window));
        windows.push_back(window);
        return window;
    }
    // Gives the window the region as its bounding or clip shape, as the
    // shape requests leave it, and lets the screen recompute the clips.
    void Shape(WindowPtr window, bool bounding, RegionPtr region) {
        // The optional record must exist before a reference into it is taken.
        ASSERT_TRUE(MakeWindowOptional(window));
        RegionPtr& slot = bounding ? window->optional->boundingShape : window->optional->clipShape;
        if (slot) miRegionDestroy(slot);
        // The window takes over the region, so callers must not free it. A null region removes the
        // shape.
        slot = region;
        screen->SetShape(window);
    }
    void Move(WindowPtr window, int x, int y) {
        // The values follow the order of the mask bits, x before y. A negative coordinate such as
        // -50 travels as its 32-bit pattern, 0xFFFFFFCE.
        std::vector<CARD32> values = {static_cast<CARD32>(x), static_cast<CARD32>(y)};
        EXPECT_EQ(ConfigureWindow(window, CWX | CWY, values.data(), &client), Success);
    }
    void Raise(WindowPtr window) {
        CARD32 mode = Above;
        EXPECT_EQ(ConfigureWindow(window, CWStackMode, &mode, &client), Success);
    }
    // Windows are hashed in creation order, not stacking order, so a restack shows only through
    // the regions and visibility it changes.
    uint64_t HashTree() {
        GoldenHash h;
        AddRegion(h, root->clipList);
        for (WindowPtr w : windows) {
            AddRegion(h, w->clipList);
            AddRegion(h, w->borderClip);
            AddRegion(h, w->insideRegion);
            AddRegion(h, w->borderRegion);
            h.Word(w->visibility);
            h.Word(w->viewable);
        }
        return h.value;
    }

    XID nextId = 1;
    std::vector<WindowPtr> windows;
};

struct Golden {
    const char* name;
    uint64_t hash;
};

const Golden kGoldens[] = {
#include "mi_shaped_clip_goldens.inc"
};

// Steps build on one another: each runs on the tree the last one left, and two of them draw from
// the same generator. Inserting or reordering a step therefore changes later hashes, and the first
// mismatch is the one to study.
TEST_F(ShapedClipGolden, ClipListsMatchTheRecordedTable) {
    std::mt19937 rng(41030);
    // The steps capture these by reference, so they see the windows the first step creates.
    WindowPtr a = nullptr, b = nullptr, c = nullptr, d = nullptr;
    struct Step {
        const char* name;
        std::function<void()> run;
    };
    const std::vector<Step> steps = {
        {"make and map",
         [&] {
             a = Make(root, 30, 40, 120, 100, 3);
             b = Make(root, 90, 70, 150, 90, 0);
             c = Make(a, 10, 10, 60, 50, 2);
             d = Make(root, 1200, 950, 200, 150, 5);
             for (WindowPtr w : {c, a, b, d}) EXPECT_EQ(MapWindow(w, &client), Success);
         }},
        {"checkerboard bounding on a", [&] { Shape(a, true, Checkerboard(-3, -3, 126, 3)); }},
        {"rings bounding on b", [&] { Shape(b, true, Rings(75, 45, 70)); }},
        {"random bounding on c past its edges", [&] { Shape(c, true, RandomBoxes(rng, 300, -20, 80)); }},
        {"checkerboard clip on d", [&] { Shape(d, false, Checkerboard(0, 0, 200, 1)); }},
        {"move a under b", [&] { Move(a, 100, 80); }},
        {"move a beside b", [&] { Move(a, 400, 80); }},
        {"move a partly off the screen", [&] { Move(a, -50, -60); }},
        {"move a back under b", [&] { Move(a, 120, 75); }},
        {"raise a over b", [&] { Raise(a); }},
        {"move b under a", [&] { Move(b, 110, 60); }},
        {"random bounding on a", [&] { Shape(a, true, RandomBoxes(rng, 500, -10, 130)); }},
        {"move d to the corner", [&] { Move(d, 1210, 960); }},
        {"move d onto a", [&] { Move(d, 100, 90); }},
        {"clip shape on a", [&] { Shape(a, false, Rings(60, 50, 50)); }},
        {"unmap b", [&] { EXPECT_EQ(UnmapWindow(b, FALSE), Success); }},
        {"move a", [&] { Move(a, 140, 95); }},
        {"map b", [&] { EXPECT_EQ(MapWindow(b, &client), Success); }},
        {"raise b", [&] { Raise(b); }},
        {"unshape a", [&] { Shape(a, true, nullptr); }},
        {"move c inside a", [&] { Move(c, 30, 25); }},
        {"fine checkerboard on b", [&] { Shape(b, true, Checkerboard(0, 0, 150, 1)); }},
        {"move b over everything", [&] { Move(b, 90, 80); }},
    };
    // Only the variable's presence counts, so even the value 0 turns printing on.
    const bool print = std::getenv("QZ_SHAPED_CLIP_GOLDEN_PRINT") != nullptr;
    // Equal sizes keep kGoldens[i] in range below. Printing skips the check, so the table can be
    // made anew after steps were added.
    if (!print) {
        ASSERT_EQ(steps.size(), std::size(kGoldens));
    }
    for (size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(steps[i].name);
        steps[i].run();
        // A failed ASSERT inside Shape leaves only Shape, so the loop has to stop here itself.
        ASSERT_FALSE(HasFatalFailure());
        const uint64_t hash = HashTree();
        if (print) {
            std::printf("    {\"%s\", 0x%016llxull},\n", steps[i].name, static_cast<unsigned long long>(hash));
            continue;
        }
        // Comparing names first tells a table out of step with the list from a real change in the
        // regions.
        EXPECT_STREQ(steps[i].name, kGoldens[i].name);
        EXPECT_EQ(hash, kGoldens[i].hash);
    }
}

}  // namespace
