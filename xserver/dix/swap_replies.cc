/*
 * Puts replies, events and the connection setup into the byte order of a client whose order is the
 * reverse of the server's. A reply is swapped in the caller's own buffer and written at once,
 * while an event is built in a local copy and stored for the caller to send. Setup data is swapped
 * into a second block, because its unswapped counts are still needed on the way. In each case a
 * count has to be read before its field is swapped. Single bytes, strings, bitmaps and pixels keep
 * their order, so only 16-bit and 32-bit fields are named.
 */
#include "dix/swap_replies.h"
#include "dix/swap_requests.h"

#include <algorithm>
#include <cstring>

#include "core_services.h"
#include "operating_system.h"
#include "screen_records.h"

namespace {

// The cast is unchecked: the caller must name the type the buffer really holds, or the wrong bytes
// are swapped.
template <typename T>
T* As(void* reply) {
    return static_cast<T*>(reply);
}

// Swaps a reply head of type T in place with swap(head), then writes size
// bytes: the reply head and whatever the handler put behind it.
template <typename T, typename Swap>
void SwapReplyAndWrite(ClientPtr client, int size, void* reply, Swap swap) {
    T* head = As<T>(reply);
    // This field sits at the same place in each reply type, so it is swapped here and the lambdas
    // name only the rest. A field left out by a lambda goes out unswapped, which is right for
    // single bytes and for a length of zero, as zero reads the same in both orders.
    SwapField(head->sequenceNumber);
    swap(*head);
    // Bytes behind the head are written as they stand, so they must already be in the client's
    // order or have none. The caller must not use the head's counts after this: a 16-bit 3 now
    // reads as 768.
    WriteToClient(client, size, reply);
}

// A temporary for the copy-swapping writers: as large as the data (rounded
// up to whole words) when the allocator allows, else halved until it does,
// down to one word of its own that always exists.
class SwapBuffer {
public:
    // Tries ever smaller blocks rather than failing, so a short heap costs more writes but loses
    // no data. For 10 bytes it asks for 12, then 8, and then falls back on own_.
    explicit SwapBuffer(size_t bytes) {
        size_t want = (bytes + 3) & ~size_t{3};
        // A need of four bytes or less goes straight to own_ without touching the heap.
        while (want > sizeof own_) {
            data_ = static_cast<unsigned char*>(Xalloc(static_cast<unsigned long>(want)));
            if (data_) {
                size_ = want;
                return;
            }
            // Rounding the half up keeps the size a multiple of four and still shrinks it each
            // time: 12 gives 8 and 8 gives 4, which ends the loop.
            want = (want / 2 + 3) & ~size_t{3};
        }
        data_ = nullptr;
        size_ = sizeof own_;
    }
    // Releases just the heap block; data_ is null when own_ was used.
    ~SwapBuffer() { Xfree(data_); }
    // A copy would share data_ and free it a second time, so copying is ruled out.
    SwapBuffer(const SwapBuffer&) = delete;
    SwapBuffer& operator=(const SwapBuffer&) = delete;

