// The graphics context and its two procedure tables: GCFuncs (maintenance)
// and GCOps (drawing).
#ifndef QZ_INCLUDES_GRAPHICS_CONTEXT_RECORDS_H
#define QZ_INCLUDES_GRAPHICS_CONTEXT_RECORDS_H

#include "basic_types.h"
#include "pixmap_records.h"
#include "region_records.h"
#include "screen_records.h"

// ---- Change-mask bits beyond X11/X.h's GCFunction ... GCArcMode -----------
constexpr CARD32 GCAllBits = (1u << (GCLastBit + 1)) - 1;  // 0x7FFFFF
// Set in a GC's serial number on every change, so it differs from every
// drawable's serial number until the GC is validated again.
constexpr CARD32 GC_CHANGE_SERIAL_BIT = 0x80000000u;
// The components whose change forces a new composite clip.
constexpr CARD32 GCClipChangeBits = GCClipXOrigin | GCClipYOrigin | GCClipMask | GCSubwindowMode;

// ---- Client clip kinds (clientClipType and ChangeClip) ------------------------
// The rectangle-list kinds CT_UNSORTED (6), CT_YSORTED (10), CT_YXSORTED (14)
// and CT_YXBANDED (18) come with the region code (region/regions.h).
constexpr int CT_NONE = 0;
constexpr int CT_PIXMAP = 1;
constexpr int CT_REGION = 2;

// ---- GCFuncs -----------------------------------------------------------------
// The seven maintenance procedures of a GC, then a private word every table
// leaves 0.
struct GCFuncs {
    // Brings the GC's procedures and derived state up to date for drawable;
    // changes is the accumulated change mask.
    void (*ValidateGC)(GCPtr gc, CARD32 changes, DrawablePtr drawable);
    // Called at the end of every change with the mask the change carried.
    void (*ChangeGC)(GCPtr gc, CARD32 mask);
    void (*CopyGC)(GCPtr source, CARD32 mask, GCPtr destination);
    void (*DestroyGC)(GCPtr gc);
    // kind: CT_NONE, CT_PIXMAP (value a depth-1 pixmap whose reference is
    // consumed), CT_REGION (value a region taken over) or a rectangle-list
    // kind (value count xRectangles, freed by the call).
    void (*ChangeClip)(GCPtr gc, int kind, pointer value, int count);
    void (*DestroyClip)(GCPtr gc);
    void (*CopyClip)(GCPtr destination, GCPtr source);
    PrivateSlot devPrivate;
};

// ---- GCOps -------------------------------------------------------------------
// The twenty drawing procedures of a GC, then a word that is 1 in a private
// copy owned by one GC and 0 in a table shared by many. Coordinates are
// relative to the drawable unless a slot says otherwise; the GC has been
// validated for the drawable.
struct GCOps {
    // sorted: the spans come ordered by row.
    void (*FillSpans)(DrawablePtr drawable, GCPtr gc, int count, DDXPointPtr points, int* widths, int sorted);
    void (*SetSpans)(DrawablePtr drawable, GCPtr gc, char* source, DDXPointPtr points, int* widths, int count,
                     int sorted);
    void (*PutImage)(DrawablePtr drawable, GCPtr gc, int depth, int x, int y, int width, int height, int leftPad,
                     int format, char* data);
    // Both copies answer a new region of the destination area whose source
    // was not visible, or none; the caller destroys it.
    RegionPtr (*CopyArea)(DrawablePtr source, DrawablePtr destination, GCPtr gc, int srcx, int srcy, int width,
                          int height, int dstx, int dsty);
    RegionPtr (*CopyPlane)(DrawablePtr source, DrawablePtr destination, GCPtr gc, int srcx, int srcy, int width,
                           int height, int dstx, int dsty, CARD32 bitPlane);
    // mode: CoordModeOrigin or CoordModePrevious; the points may be rewritten.
    void (*PolyPoint)(DrawablePtr drawable, GCPtr gc, int mode, int count, DDXPointPtr points);
    void (*Polylines)(DrawablePtr drawable, GCPtr gc, int mode, int count, DDXPointPtr points);
    void (*PolySegment)(DrawablePtr drawable, GCPtr gc, int count, xSegment* segments);
    void (*PolyRectangle)(DrawablePtr drawable, GCPtr gc, int count, xRectangle* rects);
    void (*PolyArc)(DrawablePtr drawable, GCPtr gc, int count, xArc* arcs);
    // shape: Complex, Nonconvex or Convex.
    void (*FillPolygon)(DrawablePtr drawable, GCPtr gc, int shape, int mode, int count, DDXPointPtr points);
    void (*PolyFillRect)(DrawablePtr drawable, GCPtr gc, int count, xRectangle* rects);
    void (*PolyFillArc)(DrawablePtr drawable, GCPtr gc, int count, xArc* arcs);
    // The two PolyText slots answer x advanced by the glyph widths drawn.
    int (*PolyText8)(DrawablePtr drawable, GCPtr gc, int x, int y, int count, char* chars);
    int (*PolyText16)(DrawablePtr drawable, GCPtr gc, int x, int y, int count, unsigned short* chars);
    void (*ImageText8)(DrawablePtr drawable, GCPtr gc, int x, int y, int count, char* chars);
    void (*ImageText16)(DrawablePtr drawable, GCPtr gc, int x, int y, int count, unsigned short* chars);
    void (*ImageGlyphBlt)(DrawablePtr drawable, GCPtr gc, int x, int y, unsigned int count, CharInfoPtr* glyphs,
                          pointer glyphBase);
    void (*PolyGlyphBlt)(DrawablePtr drawable, GCPtr gc, int x, int y, unsigned int count, CharInfoPtr* glyphs,
                         pointer glyphBase);
    // Paints the GC's fill through the set bits of a depth-1 bitmap; x and y
    // place the bitmap's top-left pixel.
    void (*PushPixels)(GCPtr gc, PixmapPtr bitmap, DrawablePtr drawable, int width, int height, int x, int y);
    PrivateSlot devPrivate;  // .val: 1 private copy, 0 shared table
};

