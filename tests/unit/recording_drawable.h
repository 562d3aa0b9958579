// A recording drawable and GC for the generic drawing tests. The GC's
// FillSpans, PolyFillRect, PolyPoint and Polylines slots point at
// recording procedures that log every call and paint an in-memory grid,
// counting each pixel's touches and keeping the pixel value (the GC's
// foreground) last used on it. Every recorded draw also checks that the GC
// was validated since its last change. Polylines can forward to a line
// procedure after logging, so rectangles and segments can be drawn through
// real lines.
// Include it in exactly one file of a test program.
#ifndef QZ_TESTS_UNIT_RECORDING_DRAWABLE_H
#define QZ_TESTS_UNIT_RECORDING_DRAWABLE_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <utility>
#include <vector>

#include "alloc_fault.h"
#include "graphics_context_records.h"
#include "mi/screen_init.h"
#include "basic_types.h"
#include "pixmap_records.h"
#include "screen_records.h"

namespace rec {

using Pixel = std::pair<int, int>;  // (x, y) in drawable coordinates
using PixelSet = std::set<Pixel>;

struct Span {
    int x, y, width;
    bool operator==(const Span&) const = default;
};

struct FillSpansCall {
    std::vector<Span> spans;  // as passed (screen coordinates when translating)
    bool sorted;
    CARD32 pixel;
};

struct PolylinesCall {
    int mode;
    std::vector<PointRecord> points;
};

using LineProc = void (*)(DrawablePtr, GCPtr, int, int, DDXPointPtr);

class Recorder;

// The drawable's head with a way back to its recorder.
struct RecordingHead {
    DrawableHeader header;
    Recorder* owner;
};

class Recorder {
public:
    // A drawable of width x height at (originX, originY) on the screen; the
    // grid covers the drawable and `margin` pixels around it, in drawable
    // coordinates. Pixels outside the grid are only counted.
    Recorder(int width, int height, int originX = 0, int originY = 0, int margin = 16)
        : gridX_(-margin), gridY_(-margin), gridW_(width + 2 * margin), gridH_(height + 2 * margin) {
        head_.owner = this;
        DrawableHeader& d = head_.header;
        d.kind = DRAWABLE_WINDOW;
        d.depth = 8;
        d.bitsPerPixel = 8;
        d.x = static_cast<INT16>(originX);
        d.y = static_cast<INT16>(originY);
        d.width = static_cast<CARD16>(width);
        d.height = static_cast<CARD16>(height);
        d.screen = &screen_;
        d.serialNumber = 1;
        screen_.privates = screenPrivates_;
        SetBias(0);
        miZeroLineScreenIndex = 0;

        gc_.screen = &screen_;
        gc_.depth = 8;
        gc_.alu = GXcopy;
        gc_.planeMask = ~0u;
        gc_.foreground = 1;
        gc_.background = 2;
        gc_.lineWidth = 0;
        gc_.lineStyle = LineSolid;
        gc_.capStyle = CapButt;
        gc_.joinStyle = JoinMiter;
        gc_.fillStyle = FillSolid;
        gc_.fillRule = EvenOddRule;
        gc_.translateToDrawable = 1;
        gc_.dashes = dashes_.data();
        gc_.dashCount = 2;
        gc_.funcs = &kFuncs;
        gc_.ops = &kOps;
        gc_.serialNumber = d.serialNumber;
        Clear();
    }
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    DrawablePtr drawable() { return &head_.header; }
    GCPtr gc() { return &gc_; }

    void SetBias(unsigned int bias) { screenPrivates_[0].val = static_cast<long>(bias); }
    void SetDashes(std::vector<unsigned char> dashes, int offset = 0) {
        dashes_ = std::move(dashes);
        gc_.dashes = dashes_.data();
        gc_.dashCount = static_cast<CARD16>(dashes_.size());
        gc_.dashOffset = static_cast<CARD16>(offset);
    }
    // Polylines logs the call and then, when set, calls this procedure.
    void ForwardPolylines(LineProc proc) { polylines_ = proc; }

    void Clear() {
        touches_.assign(static_cast<size_t>(gridW_) * gridH_, 0);
        values_.assign(static_cast<size_t>(gridW_) * gridH_, 0);
        outside = 0;
        staleDraws = 0;
        validations = 0;
        fillSpans.clear();
        polyFillRects.clear();
        polyPoints.clear();
        polylines.clear();
    }

    int Touches(int x, int y) const { return InGrid(x, y) ? touches_[Index(x, y)] : 0; }
    CARD32 Value(int x, int y) const { return InGrid(x, y) ? values_[Index(x, y)] : 0; }
    PixelSet Lit() const {
        PixelSet lit;
        for (int y = gridY_; y < gridY_ + gridH_; ++y)
            for (int x = gridX_; x < gridX_ + gridW_; ++x)
                if (touches_[Index(x, y)]) lit.insert({x, y});
        return lit;
    }
    PixelSet LitWithValue(CARD32 pixel) const {
        PixelSet lit;
        for (int y = gridY_; y < gridY_ + gridH_; ++y)
            for (int x = gridX_; x < gridX_ + gridW_; ++x)
                if (touches_[Index(x, y)] && values_[Index(x, y)] == pixel) lit.insert({x, y});
        return lit;
    }
    int MaxTouches() const { return *std::max_element(touches_.begin(), touches_.end()); }
    int gridX() const { return gridX_; }
    int gridY() const { return gridY_; }
    int gridWidth() const { return gridW_; }
    int gridHeight() const { return gridH_; }