    // The pointer may lead into the object itself, so it must not be used after the buffer is
    // gone.
    unsigned char* bytes() { return data_ ? data_ : own_; }
    size_t size() const { return size_; }

private:
    // Null means that own_ is in use; otherwise this object owns the block, and size_ is its
    // length.
    unsigned char* data_ = nullptr;
    size_t size_ = 0;
    // Room for one CARD32 or two CARD16 values, so the copying loop can move on even when no
    // allocation succeeds.
    alignas(4) unsigned char own_[4]{};
};

// Writes size bytes of data as swapped values of Unit bytes each through a
// temporary; the data is left as it was. A trailing part smaller than one
// value is not written.
template <typename Unit>
void CopySwapWrite(ClientPtr client, int size, const void* data) {
    // Must come before the cast below, which would turn a negative size into a huge count.
    if (size <= 0) return;
    // Division drops the trailing part: 10 bytes are two CARD32 values (8 bytes written) or five
    // CARD16 values (all 10 written).
    const size_t units = static_cast<size_t>(size) / sizeof(Unit);
    if (units == 0) return;
    SwapBuffer buffer(units * sizeof(Unit));
    // At least one, since the smallest buffer is four bytes and the units used here are two or
    // four. Twelve CARD16 values with room for only 8 bytes give 4 per chunk and three writes.
    const size_t perChunk = buffer.size() / sizeof(Unit);
    const auto* from = static_cast<const unsigned char*>(data);
    for (size_t done = 0; done < units;) {
        // The last chunk may be shorter than the buffer.
        const size_t n = std::min(perChunk, units - done);
        for (size_t i = 0; i < n; i++) {
            Unit v;
            // Going through a local value with memcpy means the data need not be aligned for Unit.
            std::memcpy(&v, from + (done + i) * sizeof(Unit), sizeof v);
            SwapField(v);
            std::memcpy(buffer.bytes() + i * sizeof(Unit), &v, sizeof v);
        }
        // The buffer size is a multiple of four, so each write except perhaps the last is made of
        // whole words. The next pass fills the same buffer again, so WriteToClient must be done
        // with the bytes when it returns.
        WriteToClient(client, static_cast<int>(n * sizeof(Unit)), buffer.bytes());
        done += n;
    }
}

// Sets only the named fields, so the caller must pass a zeroed destination or the padding would
// carry stale bytes to the client. The source keeps the server's order, which lets the vendor
// length be read from it afterwards.
void SwapConnSetup(const xConnSetup* from, xConnSetup* to) {
    to->release = Swap32(from->release);
    to->ridBase = Swap32(from->ridBase);
    to->ridMask = Swap32(from->ridMask);
    to->motionBufferSize = Swap32(from->motionBufferSize);
    to->nbytesVendor = Swap16(from->nbytesVendor);
    to->maxRequestSize = Swap16(from->maxRequestSize);
    to->numRoots = from->numRoots;
    to->numFormats = from->numFormats;
    to->imageByteOrder = from->imageByteOrder;
    to->bitmapBitOrder = from->bitmapBitOrder;
    to->bitmapScanlineUnit = from->bitmapScanlineUnit;
    to->bitmapScanlinePad = from->bitmapScanlinePad;
    to->minKeyCode = from->minKeyCode;
    to->maxKeyCode = from->maxKeyCode;
}

// Like SwapConnSetup it leaves the source alone. The last four fields are single bytes and are
// copied as they are.
void SwapWinRoot(const xWindowRoot* from, xWindowRoot* to) {
    to->windowId = Swap32(from->windowId);
    to->defaultColormap = Swap32(from->defaultColormap);
    to->whitePixel = Swap32(from->whitePixel);
    to->blackPixel = Swap32(from->blackPixel);
    to->currentInputMask = Swap32(from->currentInputMask);
    to->pixWidth = Swap16(from->pixWidth);
    to->pixHeight = Swap16(from->pixHeight);
    to->mmWidth = Swap16(from->mmWidth);
    to->mmHeight = Swap16(from->mmHeight);
    to->minInstalledMaps = Swap16(from->minInstalledMaps);
    to->maxInstalledMaps = Swap16(from->maxInstalledMaps);
    to->rootVisualID = Swap32(from->rootVisualID);
    to->backingStore = from->backingStore;
    to->saveUnders = from->saveUnders;
    to->rootDepth = from->rootDepth;
    to->nDepths = from->nDepths;
}

// The class is a single byte in this record, whereas the reply to GetWindowAttributes holds it as
// a 16-bit field that has to be swapped. The padding at the end is not set here, so the
// destination must start as zeros.
void SwapVisual(const xVisualType* from, xVisualType* to) {
    to->visualID = Swap32(from->visualID);
    to->c_class = from->c_class;
    to->bitsPerRGB = from->bitsPerRGB;
    to->colormapEntries = Swap16(from->colormapEntries);
    to->redMask = Swap32(from->redMask);
    to->greenMask = Swap32(from->greenMask);
    to->blueMask = Swap32(from->blueMask);
}

// Event swappers build the event in a zeroed copy, so bytes the event has
// no field for go out as zeros, and the source may be the destination.
// Every event but KeymapNotify starts with type, a data byte and the
// sequence number; the data byte is copied only by the events that use it.
xEvent EventHead(const xEvent* from, bool withDetail) {
    xEvent out{};
    out.u.u.type = from->u.u.type;
    if (withDetail) out.u.u.detail = from->u.u.detail;
    out.u.u.sequenceNumber = Swap16(from->u.u.sequenceNumber);
    return out;
}

// Called as the last step of a swapper, once the source has been read in full. Writing fields
// straight into the destination would destroy values still to be read when both pointers are the
// same event.
void Store(const xEvent& out, xEvent* to) {
    std::memcpy(to, &out, sizeof out);
}

}  // namespace

// ---- Swapped-data writers -----------------------------------------------------------

void Swap32Write(ClientPtr client, int size, void* data) {
    // Keeps a negative size from becoming a huge word count.
    if (size <= 0) return;
    // A tail of one to three bytes is neither swapped nor written: a size of 10 gives two words
    // and a write of 8 bytes.
    const size_t words = static_cast<size_t>(size) / 4;
    // Swaps in the caller's buffer, so the data must be aligned for CARD32 and cannot be used as
    // server values afterwards. CopySwap32Write is the one to use for data that must stay intact.
    SwapLongs(static_cast<CARD32*>(data), words);
    WriteToClient(client, static_cast<int>(words * 4), data);
}

// For 32-bit data the server goes on using: the swapping happens in a temporary, and the data may
// go out in several writes.
void CopySwap32Write(ClientPtr client, int size, void* data) {
    CopySwapWrite<CARD32>(client, size, data);
}

// The 16-bit counterpart. An odd number of values ends in a write that is not a multiple of four
// bytes, as no padding is added here.
void CopySwap16Write(ClientPtr client, int size, void* data) {
    CopySwapWrite<CARD16>(client, size, data);
}

// Swaps the caller's entries in place. An entry mixes widths, a 32-bit time and two 16-bit
// coordinates, so a plain pass over words would exchange x and y.
void SwapTimeCoordWrite(ClientPtr client, int size, void* data) {
    if (size <= 0) return;
    auto* entry = static_cast<xTimecoord*>(data);
    const size_t count = static_cast<size_t>(size) / sizeof(xTimecoord);
    for (size_t i = 0; i < count; i++) SwapFields(entry[i].time, entry[i].x, entry[i].y);
    // Writes the full size, not only the whole entries, so size should be a multiple of the entry
    // size; leftover bytes would go out unswapped.
    WriteToClient(client, size, data);
}

// Swaps the three 16-bit parts of each colour in the caller's array. The padding after them is
// sent as found, so whoever fills the array has to clear it.
void SQColorsExtend(ClientPtr client, int size, void* data) {
    if (size <= 0) return;
    auto* colour = static_cast<xrgb*>(data);
    const size_t count = static_cast<size_t>(size) / sizeof(xrgb);
    for (size_t i = 0; i < count; i++) SwapFields(colour[i].red, colour[i].green, colour[i].blue);
    WriteToClient(client, size, data);
}

