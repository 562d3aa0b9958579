// Glyph cursors drawn by the depth-1 GCs themselves: the cursor font's
// glyphs rendered into the cursor's source and mask bitmaps through the
// real one-bit operation tables (no stand-in table), compared with the
// test's own reading of the font's BDF file, for every shape of the font.
#include <gtest/gtest.h>

#include "dix/cursors.h"

#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "bdf_glyphs.h"
#include "cfb_fixture.h"
#include "cursor_model.h"
#include "os_test_conn.h"
#include "request_driver.h"

#include "dix/atoms.h"
#include "dix/fonts.h"
#include "dix/resources.h"
#include "dix/glyph_cursors.h"

namespace {

// ---- Fixture ----------------------------------------------------------------------------

Bool AcceptRealize(ScreenPtr, CursorPtr) {
    return TRUE;
}

class MfbGlyphCursors : public testing::Test {
protected:
    void SetUp() override {
        ostest::ResetOsState();
        screen = std::make_unique<cfbtest::EightBitScreen>(1280, 1024);
        ASSERT_NE(screen->screen, nullptr);
        screen->screen->RealizeCursor = AcceptRealize;
        screen->screen->UnrealizeCursor = AcceptRealize;
        DeleteFuncs[ResourceTypeFont & TypeMask] = CloseFont;
        DeleteFuncs[ResourceTypeCursor & TypeMask] = FreeCursor;
        InitAtoms();
        InitFonts();
        std::snprintf(defaultFontPath, sizeof defaultFontPath, "%s", FontDir().c_str());
        ASSERT_EQ(SetDefaultFontPath(defaultFontPath), Success);

        conn = std::make_unique<ostest::TestClient>(1);
        ASSERT_TRUE(conn->ok());
        client()->clientAsMask = CLIENT_BITS(1);
        ASSERT_TRUE(InitClientResources(client()));
        ASSERT_EQ(Run(ProcOpenFont, OpenFontRequest(Id(1), "cursor")), Success);
        bdf = bdffile::ReadGlyphs(FontDir() / "qzzpd15.bdf");
        ASSERT_FALSE(bdf.empty());
    }
    void TearDown() override {
        if (conn) FreeClientResources(client());
        conn.reset();
        screen.reset();
        FreeFonts();
        ostest::ResetOsState();
    }

    ClientPtr client() { return conn->client(); }
    static XID Id(XID n) { return CLIENT_BITS(1) | n; }
    int Run(int (*handler)(ClientPtr), Request request) {
        client()->sequence++;
        return requestdriver::RunRequest(client(), handler, request.words);
    }
    CursorPtr Cursor(XID id) { return static_cast<CursorPtr>(LookupIDByType(id, ResourceTypeCursor)); }
    void ExpectBits(const CursorImage* image, const CursorModel& m) {
        ASSERT_EQ(image->width, m.width);
        ASSERT_EQ(image->height, m.height);
        EXPECT_EQ(image->xHot, m.xHot);
        EXPECT_EQ(image->yHot, m.yHot);
        const size_t bytes = m.source.size();
        EXPECT_EQ(std::vector<unsigned char>(image->source, image->source + bytes), m.source);
        EXPECT_EQ(std::vector<unsigned char>(image->mask, image->mask + bytes), m.mask);
    }

    std::unique_ptr<cfbtest::EightBitScreen> screen;
    std::unique_ptr<ostest::TestClient> conn;
    std::map<int, bdffile::Glyph> bdf;
};

TEST_F(MfbGlyphCursors, EveryShapeHoldsExactlyItsGlyphBits) {
    XID next = 10;
    int checked = 0;
    for (unsigned shape = 0; shape <= 152; shape += 2) {
        SCOPED_TRACE(shape);
        if (!bdf.count(static_cast<int>(shape)) || !bdf.count(static_cast<int>(shape + 1))) continue;
        const XID cid = Id(next++);
        ASSERT_EQ(Run(ProcCreateGlyphCursor, GlyphCursorRequest(cid, Id(1), Id(1), shape, shape + 1)), Success);
        CursorPtr cursor = Cursor(cid);
        ASSERT_NE(cursor, nullptr);
        ExpectBits(cursor->image, ModelCursor(bdf.at(static_cast<int>(shape)), bdf.at(static_cast<int>(shape + 1))));
        ++checked;
    }
    EXPECT_EQ(checked, 77) << "the 77 standard shapes";
}

TEST_F(MfbGlyphCursors, RootCursorIsGlyph42OverItsMask) {
    CursorPtr root = CreateRootCursor(kCursorFont, 42);
    ASSERT_NE(root, nullptr);
    ExpectBits(root->image, ModelCursor(bdf.at(42), bdf.at(43)));
}

}  // namespace
