// The cursor-font model, request builders and fixture of the cursor tests:
// the generated cursor font's name and folder, the cursor bitmaps the
// server must make from two glyphs, little-endian request encoders, and a
// client on the eight-bit test screen that has opened the cursor font.
#ifndef QZ_TESTS_UNIT_CURSOR_MODEL_H
#define QZ_TESTS_UNIT_CURSOR_MODEL_H

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bdf_glyphs.h"
#include "cfb_fixture.h"
#include "os_test_conn.h"
#include "request_driver.h"

#include "dix/atoms.h"
#include "dix/cursors.h"
#include "dix/fonts.h"
#include "dix/glyph_cursors.h"
#include "dix/resources.h"

namespace {

namespace fs = std::filesystem;
using ostest::Bytes;

constexpr char kCursorFont[] = "-velmor-qzzpd-medium-r-normal--15-140-75-75-p-119-velmor-fontspecific";

fs::path FontDir() {
    return fs::canonical("/proc/self/exe").parent_path().parent_path() / "qzfonts" / "all_pcf";
}

// A cursor bitmap as the server must make it: the box of the mask glyph
// grown to hold its origin, the origin at the hot spot, each glyph's set
// pixels placed around that origin.
struct CursorModel {
    int width, height, xHot, yHot;
    std::vector<unsigned char> source, mask;
};

void PlaceGlyph(const bdffile::Glyph& g, const CursorModel& m, std::vector<unsigned char>& bits) {
    const size_t stride = CursorBitmapRowBytes(static_cast<unsigned>(m.width));
    for (int r = 0; r < g.h; r++)
        for (int c = 0; c < g.w; c++) {
            if (!g.rows[static_cast<size_t>(r)][static_cast<size_t>(c)]) continue;
            const int x = m.xHot + g.xoff + c, y = m.yHot - (g.h + g.yoff) + r;
            if (x < 0 || y < 0 || x >= m.width || y >= m.height) continue;
            bits[static_cast<size_t>(y) * stride + static_cast<size_t>(x / 8)] |=
                static_cast<unsigned char>(1u << (x % 8));
        }
}

CursorModel ModelCursor(const bdffile::Glyph& source, const bdffile::Glyph& mask) {
    const int l = mask.xoff, r = mask.xoff + mask.w, a = mask.h + mask.yoff, d = -mask.yoff;
    CursorModel m{};
    m.width = std::max(r, 0) - std::min(l, 0);
    m.height = std::max(a, 0) + std::max(d, 0);
    m.xHot = std::max(-l, 0);
    m.yHot = std::max(a, 0);
    const size_t bytes = CursorBitmapRowBytes(static_cast<unsigned>(m.width)) * static_cast<size_t>(m.height);
    m.source.assign(bytes, 0);
    m.mask.assign(bytes, 0);
    PlaceGlyph(source, m, m.source);
    PlaceGlyph(mask, m, m.mask);
    return m;
}

// ---- Wire helpers ---------------------------------------------------------------------

void Put16(Bytes& b, unsigned v) {
    b.push_back(static_cast<unsigned char>(v));
    b.push_back(static_cast<unsigned char>(v >> 8));
}
void Put32(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; i++) b.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

// A request of whole words: opcode, data byte, length, then the body.
struct Request {
    std::vector<uint32_t> words;
    Request(int opcode, int data, const Bytes& body) {
        words.assign((4 + body.size() + 3) / 4, 0);
        auto* p = reinterpret_cast<unsigned char*>(words.data());
        p[0] = static_cast<unsigned char>(opcode);
        p[1] = static_cast<unsigned char>(data);
        p[2] = static_cast<unsigned char>(words.size());
        p[3] = static_cast<unsigned char>(words.size() >> 8);
        if (!body.empty()) std::memcpy(p + 4, body.data(), body.size());
    }
};

Bytes Colours() {
    Bytes b;
    for (unsigned v : {0x1111u, 0x2222u, 0x3333u, 0xFFFFu, 0xEEEEu, 0xDDDDu}) Put16(b, v);
    return b;
}

Request GlyphCursorRequest(XID cid, XID source, XID mask, unsigned sourceChar, unsigned maskChar) {
    Bytes b;
    Put32(b, cid);
    Put32(b, source);
    Put32(b, mask);
    Put16(b, sourceChar);
    Put16(b, maskChar);
    const Bytes colours = Colours();
    b.insert(b.end(), colours.begin(), colours.end());
    return Request(X_CreateGlyphCursor, 0, b);
}

Request OpenFontRequest(XID fid, const std::string& name) {
    Bytes b;
    Put32(b, fid);
    Put16(b, static_cast<unsigned>(name.size()));
    Put16(b, 0);
    b.insert(b.end(), name.begin(), name.end());
    return Request(X_OpenFont, 0, b);
}

// A client (index 1) on a 1280x1024 eight-bit test screen that has opened
// the generated cursor font as Id(1), with the font's glyphs as the test
// reads them from its BDF file. PrepareScreen sets the screen's cursor
// procedures (and anything else a test needs) before the font is opened.
class CursorFontFixture : public testing::Test {
protected:
    virtual void PrepareScreen(ScreenPtr screen) = 0;

    void SetUp() override {
        ostest::ResetOsState();
        screen = std::make_unique<cfbtest::EightBitScreen>(1280, 1024);
        ASSERT_NE(screen->screen, nullptr);
        PrepareScreen(screen->screen);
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
        cursorFont = static_cast<FontPtr>(LookupIDByType(Id(1), ResourceTypeFont));
        ASSERT_NE(cursorFont, nullptr);
        bdf = bdffile::ReadGlyphs(bdffile::BdfDir() / "qzzpd15.bdf");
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
    FontPtr cursorFont = nullptr;
    std::map<int, bdffile::Glyph> bdf;
};

}  // namespace

#endif