// ---- Reply swappers -------------------------------------------------------------------

void SGenericReply(ClientPtr client, int size, void* reply) {
    // For replies whose only multi-byte content is the sequence number. The length is not swapped,
    // so it has to be zero.
    SwapReplyAndWrite<xGenericReply>(client, size, reply, [](xGenericReply&) {});
}

// The reply is longer than the basic 32 bytes, so its length is not zero and must be swapped as
// well.
void SGetWindowAttributesReply(ClientPtr client, int size, void* reply) {
    SwapReplyAndWrite<xGetWindowAttributesReply>(client, size, reply, [](auto& r) {
        SwapFields(r.length, r.visualID, r.c_class, r.backingBitPlanes, r.backingPixel, r.colormap, r.allEventMasks,
                   r.yourEventMask, r.doNotPropagateMask);
    });
}

// The reply fits into the basic 32 bytes, so its length is zero and is not listed; the depth is a
// single byte.
void SGetGeometryReply(ClientPtr client, int size, void* reply) {
    SwapReplyAndWrite<xGetGeometryReply>(
        client, size, reply, [](auto& r) { SwapFields(r.root, r.x, r.y, r.width, r.height, r.borderWidth); });
}

// Covers the head alone. The child window ids that follow are 32-bit values and have to be swapped
// on their own.
void SQueryTreeReply(ClientPtr client, int size, void* reply) {
    SwapReplyAndWrite<xQueryTreeReply>(client, size, reply,
                                       [](auto& r) { SwapFields(r.length, r.root, r.parent, r.nChildren); });
}

void SInternAtomReply(ClientPtr client, int size, void* reply) {
    SwapReplyAndWrite<xInternAtomReply>(client, size, reply, [](auto& r) { SwapField(r.atom); });
}

// The name behind the head is a string of bytes and needs no swapping.
void SGetAtomNameReply(ClientPtr client, int size, void* reply) {
    SwapReplyAndWrite<xGetAtomNameReply>(client, size, reply, [](auto& r) { SwapFields(r.length, r.nameLength); });
}

// The property value behind the head is not handled here, because its unit of 8, 16 or 32 bits
// depends on the format. The format itself is a single byte.
void SGetPropertyReply(ClientPtr client, int size, void* reply) {
    SwapReplyAndWrite<xGetPropertyReply>(client, size, reply,
                                         [](auto& r) { SwapFields(r.length, r.propertyType, r.bytesAfter, r.nItems); });
}

void SListPropertiesReply(ClientPtr client, int size, void* reply) {
    SwapReplyAndWrite<xListPropertiesReply>(client, size, reply, [](auto& r) { SwapFields(r.length, r.nProperties); });
}

void SGetSelectionOwnerReply(ClientPtr client, int size, void* reply) {
    SwapReplyAndWrite<xGetSelectionOwnerReply>(client, size, reply, [](auto& r) { SwapField(r.owner); });
}

void SQueryPointerReply(ClientPtr client, int size, void* reply) {
    SwapReplyAndWrite<xQueryPointerReply>(
        client, size, reply, [](auto& r) { SwapFields(r.root, r.child, r.rootX, r.rootY, r.winX, r.winY, r.mask); });
}

// The motion entries are not touched here; SwapTimeCoordWrite handles records of that type.
void SGetMotionEventsReply(ClientPtr client, int size, void* reply) {
    SwapReplyAndWrite<xGetMotionEventsReply>(client, size, reply, [](auto& r) { SwapFields(r.length, r.nEvents); });
}

void STranslateCoordsReply(ClientPtr client, int size, void* reply) {
    SwapReplyAndWrite<xTranslateCoordsReply>(client, size, reply, [](auto& r) { SwapFields(r.child, r.dstX, r.dstY); });
}

// The revert-to value is a single byte, so only the window or its special value is swapped.
void SGetInputFocusReply(ClientPtr client, int size, void* reply) {
    SwapReplyAndWrite<xGetInputFocusReply>(client, size, reply, [](auto& r) { SwapField(r.focus); });
}

// The rest of the reply is a bit vector addressed by byte, with key k at bit k % 8 of byte k / 8,
// so swapping it would move keys.
void SQueryKeymapReply(ClientPtr client, int size, void* reply) {
    SwapReplyAndWrite<xQueryKeymapReply>(client, size, reply, [](auto& r) { SwapField(r.length); });
}

// Ascents and descents are 16-bit and the overall width, left and right are 32-bit, so each field
// must be swapped at its own width.
void SQueryTextExtentsReply(ClientPtr client, int size, void* reply) {
    SwapReplyAndWrite<xQueryTextExtentsReply>(client, size, reply, [](auto& r) {
        SwapFields(r.fontAscent, r.fontDescent, r.overallAscent, r.overallDescent, r.overallWidth, r.overallLeft,
                   r.overallRight);
    });
}

// The names follow as strings, each behind a length byte, and so have no byte order.
void SListFontsReply(ClientPtr client, int size, void* reply) {
    SwapReplyAndWrite<xListFontsReply>(client, size, reply, [](auto& r) { SwapFields(r.length, r.nFonts); });
}

void SGetFontPathReply(ClientPtr client, int size, void* reply) {
    SwapReplyAndWrite<xGetFontPathReply>(client, size, reply, [](auto& r) { SwapFields(r.length, r.nPaths); });
}

// The image bytes that follow are written as they are: pixels are never swapped.
void SGetImageReply(ClientPtr client, int size, void* reply) {
    SwapReplyAndWrite<xGetImageReply>(client, size, reply, [](auto& r) { SwapFields(r.length, r.visual); });
}