// ---- GCRecord ------------------------------------------------------------------
// One block of the screen's totalGCSize: the record, its private slots, then
// the private areas.
struct GCRecord {
    ScreenPtr screen;
    CARD8 depth;
    CARD8 alu;  // raster function 0-15 (GXcopy 3)
    CARD16 lineWidth;
    CARD16 dashOffset;
    CARD16 dashCount;
    unsigned char* dashes;  // DefaultDash (shared, never freed) or owned
    // Style word: bit fields from bit 0 upward.
    unsigned int lineStyle : 2;      // LineSolid, LineOnOffDash, LineDoubleDash
    unsigned int capStyle : 2;       // CapNotLast ... CapProjecting
    unsigned int joinStyle : 2;      // JoinMiter, JoinRound, JoinBevel
    unsigned int fillStyle : 2;      // FillSolid ... FillOpaqueStippled
    unsigned int fillRule : 1;       // EvenOddRule, WindingRule
    unsigned int arcMode : 1;        // ArcChord, ArcPieSlice
    unsigned int subwindowMode : 1;  // ClipByChildren, IncludeInferiors
    unsigned int graphicsExposures : 1;
    unsigned int clientClipType : 2;       // CT_NONE, CT_PIXMAP, CT_REGION
    unsigned int translateToDrawable : 1;  // set by the framebuffers
    unsigned int tileIsPixel : 1;          // tile.pixel stands for a tile not yet made
    unsigned int unusedStyleBits : 16;
    CARD32 planeMask;
    CARD32 foreground;
    CARD32 background;
    PixUnion tile;              // pixmap of the GC's depth (one reference) unless tileIsPixel
    PixmapPtr stipple;          // depth 1, one reference, or none
    PointRecord patternOrigin;  // tile and stipple origin
    FontPtr font;               // one reference, or none
    PointRecord clipOrigin;
    PointRecord lastWindowOrigin;  // kept by the framebuffers
    pointer clientClip;            // region or pixmap as clientClipType says
    CARD32 changeMask;             // components changed since the last validation
    CARD32 serialNumber;           // drawable's after validation; bit 31 marks changes
    const GCFuncs* funcs;
    // A shared table is never written; a private copy (devPrivate.val 1)
    // is patched through PrivateOps.
    const GCOps* ops;
    PrivateSlot* privates;
};

// The GC's operation table when it is a private copy the GC may patch;
// none when the GC uses a shared table.
inline GCOps* PrivateOps(GCPtr gc) {
    return gc->ops->devPrivate.val != 0 ? const_cast<GCOps*>(gc->ops) : nullptr;
}

#endif
