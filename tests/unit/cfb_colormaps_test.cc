// Colour rounding by visual class, the cells of static colormaps, the
// visuals built from the pixmap formats, and direct-colour expansion.
#include <gtest/gtest.h>

#include "screen_fixture.h"

#include <vector>

#include "cfb/colormaps.h"
#include "colormap_records.h"
#include "operating_system.h"

namespace {

// Checks the eight-bit colour code against expected values worked out by hand. The visuals that
// MakeVisual returns feed the rounding test directly, and BareMap wraps them in cell arrays for
// the tests that fill a colormap or expand direct colours. The visual-list test uses neither: it
// starts a server generation, has the lists built twice and frees them after each call. The tests
// share no fixture object, but the visual lists pass through the global pending list cfbVisuals.
VisualRecord MakeVisual(int visualClass) {
    VisualRecord v{};
    v.visualClass = static_cast<short>(visualClass);
    v.bitsPerRGBValue = 8;
    v.planeCount = 8;
    const bool decomposed = visualClass == StaticColor || visualClass == TrueColor || visualClass == DirectColor;
    // TrueColor and DirectColor index each channel on its own, so 8 entries cover the widest field
    // (3 bits). StaticColor has masks too, but is looked up by whole pixel and needs 256.
    v.colormapEntries = (visualClass == TrueColor || visualClass == DirectColor) ? 8 : 256;
    if (decomposed) {
        // Three bits of red, three of green, two of blue: pixel 0x3D is red 5, green 7, blue 0.
        v.redMask = 0x07;
        v.greenMask = 0x38;
        v.blueMask = 0xC0;
        v.offsetRed = 0;
        v.offsetGreen = 3;
        v.offsetBlue = 6;
    }
    return v;
}

TEST(CfbResolveColor, RoundsByClass) {
    struct Case {
        const char* name;
        int visualClass;
        unsigned short in[3];
        unsigned short out[3];
    };
    // For the 3-bit case, 0x8000 keeps its top bits as 4; 4/7 of 65535 is 0x9248, and repeating
    // its high byte gives 0x9292. Two-bit blue turns 0x4000 into 1 of 3, which is 0x5555. Pure red
    // as gray is 76 of 255 in all three channels.
    const Case cases[] = {
        {"pseudo repeats the high byte", PseudoColor, {0x1234, 0xFFFF, 0x00FF}, {0x1212, 0xFFFF, 0}},
        {"direct like pseudo", DirectColor, {0x1234, 0xABCD, 0x8000}, {0x1212, 0xABAB, 0x8080}},
        {"gray of pure red", GrayScale, {65535, 0, 0}, {76 * 257, 76 * 257, 76 * 257}},
        {"static gray of pure red", StaticGray, {65535, 0, 0}, {76 * 257, 76 * 257, 76 * 257}},
        {"static gray of white", StaticGray, {65535, 65535, 65535}, {65535, 65535, 65535}},
        {"true red has 3 bits", TrueColor, {0x8000, 0, 0xFFFF}, {0x9292, 0, 0xFFFF}},
        {"static colour like true", StaticColor, {0x8000, 0xFFFF, 0x4000}, {0x9292, 0xFFFF, 0x5555}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VisualRecord v = MakeVisual(c.visualClass);
        // The call rounds in place, so it gets copies and the table stays constant.
        unsigned short r = c.in[0], g = c.in[1], b = c.in[2];
        cfbResolveColor(&r, &g, &b, &v);
        EXPECT_EQ(r, c.out[0]);
        EXPECT_EQ(g, c.out[1]);
        EXPECT_EQ(b, c.out[2]);
    }
}

// A bare colormap of the visual's cells, three arrays for every class.
struct BareMap {
    // The map points into this object's own visual and vectors, so it is usable only while the
    // object lives and stays where it is. Copying the visual lets callers pass a temporary.
    explicit BareMap(const VisualRecord& v) : visual(v), red(256), green(256), blue(256) {
        map.visual = &visual;
        map.visualClass = visual.visualClass;
        map.redCells = red.data();
        map.greenCells = green.data();
        map.blueCells = blue.data();
    }
    VisualRecord visual;
    std::vector<ColormapCell> red, green, blue;
    ColormapRecord map{};
};

TEST(CfbInitializeColormap, FillsStaticCells) {
    struct Case {
        const char* name;
        int visualClass;
        int cell;
        CARD16 red, green, blue;  // of the red array (one-array classes)
    };
    const Case cases[] = {
        {"static colour black", StaticColor, 0, 0, 0, 0},
        {"static colour pure red", StaticColor, 7, 0xFFFF, 0, 0},
        {"static colour white", StaticColor, 255, 0xFFFF, 0xFFFF, 0xFFFF},
        {"static colour green 1", StaticColor, 8, 0, 0x2424, 0},
        {"static gray middle", StaticGray, 128, 0x8080, 0x8080, 0x8080},
        {"static gray white", StaticGray, 255, 0xFFFF, 0xFFFF, 0xFFFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BareMap m(MakeVisual(c.visualClass));
        EXPECT_TRUE(cfbInitializeColormap(&m.map));
        // A one-array class keeps all three channels of a pixel in its red cell, so green and blue
        // are read from there as well.
        EXPECT_EQ(m.red[c.cell].color.local.red, c.red);
        EXPECT_EQ(m.red[c.cell].color.local.green, c.green);
        EXPECT_EQ(m.red[c.cell].color.local.blue, c.blue);
    }

    BareMap trueColor(MakeVisual(TrueColor));
    cfbInitializeColormap(&trueColor.map);
    // TrueColor spreads its ramps over three arrays, each indexed by the channel's own value:
    // green 1 of 7 is 0x2492, rounded to 0x2424.
    EXPECT_EQ(trueColor.red[4].color.local.red, 0x9292);
    EXPECT_EQ(trueColor.red[7].color.local.red, 0xFFFF);
    EXPECT_EQ(trueColor.green[1].color.local.green, 0x2424);
    EXPECT_EQ(trueColor.blue[3].color.local.blue, 0xFFFF);
    EXPECT_EQ(trueColor.blue[1].color.local.blue, 0x5555);

    // Dynamic classes are left as made.
    BareMap pseudo(MakeVisual(PseudoColor));
    // 0x1234 does not have equal bytes, so no rounded ramp value could pass for it.
    pseudo.red[3].color.local.red = 0x1234;
    cfbInitializeColormap(&pseudo.map);
    EXPECT_EQ(pseudo.red[3].color.local.red, 0x1234);
}

TEST(CfbInitVisuals, EightBitFormatsGetAllSixClasses) {
    screen_test::BeginGeneration();
    VisualPtr visuals = nullptr;
    DepthPtr depths = nullptr;
    int nvisuals = 0, ndepths = 0, rootDepth = 0;
    VisualID defaultVisual = 0;
    // Bit 7 of the sizes mask stands for depth 8, and a root depth of 0 leaves the choice to the
    // call.
    ASSERT_TRUE(cfbInitVisuals(&visuals, &depths, &nvisuals, &ndepths, &rootDepth, &defaultVisual, 1ul << 7, 8));
    ASSERT_EQ(ndepths, 2);
    ASSERT_EQ(nvisuals, 6);
    EXPECT_EQ(depths[0].depth, 1);
    EXPECT_EQ(depths[0].numVisuals, 0);
    EXPECT_EQ(depths[1].depth, 8);
    EXPECT_EQ(rootDepth, 8);
    EXPECT_EQ(defaultVisual, visuals[0].vid);
    EXPECT_EQ(visuals[0].visualClass, PseudoColor);
    EXPECT_EQ(visuals[0].vid, 0x20u) << "the generation's first server id";
    for (int i = 0; i < 6; i++) EXPECT_EQ(depths[1].visualIds[i], visuals[i].vid);
    EXPECT_EQ(cfbVisuals, nullptr) << "the pending list is consumed";
    // The caller owns these lists. Each depth's id array must go before the depths array that
    // points to it, and all of them before the second call overwrites the pointers.
    for (int i = 0; i < ndepths; i++) Xfree(depths[i].visualIds);
    Xfree(depths);
    Xfree(visuals);

    // A depth named by the caller, and a pending list given beforehand.
    ASSERT_TRUE(cfbSetVisualTypes(8, (1 << TrueColor) | (1 << StaticGray), 8));
    rootDepth = 8;
    ASSERT_TRUE(cfbInitVisuals(&visuals, &depths, &nvisuals, &ndepths, &rootDepth, &defaultVisual, 0, 8));
    ASSERT_EQ(nvisuals, 2);
    EXPECT_EQ(visuals[0].visualClass, TrueColor);
    EXPECT_EQ(visuals[1].visualClass, StaticGray);
    EXPECT_EQ(defaultVisual, visuals[0].vid);
    for (int i = 0; i < ndepths; i++) Xfree(depths[i].visualIds);
    Xfree(depths);
    Xfree(visuals);
}

TEST(CfbExpandDirectColors, ExpandsAChannelIntoEveryPixelHoldingIt) {
    BareMap m(MakeVisual(DirectColor));
    for (int i = 0; i < 8; i++) {
        // Each channel steps by a different power of 16, so a value taken from the wrong array or
        // index shows up in the checks below.
        m.red[i].color.local.red = static_cast<CARD16>(0x1000 * i);
        m.green[i].color.local.green = static_cast<CARD16>(0x100 * i);
        m.blue[i].color.local.blue = static_cast<CARD16>(0x10 * i);
    }
    xColorItem input{};
    input.pixel = 5;  // red index 5
    input.flags = DoRed;
    // An eight-bit pixel has 256 values and each is listed at most once, so this holds any result.
    std::vector<xColorItem> out(256);
    const int n = cfbExpandDirectColors(&m.map, 1, &input, out.data());
    ASSERT_EQ(n, 32) << "every green (8) and blue (4) value with red 5";
    for (int i = 0; i < n; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(out[i].pixel & 0x07u, 5u);
        EXPECT_EQ(out[i].flags, DoRed);
        // The input's own colour is zero; 0x5000 can only come from red cell 5. Green and blue are
        // filled from their cells too, though only DoRed is flagged.
        EXPECT_EQ(out[i].red, 0x5000);
        EXPECT_EQ(out[i].green, 0x100 * ((out[i].pixel >> 3) & 7));
        EXPECT_EQ(out[i].blue, 0x10 * (out[i].pixel >> 6));
    }
    // A second channel on a pixel already listed adds its flag there.
    xColorItem both[2] = {input, input};
    both[1].pixel = 0x3D;  // red 5, green 7, blue 0
    both[1].flags = DoGreen;
    const int m2 = cfbExpandDirectColors(&m.map, 2, both, out.data());
    // Green 7 covers 8 reds by 4 blues, 32 pixels; those with red 5, one for each blue, are
    // already there, leaving 60.
    EXPECT_EQ(m2, 32 + 32 - 4) << "green 7 meets red 5 in four pixels already listed";
}

}  // namespace