void SListInstalledColormapsReply(ClientPtr client, int size, void* reply) {
    SwapReplyAndWrite<xListInstalledColormapsReply>(client, size, reply,
                                                    [](auto& r) { SwapFields(r.length, r.nColormaps); });
}

void SAllocColorReply(ClientPtr client, int size, void* reply) {
    SwapReplyAndWrite<xAllocColorReply>(client, size, reply,
                                        [](auto& r) { SwapFields(r.red, r.green, r.blue, r.pixel); });
}

void SAllocNamedColorReply(ClientPtr client, int size, void* reply) {
    SwapReplyAndWrite<xAllocNamedColorReply>(client, size, reply, [](auto& r) {
        SwapFields(r.pixel, r.exactRed, r.exactGreen, r.exactBlue, r.screenRed, r.screenGreen, r.screenBlue);
    });
}

// The counts are 16-bit, but the pixels and masks that follow are 32-bit values for a separate
// swapping write.
void SAllocColorCellsReply(ClientPtr client, int size, void* reply) {
    SwapReplyAndWrite<xAllocColorCellsReply>(client, size, reply,
                                             [](auto& r) { SwapFields(r.length, r.nPixels, r.nMasks); });
}

void SAllocColorPlanesReply(ClientPtr client, int size, void* reply) {
    SwapReplyAndWrite<xAllocColorPlanesReply>(
        client, size, reply, [](auto& r) { SwapFields(r.length, r.nPixels, r.redMask, r.greenMask, r.blueMask); });
}

// The colours that follow are records of three 16-bit values, which SQColorsExtend can swap and
// write.
void SQueryColorsReply(ClientPtr client, int size, void* reply) {
    SwapReplyAndWrite<xQueryColorsReply>(client, size, reply, [](auto& r) { SwapFields(r.length, r.nColors); });
}

void SLookupColorReply(ClientPtr client, int size, void* reply) {
    SwapReplyAndWrite<xLookupColorReply>(client, size, reply, [](auto& r) {
        SwapFields(r.exactRed, r.exactGreen, r.exactBlue, r.screenRed, r.screenGreen, r.screenBlue);
    });
}

void SQueryBestSizeReply(ClientPtr client, int size, void* reply) {
    SwapReplyAndWrite<xQueryBestSizeReply>(client, size, reply, [](auto& r) { SwapFields(r.width, r.height); });
}

// The number of keysyms per keycode is a single byte; the keysyms behind the head are 32-bit
// values and are not swapped here.
void SGetKeyboardMappingReply(ClientPtr client, int size, void* reply) {
    SwapReplyAndWrite<xGetKeyboardMappingReply>(client, size, reply, [](auto& r) { SwapField(r.length); });
}

// The auto-repeat map in this reply is a bit vector by keycode and stays as it is, like the
// percentages, which are single bytes.
void SGetKeyboardControlReply(ClientPtr client, int size, void* reply) {
    SwapReplyAndWrite<xGetKeyboardControlReply>(
        client, size, reply, [](auto& r) { SwapFields(r.length, r.ledMask, r.bellPitch, r.bellDuration); });
}

void SGetPointerControlReply(ClientPtr client, int size, void* reply) {
    SwapReplyAndWrite<xGetPointerControlReply>(
        client, size, reply, [](auto& r) { SwapFields(r.accelNumerator, r.accelDenominator, r.threshold); });
}

void SGetScreenSaverReply(ClientPtr client, int size, void* reply) {
    SwapReplyAndWrite<xGetScreenSaverReply>(client, size, reply, [](auto& r) { SwapFields(r.timeout, r.interval); });
}

// The mapping is one byte for each button, so the length is all that is left to swap.
void SGetPointerMappingReply(ClientPtr client, int size, void* reply) {
    SwapReplyAndWrite<xGetPointerMappingReply>(client, size, reply, [](auto& r) { SwapField(r.length); });
}

// The keycodes that follow are single bytes, so only the length needs swapping.
void SGetModifierMappingReply(ClientPtr client, int size, void* reply) {
    SwapReplyAndWrite<xGetModifierMappingReply>(client, size, reply, [](auto& r) { SwapField(r.length); });
}

// ---- Font replies -----------------------------------------------------------------------

void SwapCharInfo(xCharInfo* info) {
    // All six values are 16-bit, the signed ones included: swapping works on the bit pattern,
    // whatever the sign.
    SwapFields(info->leftSideBearing, info->rightSideBearing, info->characterWidth, info->ascent, info->descent,
               info->attributes);
}

// Handles the fixed part except the sequence number and length, which SwapFont does. It overwrites
// the two counts, so they must be read beforehand.
void SwapFontInfo(xQueryFontReply* reply) {
    SwapCharInfo(&reply->minBounds);
    SwapCharInfo(&reply->maxBounds);
    SwapFields(reply->minCharOrByte2, reply->maxCharOrByte2, reply->defaultChar, reply->nFontProps, reply->fontAscent,
               reply->fontDescent, reply->nCharInfos);
}

