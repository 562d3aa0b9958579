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

class MfbGlyphCursors : public CursorFontFixture {
protected:
    void PrepareScreen(ScreenPtr s) override {
        s->RealizeCursor = AcceptRealize;
        s->UnrealizeCursor = AcceptRealize;
    }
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