    // Logs.
    std::vector<FillSpansCall> fillSpans;
    std::vector<std::vector<xRectangle>> polyFillRects;
    std::vector<std::vector<PointRecord>> polyPoints;
    std::vector<PolylinesCall> polylines;
    long outside = 0;    // pixels painted beyond the grid
    int staleDraws = 0;  // draws through a GC changed since its last validation
    int validations = 0;

private:
    static Recorder* Of(DrawablePtr drawable) { return reinterpret_cast<RecordingHead*>(drawable)->owner; }

    bool InGrid(int x, int y) const { return x >= gridX_ && x < gridX_ + gridW_ && y >= gridY_ && y < gridY_ + gridH_; }
    size_t Index(int x, int y) const { return static_cast<size_t>(y - gridY_) * gridW_ + (x - gridX_); }
    void Paint(int64_t x, int64_t y) {
        if (x < gridX_ || x >= gridX_ + gridW_ || y < gridY_ || y >= gridY_ + gridH_) {
            ++outside;
            return;
        }
        size_t i = Index(static_cast<int>(x), static_cast<int>(y));
        ++touches_[i];
        values_[i] = gc_.foreground;
    }
    void CheckValidated(DrawablePtr drawable, GCPtr gc) {
        if (gc->serialNumber != drawable->serialNumber || gc->changeMask != 0) ++staleDraws;
    }

    static void RecFillSpans(DrawablePtr drawable, GCPtr gc, int count, DDXPointPtr points, int* widths, int sorted) {
        Recorder* r = Of(drawable);
        r->CheckValidated(drawable, gc);
        FillSpansCall call{{}, sorted != 0, gc->foreground};
        int64_t dx = gc->translateToDrawable ? drawable->x : 0;
        int64_t dy = gc->translateToDrawable ? drawable->y : 0;
        for (int i = 0; i < count; ++i) {
            call.spans.push_back(Span{points[i].x, points[i].y, widths[i]});
            for (int j = 0; j < widths[i]; ++j) r->Paint(points[i].x + j - dx, points[i].y - dy);
        }
        r->fillSpans.push_back(std::move(call));
    }
    static void RecPolyFillRect(DrawablePtr drawable, GCPtr gc, int count, xRectangle* rects) {
        Recorder* r = Of(drawable);
        r->CheckValidated(drawable, gc);
        r->polyFillRects.emplace_back(rects, rects + count);
        for (int i = 0; i < count; ++i)
            for (int y = 0; y < rects[i].height; ++y)
                for (int x = 0; x < rects[i].width; ++x) r->Paint(int64_t{rects[i].x} + x, int64_t{rects[i].y} + y);
    }
    static void RecPolyPoint(DrawablePtr drawable, GCPtr gc, int /*mode*/, int count, DDXPointPtr points) {
        Recorder* r = Of(drawable);
        r->CheckValidated(drawable, gc);
        r->polyPoints.emplace_back(points, points + count);
        for (int i = 0; i < count; ++i) r->Paint(points[i].x, points[i].y);
    }
    static void RecPolylines(DrawablePtr drawable, GCPtr gc, int mode, int count, DDXPointPtr points) {
        Recorder* r = Of(drawable);
        r->polylines.push_back(PolylinesCall{mode, std::vector<PointRecord>(points, points + count)});
        if (r->polylines_) r->polylines_(drawable, gc, mode, count, points);
    }
    static void RecValidateGC(GCPtr gc, CARD32, DrawablePtr drawable) {
        ++Of(drawable)->validations;
        (void)gc;
    }
    static void RecChangeGC(GCPtr, CARD32) {}

    static constexpr GCFuncs kFuncs = {RecValidateGC, RecChangeGC, nullptr, nullptr, nullptr, nullptr, nullptr, {}};
    static constexpr GCOps kOps = {
        .FillSpans = RecFillSpans,
        .SetSpans = nullptr,
        .PutImage = nullptr,
        .CopyArea = nullptr,
        .CopyPlane = nullptr,
        .PolyPoint = RecPolyPoint,
        .Polylines = RecPolylines,
        .PolySegment = nullptr,
        .PolyRectangle = nullptr,
        .PolyArc = nullptr,
        .FillPolygon = nullptr,
        .PolyFillRect = RecPolyFillRect,
        .PolyFillArc = nullptr,
        .PolyText8 = nullptr,
        .PolyText16 = nullptr,
        .ImageText8 = nullptr,
        .ImageText16 = nullptr,
        .ImageGlyphBlt = nullptr,
        .PolyGlyphBlt = nullptr,
        .PushPixels = nullptr,
        .devPrivate = {},
    };

    RecordingHead head_{};
    ScreenRecord screen_{};
    PrivateSlot screenPrivates_[1] = {};
    GCRecord gc_{};
    std::vector<unsigned char> dashes_{4, 4};
    LineProc polylines_ = nullptr;
    int gridX_, gridY_, gridW_, gridH_;
    std::vector<int> touches_;
    std::vector<CARD32> values_;
};

// Pixels of a list of spans given in drawable coordinates.
inline PixelSet SpanPixels(const std::vector<Span>& spans) {
    PixelSet set;
    for (const Span& s : spans)
        for (int i = 0; i < s.width; ++i) set.insert({s.x + i, s.y});
    return set;
}

inline std::vector<Span> AllSpans(const std::vector<FillSpansCall>& calls) {
    std::vector<Span> all;
    for (const auto& c : calls) all.insert(all.end(), c.spans.begin(), c.spans.end());
    return all;
}

}  // namespace rec

#endif