// Swaps the head in place, then walks the records behind it by byte offset: first the properties,
// then the character metrics when asked for. Writing is left to the caller.
void SwapFont(xQueryFontReply* reply, int size, bool withCharInfos) {
    // SListFontsWithInfoReply passes its reply in under the other type, and the walk starts right
    // after the head, so both heads must have the same size.
    static_assert(sizeof(xQueryFontReply) == 60 && sizeof(xListFontsWithInfoReply) == 60);
    // A negative size counts as zero and so ends at the next check.
    const size_t total = size > 0 ? static_cast<size_t>(size) : 0;
    // The fixed part is swapped as a whole, so a reply too short to hold it is left untouched.
    if (total < sizeof(xQueryFontReply)) return;
    // The counts, while they are still in the server's order; the walks
    // below stop at the end of the reply whatever the counts say.
    const size_t nProps = reply->nFontProps;
    // Without metrics the same word is a hint, not a count; walking by it would take the font name
    // for metrics and scramble it.
    const size_t nInfos = withCharInfos ? reply->nCharInfos : 0;
    SwapFields(reply->sequenceNumber, reply->length);
    SwapFontInfo(reply);

    auto* bytes = reinterpret_cast<unsigned char*>(reply);
    size_t at = sizeof(xQueryFontReply);
    // With 8-byte properties, a reply of 100 bytes with two of them is walked at offsets 60 and
    // 68, leaving the offset at 76. The check asks for a whole record, so a cut-off one is not
    // touched.
    for (size_t i = 0; i < nProps && at + sizeof(xFontProp) <= total; i++, at += sizeof(xFontProp)) {
        auto* prop = reinterpret_cast<xFontProp*>(bytes + at);
        SwapFields(prop->name, prop->value);
    }
    // Carries on from where the properties ended. In the 100-byte example two 12-byte records at
    // 76 and 88 fit exactly, as 88 + 12 = 100, and a third would be refused.
    for (size_t i = 0; i < nInfos && at + sizeof(xCharInfo) <= total; i++, at += sizeof(xCharInfo)) {
        SwapCharInfo(reinterpret_cast<xCharInfo*>(bytes + at));
    }
}

// Passes true because the metrics of the single characters follow the properties in this reply.
void SQueryFontReply(ClientPtr client, int size, void* reply) {
    SwapFont(As<xQueryFontReply>(reply), size, true);
    WriteToClient(client, size, reply);
}

// The word at byte 56 is the replies hint there, and the font name follows
// the properties as bytes.
void SListFontsWithInfoReply(ClientPtr client, int size, void* reply) {
    SwapFont(As<xQueryFontReply>(reply), size, false);
    WriteToClient(client, size, reply);
}

// ---- Event swappers -----------------------------------------------------------------------

void SErrorEvent(xEvent* from, xEvent* to) {
    // An error shares the 32-byte size of events but has its own layout, with a 16-bit minor code
    // and a single-byte major code, so EventHead is not used.
    const auto* e = reinterpret_cast<const xError*>(from);
    xError out{};
    out.type = X_Error;
    out.errorCode = e->errorCode;
    out.sequenceNumber = Swap16(e->sequenceNumber);
    out.resourceID = Swap32(e->resourceID);
    out.minorCode = Swap16(e->minorCode);
    out.majorCode = e->majorCode;
    // The destination is an event, so a size that differed would overrun it or leave part of it
    // unset.
    static_assert(sizeof out == sizeof(xEvent));
    std::memcpy(to, &out, sizeof out);
}

void SKeyButtonPtrEvent(xEvent* from, xEvent* to) {
    // The data byte is kept: it holds the keycode, the button or the motion hint.
    xEvent out = EventHead(from, true);
    const auto& f = from->u.keyButtonPointer;
    auto& t = out.u.keyButtonPointer;
    t.time = Swap32(f.time);
    t.root = Swap32(f.root);
    t.event = Swap32(f.event);
    t.child = Swap32(f.child);
    // The coordinates are signed, so they pass through CARD16 to swap the bare bits: -2 is 0xFFFE
    // and goes out as 0xFEFF. The other signed positions below are treated the same way.
    t.rootX = static_cast<INT16>(Swap16(static_cast<CARD16>(f.rootX)));
    t.rootY = static_cast<INT16>(Swap16(static_cast<CARD16>(f.rootY)));
    t.eventX = static_cast<INT16>(Swap16(static_cast<CARD16>(f.eventX)));
    t.eventY = static_cast<INT16>(Swap16(static_cast<CARD16>(f.eventY)));
    t.state = Swap16(f.state);
    t.sameScreen = f.sameScreen;
    Store(out, to);
}

void SEnterLeaveEvent(xEvent* from, xEvent* to) {
    // The data byte says how the two windows are related in the tree, so it has to be carried
    // over.
    xEvent out = EventHead(from, true);
    const auto& f = from->u.enterLeave;
    auto& t = out.u.enterLeave;
    t.time = Swap32(f.time);
    t.root = Swap32(f.root);
    t.event = Swap32(f.event);
    t.child = Swap32(f.child);
    t.rootX = static_cast<INT16>(Swap16(static_cast<CARD16>(f.rootX)));
    t.rootY = static_cast<INT16>(Swap16(static_cast<CARD16>(f.rootY)));
    t.eventX = static_cast<INT16>(Swap16(static_cast<CARD16>(f.eventX)));
    t.eventY = static_cast<INT16>(Swap16(static_cast<CARD16>(f.eventY)));
    t.state = Swap16(f.state);
    // The mode and the flags are single bytes.
    t.mode = f.mode;
    t.flags = f.flags;
    Store(out, to);
}

void SFocusEvent(xEvent* from, xEvent* to) {
    // The detail and the mode are both single bytes, which leaves just the window and the sequence
    // number to swap.
    xEvent out = EventHead(from, true);
    out.u.focus.window = Swap32(from->u.focus.window);
    out.u.focus.mode = from->u.focus.mode;
    Store(out, to);
}

