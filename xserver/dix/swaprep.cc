/*
 * Turns outgoing data into the byte order of a client that differs from the server's. The reply
 * swappers change the head in the caller's buffer and then write it, so a caller that still needs
 * a value from the head must read it before the call. Errors and setup records are built in
 * separate zeroed records, so the source need not change. For the setup block,
 * WriteSConnectionInfo allocates a buffer, SwapConnSetupInfo fills it record by record, and the
 * result is written only if the whole walk succeeded.
 */
#include "dix/swaprep.h"
#include "dix/swapreq.h"

#include <cstring>

#include "dix.h"
#include "os.h"
#include "scrnintstr.h"

namespace {


template <typename T>
T* As(void* reply) {
    return static_cast<T*>(reply);
}

// Single-byte fields are copied as they stand, since they have no byte order. Pad bytes are not
// touched here, so the caller passes a zeroed record to keep stray memory out of the output.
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

// The swap width must match the field: 256 colormap entries, 0x0100 in 16 bits, become 0x0001.
void SwapVisual(const xVisualType* from, xVisualType* to) {
    to->visualID = Swap32(from->visualID);
    to->c_class = from->c_class;
    to->bitsPerRGB = from->bitsPerRGB;
    to->colormapEntries = Swap16(from->colormapEntries);
    to->redMask = Swap32(from->redMask);
    to->greenMask = Swap32(from->greenMask);
    to->blueMask = Swap32(from->blueMask);
}

}  // namespace

// Only the sequence number is turned, so this suits replies whose other multi-byte fields are zero
// or unused. A reply that carries a length or a value needs a swapper of its own.
void SGenericReply(ClientPtr client, int size, void* reply) {
    auto* r = As<xGenericReply>(reply);
    r->sequenceNumber = Swap16(r->sequenceNumber);
    WriteToClient(client, size, reply);
}

// The image bytes that follow are written as they are: pixels are never swapped.
void SGetImageReply(ClientPtr client, int size, void* reply) {
    auto* r = As<xGetImageReply>(reply);
    r->sequenceNumber = Swap16(r->sequenceNumber);
    r->length = Swap32(r->length);
    r->visual = Swap32(r->visual);
    WriteToClient(client, size, reply);
}

// The length stays unturned, which works only while it is zero, the same in either order. Atom 68,
// 0x00000044, becomes 0x44000000.
void SInternAtomReply(ClientPtr client, int size, void* reply) {
    auto* r = As<xInternAtomReply>(reply);
    r->sequenceNumber = Swap16(r->sequenceNumber);
    r->atom = Swap32(r->atom);
    WriteToClient(client, size, reply);
}

// Both counts are turned, but the name bytes need no swap: a 5-byte name has nameLength 5 and
// length 2, counted in 4-byte units.
void SGetAtomNameReply(ClientPtr client, int size, void* reply) {
    auto* r = As<xGetAtomNameReply>(reply);
    r->sequenceNumber = Swap16(r->sequenceNumber);
    r->length = Swap32(r->length);
    r->nameLength = Swap16(r->nameLength);
    WriteToClient(client, size, reply);
}

void SGetInputFocusReply(ClientPtr client, int size, void* reply) {
    auto* r = As<xGetInputFocusReply>(reply);
    r->sequenceNumber = Swap16(r->sequenceNumber);
    r->focus = Swap32(r->focus);
    WriteToClient(client, size, reply);
}

// The packet is completed in a local record before the copy, so from and to may be the same event.
// Bytes not set here go out as zeros.
void SErrorEvent(xEvent* from, xEvent* to) {
    const auto* e = reinterpret_cast<const xError*>(from);
    xError out{};
    out.type = X_Error;
    out.errorCode = e->errorCode;
    out.sequenceNumber = Swap16(e->sequenceNumber);
    out.resourceID = Swap32(e->resourceID);
    out.minorCode = Swap16(e->minorCode);
    out.majorCode = e->majorCode;
    static_assert(sizeof out == sizeof(xEvent));
    std::memcpy(to, &out, sizeof out);
}

void SwapConnSetupPrefix(const xConnSetupPrefix* from, xConnSetupPrefix* to) {
    to->success = from->success;
    to->lengthReason = from->lengthReason;
    to->majorVersion = Swap16(from->majorVersion);
    to->minorVersion = Swap16(from->minorVersion);
    to->length = Swap16(from->length);
}

void WriteSConnSetupPrefix(ClientPtr client, const xConnSetupPrefix* prefix) {
    xConnSetupPrefix swapped{};
    SwapConnSetupPrefix(prefix, &swapped);
    WriteToClient(client, sizeof swapped, &swapped);
}

bool SwapConnSetupInfo(const char* from, char* to, size_t size) {
    // Every step checks that the records it is about to read lie inside the
    // block, so a screen record that disagrees with the block cannot run
    // past it.
    size_t at = 0;
    // Testing n against size first keeps size - n from wrapping below zero. With size 32 and at
    // 28, a record of 8 bytes fails because 28 is greater than 24.
    auto fits = [&](size_t n) { return n <= size && at <= size - n; };

    if (!fits(sizeof(xConnSetup))) return false;
    xConnSetup setup{};
    SwapConnSetup(reinterpret_cast<const xConnSetup*>(from), &setup);
    std::memcpy(to, &setup, sizeof setup);
    at += sizeof(xConnSetup);

    // The vendor length is read from the source because the copy in to is already swapped: 17,
    // 0x0011, would read there as 4352. The vendor text and the pixmap formats consist of single
    // bytes, so one plain copy covers both.
    const size_t vendor = pad_to_4(reinterpret_cast<const xConnSetup*>(from)->nbytesVendor);
    const size_t formats = sizeof(xPixmapFormat) * static_cast<size_t>(screenInfo.numPixmapFormats);
    if (!fits(vendor + formats)) return false;
    std::memcpy(to + at, from + at, vendor + formats);
    at += vendor + formats;

    // The walk must follow the order in which the block was laid out: a root, then each of its
    // depths, each followed directly by its visuals. The same offset serves from and to, as
    // swapping changes no record's size.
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
            xDepth head{};
            head.depth = reinterpret_cast<const xDepth*>(from + at)->depth;
            head.nVisuals = Swap16(reinterpret_cast<const xDepth*>(from + at)->nVisuals);
            std::memcpy(to + at, &head, sizeof head);
            at += sizeof(xDepth);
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
    // A block longer than its records still counts as success; after a false return, to may be
    // partly filled and must not be sent.
    return true;
}

void WriteSConnectionInfo(ClientPtr client, int size, const char* block) {
    if (size <= 0) return;
    auto* swapped = static_cast<char*>(Xalloc(static_cast<unsigned long>(size)));
    // Running out of memory and a block too short for the screen records end alike: nothing is
    // written and the client is marked.
    if (!swapped || !SwapConnSetupInfo(block, swapped, static_cast<size_t>(size))) {
        Xfree(swapped);
        MarkClientException(client);
        return;
    }
    WriteToClient(client, size, swapped);
    Xfree(swapped);
}