// The event has no sequence number: its 31 bytes after the type are key bits.
void SKeymapNotifyEvent(xEvent* from, xEvent* to) {
    // EventHead would swap two bytes of key state as a sequence number, so the event is copied
    // whole. The test avoids a memcpy of an event onto itself, which the language leaves
    // undefined.
    if (from != to) std::memcpy(to, from, sizeof(xEvent));
}

void SExposeEvent(xEvent* from, xEvent* to) {
    xEvent out = EventHead(from, false);
    const auto& f = from->u.expose;
    auto& t = out.u.expose;
    t.window = Swap32(f.window);
    // Positions here are unsigned, so no casts are needed.
    t.x = Swap16(f.x);
    t.y = Swap16(f.y);
    t.width = Swap16(f.width);
    t.height = Swap16(f.height);
    t.count = Swap16(f.count);
    Store(out, to);
}

void SGraphicsExposureEvent(xEvent* from, xEvent* to) {
    xEvent out = EventHead(from, false);
    const auto& f = from->u.graphicsExposure;
    auto& t = out.u.graphicsExposure;
    t.drawable = Swap32(f.drawable);
    t.x = Swap16(f.x);
    t.y = Swap16(f.y);
    t.width = Swap16(f.width);
    t.height = Swap16(f.height);
    // The minor opcode is 16 bits wide and the major opcode a single byte.
    t.minorEvent = Swap16(f.minorEvent);
    t.count = Swap16(f.count);
    t.majorEvent = f.majorEvent;
    Store(out, to);
}

void SNoExposureEvent(xEvent* from, xEvent* to) {
    xEvent out = EventHead(from, false);
    out.u.noExposure.drawable = Swap32(from->u.noExposure.drawable);
    out.u.noExposure.minorEvent = Swap16(from->u.noExposure.minorEvent);
    out.u.noExposure.majorEvent = from->u.noExposure.majorEvent;
    Store(out, to);
}

void SVisibilityEvent(xEvent* from, xEvent* to) {
    xEvent out = EventHead(from, false);
    out.u.visibility.window = Swap32(from->u.visibility.window);
    out.u.visibility.state = from->u.visibility.state;
    Store(out, to);
}

void SCreateNotifyEvent(xEvent* from, xEvent* to) {
    xEvent out = EventHead(from, false);
    const auto& f = from->u.createNotify;
    auto& t = out.u.createNotify;
    t.parent = Swap32(f.parent);
    t.window = Swap32(f.window);
    t.x = static_cast<INT16>(Swap16(static_cast<CARD16>(f.x)));
    t.y = static_cast<INT16>(Swap16(static_cast<CARD16>(f.y)));
    t.width = Swap16(f.width);
    t.height = Swap16(f.height);
    t.borderWidth = Swap16(f.borderWidth);
    // This flag is a single byte, as it is in the map, reparent and configure events.
    t.override = f.override;
    Store(out, to);
}

void SDestroyNotifyEvent(xEvent* from, xEvent* to) {
    xEvent out = EventHead(from, false);
    out.u.destroyNotify.event = Swap32(from->u.destroyNotify.event);
    out.u.destroyNotify.window = Swap32(from->u.destroyNotify.window);
    Store(out, to);
}

void SUnmapNotifyEvent(xEvent* from, xEvent* to) {
    xEvent out = EventHead(from, false);
    out.u.unmapNotify.event = Swap32(from->u.unmapNotify.event);
    out.u.unmapNotify.window = Swap32(from->u.unmapNotify.window);
    out.u.unmapNotify.fromConfigure = from->u.unmapNotify.fromConfigure;
    Store(out, to);
}

void SMapNotifyEvent(xEvent* from, xEvent* to) {
    xEvent out = EventHead(from, false);
    out.u.mapNotify.event = Swap32(from->u.mapNotify.event);
    out.u.mapNotify.window = Swap32(from->u.mapNotify.window);
    out.u.mapNotify.override = from->u.mapNotify.override;
    Store(out, to);
}

void SMapRequestEvent(xEvent* from, xEvent* to) {
    xEvent out = EventHead(from, false);
    out.u.mapRequest.parent = Swap32(from->u.mapRequest.parent);
    out.u.mapRequest.window = Swap32(from->u.mapRequest.window);
    Store(out, to);
}

void SReparentEvent(xEvent* from, xEvent* to) {
    xEvent out = EventHead(from, false);
    const auto& f = from->u.reparent;
    auto& t = out.u.reparent;
    t.event = Swap32(f.event);
    t.window = Swap32(f.window);
    t.parent = Swap32(f.parent);
    t.x = static_cast<INT16>(Swap16(static_cast<CARD16>(f.x)));
    t.y = static_cast<INT16>(Swap16(static_cast<CARD16>(f.y)));
    t.override = f.override;
    Store(out, to);
}

void SConfigureNotifyEvent(xEvent* from, xEvent* to) {
    xEvent out = EventHead(from, false);
    const auto& f = from->u.configureNotify;
    auto& t = out.u.configureNotify;
    t.event = Swap32(f.event);
    t.window = Swap32(f.window);
    t.aboveSibling = Swap32(f.aboveSibling);
    t.x = static_cast<INT16>(Swap16(static_cast<CARD16>(f.x)));
    t.y = static_cast<INT16>(Swap16(static_cast<CARD16>(f.y)));
    t.width = Swap16(f.width);
    t.height = Swap16(f.height);
    t.borderWidth = Swap16(f.borderWidth);
    t.override = f.override;
    Store(out, to);
}

// The data byte is the stack mode.
void SConfigureRequestEvent(xEvent* from, xEvent* to) {
    xEvent out = EventHead(from, true);
    const auto& f = from->u.configureRequest;
    auto& t = out.u.configureRequest;
    t.parent = Swap32(f.parent);
    t.window = Swap32(f.window);
    t.sibling = Swap32(f.sibling);
    t.x = static_cast<INT16>(Swap16(static_cast<CARD16>(f.x)));
    t.y = static_cast<INT16>(Swap16(static_cast<CARD16>(f.y)));
    t.width = Swap16(f.width);
    t.height = Swap16(f.height);
    t.borderWidth = Swap16(f.borderWidth);
    // The mask is 16 bits wide in this event, though it stands for the same set of values as in
    // the request.
    t.valueMask = Swap16(f.valueMask);
    Store(out, to);
}

void SGravityEvent(xEvent* from, xEvent* to) {
    xEvent out = EventHead(from, false);
    const auto& f = from->u.gravity;
    auto& t = out.u.gravity;
    t.event = Swap32(f.event);
    t.window = Swap32(f.window);
    t.x = static_cast<INT16>(Swap16(static_cast<CARD16>(f.x)));
    t.y = static_cast<INT16>(Swap16(static_cast<CARD16>(f.y)));
    Store(out, to);
}

void SResizeRequestEvent(xEvent* from, xEvent* to) {
    xEvent out = EventHead(from, false);
    out.u.resizeRequest.window = Swap32(from->u.resizeRequest.window);
    out.u.resizeRequest.width = Swap16(from->u.resizeRequest.width);
    out.u.resizeRequest.height = Swap16(from->u.resizeRequest.height);
    Store(out, to);
}

// CirculateNotify and CirculateRequest; the data byte and the word at byte
// 12, which the events leave unused, are carried along.
void SCirculateEvent(xEvent* from, xEvent* to) {
    xEvent out = EventHead(from, true);
    const auto& f = from->u.circulate;
    auto& t = out.u.circulate;
    t.event = Swap32(f.event);
    t.window = Swap32(f.window);
    t.parent = Swap32(f.parent);
    t.place = f.place;
    Store(out, to);
}

void SPropertyEvent(xEvent* from, xEvent* to) {
    xEvent out = EventHead(from, false);
    const auto& f = from->u.property;
    auto& t = out.u.property;
    t.window = Swap32(f.window);
    t.atom = Swap32(f.atom);
    t.time = Swap32(f.time);
    // The state is a single byte telling a new value from a deletion.
    t.state = f.state;
    Store(out, to);
}

void SSelectionClearEvent(xEvent* from, xEvent* to) {
    xEvent out = EventHead(from, false);
    const auto& f = from->u.selectionClear;
    auto& t = out.u.selectionClear;
    t.time = Swap32(f.time);
    t.window = Swap32(f.window);
    t.atom = Swap32(f.atom);
    Store(out, to);
}

void SSelectionRequestEvent(xEvent* from, xEvent* to) {
    xEvent out = EventHead(from, false);
    const auto& f = from->u.selectionRequest;
    auto& t = out.u.selectionRequest;
    t.time = Swap32(f.time);
    t.owner = Swap32(f.owner);
    t.requestor = Swap32(f.requestor);
    t.selection = Swap32(f.selection);
    t.target = Swap32(f.target);
    t.property = Swap32(f.property);
    Store(out, to);
}

void SSelectionNotifyEvent(xEvent* from, xEvent* to) {
    xEvent out = EventHead(from, false);
    const auto& f = from->u.selectionNotify;
    auto& t = out.u.selectionNotify;
    t.time = Swap32(f.time);
    t.requestor = Swap32(f.requestor);
    t.selection = Swap32(f.selection);
    t.target = Swap32(f.target);
    t.property = Swap32(f.property);
    Store(out, to);
}

void SColormapEvent(xEvent* from, xEvent* to) {
    xEvent out = EventHead(from, false);
    const auto& f = from->u.colormap;
    auto& t = out.u.colormap;
    t.window = Swap32(f.window);
    t.colormap = Swap32(f.colormap);
    // Both this flag and the state after it are single bytes.
    t.c_new = f.c_new;
    t.state = f.state;
    Store(out, to);
}

// The data byte is the format, which says how the 20 data bytes are laid
// out; data of any other format is not carried (zeros).
void SClientMessageEvent(xEvent* from, xEvent* to) {
    xEvent out = EventHead(from, true);
    const auto& f = from->u.clientMessage;
    auto& t = out.u.clientMessage;
    t.window = Swap32(f.window);
    t.u.l.type = Swap32(f.u.l.type);
    // Type, format, sequence number, window and message type take 12 bytes, and the 20 data bytes
    // fill the event up to 32.
    const unsigned char* data = reinterpret_cast<const unsigned char*>(from) + 12;
    unsigned char* outData = reinterpret_cast<unsigned char*>(&out) + 12;
    // Reads the format from the source; as a single byte it means the same in both orders.
    switch (from->u.u.detail) {
    // Bytes have no order, so they are copied straight.
    case 8: std::memcpy(outData, data, 20); break;
    case 16:
        // Ten 16-bit values, each with its two bytes exchanged: 01 02 goes out as 02 01.
        for (size_t i = 0; i < 20; i += 2) {
            outData[i] = data[i + 1];
            outData[i + 1] = data[i];
        }
        break;
    case 32:
        for (size_t i = 0; i < 20; i += 4) {
            // Reverses each of the five words. For i = 4 the output bytes 4 to 7 come from 7, 6, 5
            // and 4, so 01 02 03 04 goes out as 04 03 02 01.
            for (size_t j = 0; j < 4; j++) outData[i + j] = data[i + 3 - j];
        }
        break;
    default: break;
    }
    Store(out, to);
}

void SMappingEvent(xEvent* from, xEvent* to) {
    xEvent out = EventHead(from, false);
    // All three fields are single bytes, so the sequence number is the one value that changes.
    out.u.mappingNotify.request = from->u.mappingNotify.request;
    out.u.mappingNotify.firstKeyCode = from->u.mappingNotify.firstKeyCode;
    out.u.mappingNotify.count = from->u.mappingNotify.count;
    Store(out, to);
}

// ---- Connection setup ---------------------------------------------------------------------

void SwapConnSetupPrefix(const xConnSetupPrefix* from, xConnSetupPrefix* to) {
    // The success flag and the length of the reason are single bytes; the length of what follows
    // is a 16-bit count of words.
    to->success = from->success;
    to->lengthReason = from->lengthReason;
    to->majorVersion = Swap16(from->majorVersion);
    to->minorVersion = Swap16(from->minorVersion);
    to->length = Swap16(from->length);
}

// Swaps into a local copy, so the caller's prefix keeps the server's order. The client reads the
// prefix first and learns from it how much more to expect.
void WriteSConnSetupPrefix(ClientPtr client, const xConnSetupPrefix* prefix) {
    xConnSetupPrefix swapped{};
    SwapConnSetupPrefix(prefix, &swapped);
    WriteToClient(client, sizeof swapped, &swapped);
}

// Walks the setup block in its wire order: fixed part, vendor string and pixmap formats, then each
// screen with its depths and their visuals. The destination must hold size bytes and be separate
// from the source, whose counts are read after the fixed part has been stored. On false the
// destination is only partly filled and must be thrown away.
bool SwapConnSetupInfo(const char* from, char* to, size_t size) {
    // Every step checks that the records it is about to read lie inside the
    // block, so a screen record that disagrees with the block cannot run
    // past it.
    size_t at = 0;
    // The first test keeps size - n from wrapping below zero, and comparing against that
    // difference avoids an overflow in at + n. With size 100 and at 90, a record of 20 fails since
    // 90 is more than 80.
    auto fits = [&](size_t n) { return n <= size && at <= size - n; };

    if (!fits(sizeof(xConnSetup))) return false;
    // Starts as zeros because SwapConnSetup leaves the padding alone.
    xConnSetup setup{};
    SwapConnSetup(reinterpret_cast<const xConnSetup*>(from), &setup);
    std::memcpy(to, &setup, sizeof setup);
    at += sizeof(xConnSetup);

    // Must come from the source, as the copy holds the length swapped. The string is padded to
    // whole words in the block, so 17 bytes take up 20.
    const size_t vendor = pad_to_4(reinterpret_cast<const xConnSetup*>(from)->nbytesVendor);
    const size_t formats = sizeof(xPixmapFormat) * static_cast<size_t>(screenInfo.numPixmapFormats);
    if (!fits(vendor + formats)) return false;
    // The vendor string and the fields of a pixmap format are single bytes, so both parts are
    // copied in one go.
    std::memcpy(to + at, from + at, vendor + formats);
    at += vendor + formats;

    // The numbers of screens, depths and visuals come from the server's own screen records, not
    // from the block, so the block must have been built from the same records in the same order.
    for (int i = 0; i < screenInfo.numScreens; i++) {
        const ScreenRecord& screen = *screenInfo.screens[i];
        if (!fits(sizeof(xWindowRoot))) return false;
        xWindowRoot root{};
        SwapWinRoot(reinterpret_cast<const xWindowRoot*>(from + at), &root);
        std::memcpy(to + at, &root, sizeof root);
        at += sizeof(xWindowRoot);
        for (int d = 0; d < screen.numDepths; d++) {
            const DepthRecord& depth = screen.allowedDepths[d];
            if (!fits(sizeof(xDepth))) return false;
            // Built by hand in a zeroed record, so the padding around the two fields goes out as
            // zeros.
            xDepth head{};
            head.depth = reinterpret_cast<const xDepth*>(from + at)->depth;
            head.nVisuals = Swap16(reinterpret_cast<const xDepth*>(from + at)->nVisuals);
            std::memcpy(to + at, &head, sizeof head);
            at += sizeof(xDepth);
            // The visuals of a depth follow its head directly, before the next depth begins.
            for (int v = 0; v < depth.numVisuals; v++) {
                if (!fits(sizeof(xVisualType))) return false;
                xVisualType visual{};
                SwapVisual(reinterpret_cast<const xVisualType*>(from + at), &visual);
                std::memcpy(to + at, &visual, sizeof visual);
                at += sizeof(xVisualType);
            }
        }
    }
    // Whatever the records do not describe goes out as zeros.
    if (at < size) std::memset(to + at, 0, size - at);
    return true;
}

// Sends the whole swapped block or nothing. The caller's block is only read, so it can serve
// further clients.
void WriteSConnectionInfo(ClientPtr client, int size, const char* block) {
    // Keeps a negative size from turning into a huge one in the casts below.
    if (size <= 0) return;
    auto* swapped = static_cast<char*>(Xalloc(static_cast<unsigned long>(size)));
    // The null test comes first, so the swapping never runs without a destination. Both failures
    // share one exit, and the pointer freed there may be null.
    if (!swapped || !SwapConnSetupInfo(block, swapped, static_cast<size_t>(size))) {
        Xfree(swapped);
        // The client cannot go on without its setup data, so it is marked instead of being sent a
        // partial block.
        MarkClientException(client);
        return;
    }
    WriteToClient(client, size, swapped);
    Xfree(swapped);
}
