/*
 * Keeps each window's properties as a singly linked list in the window's optional record, which
 * exists only when something needs it, so a window without that record has no properties. The
 * request handlers check length, mode, format, window and atoms first and change the list only
 * when all checks have passed, so a refused request leaves the properties as they were. Links (the
 * address of the pointer to a property) rather than properties are passed around where a record
 * may have to be taken out. Events are stamped with the shared currentTime, so the handlers that
 * may send one refresh it first. Values go out in pieces, with their items swapped to the client's
 * byte order where needed.
 */
#include "dix/properties.h"

#include <X11/Xproto.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>

#include "core_services.h"
#include "dix/atoms.h"
#include "dix/utilities.h"
#include "dix/windows.h"
#include "dix/dispatch.h"
#include "dix/events.h"
#include "dix/swap_replies.h"
#include "dix/swap_requests.h"
#include "operating_system.h"

namespace {

// A property's value is held and answered with 32-bit byte counts; a change
// that would make it longer is refused with BadAlloc.
constexpr uint64_t kMaxPropertyBytes = std::numeric_limits<CARD32>::max();

// Only the block is freed and no element destructors run, so the arrays may hold only types that
// need none, such as atoms, pointers and flags.
struct XfreeDeleter {
    void operator()(void* block) const { Xfree(block); }
};
// A heap temporary of one request, released on every path.
template <typename T>
using HeapArray = std::unique_ptr<T[], XfreeDeleter>;

// The caller tests the result for null and fills each element before reading it, as nothing is
// constructed here.
template <typename T>
[[nodiscard]] HeapArray<T> AllocateArray(size_t count) {
    // Without this test count * sizeof(T) could wrap to a small number and the caller would write
    // past a block that is too short.
    if (count > std::numeric_limits<size_t>::max() / sizeof(T)) return HeapArray<T>();
    // A count of 0 still asks for one byte, so an empty array is not mistaken for a failed
    // allocation.
    return HeapArray<T>(static_cast<T*>(Xalloc(count ? count * sizeof(T) : 1)));
}

// Widened to 64 bits before the multiplication: three items of format 32 give 3 * 4 = 12 bytes,
// and no 32-bit count can overflow the result. A format of 0 would give 0 bytes.
[[nodiscard]] uint64_t ByteSize(uint64_t items, int format) {
    return items * static_cast<uint64_t>(format / 8);
}

// Gives the address of the list head, not the first property, so that callers can replace the head
// itself. The address lies inside the optional record and is good only as long as that record is.
PropertyPtr* PropertyList(WindowPtr window) {
    return window->optional ? &window->optional->properties : nullptr;
}

// The link that points at the named property, or null.
PropertyPtr* FindPropertyLink(WindowPtr window, Atom name) {
    // The walk moves from the head pointer to the next field of each record, so the result can be
    // overwritten to unlink a property whether it is the first or a later one.
    PropertyPtr* link = PropertyList(window);
    if (!link) return nullptr;
    for (; *link; link = &(*link)->next) {
        if ((*link)->name == name) return link;
    }
    // Reached for an empty list as well as for a name that is not in it; callers need not tell
    // this from a window without an optional record.
    return nullptr;
}

// For callers that read or rename a property but do not take it out of the list.
PropertyPtr FindProperty(WindowPtr window, Atom name) {
    PropertyPtr* link = FindPropertyLink(window, name);
    return link ? *link : nullptr;
}

// The time is copied from currentTime as it stands, so a caller acting on a request must have
// called UpdateCurrentTime before, or the event carries an old time. The name is passed separately
// from the record, which lets a caller announce a property that is already unlinked.
void SendPropertyNotify(WindowPtr window, Atom name, int state) {
    xEvent event{};
    event.u.u.type = PropertyNotify;
    event.u.property.window = static_cast<CARD32>(window->header.id);
    event.u.property.atom = static_cast<CARD32>(name);
    event.u.property.time = currentTime.milliseconds;
    event.u.property.state = static_cast<BYTE>(state);
    DeliverEvents(window, &event, 1, nullptr);
}

// Releases the value and then the record that points at it. The property must already be out of
// its window's list, since the list is not touched here.
void FreeProperty(PropertyPtr property) {
    Xfree(property->data);
    Xfree(property);
}

// Takes the property at link out of the window's list. When the list
// becomes empty the window's optional record may no longer be needed.
void UnlinkProperty(WindowPtr window, PropertyPtr* link) {
    // The property is read through the link first because the next statement overwrites that link.
    // The callers keep their own pointer to the property: after this function link no longer leads
    // to it, and the caller still has to free it.
    PropertyPtr property = *link;
    *link = property->next;
    // The optional record is certain to exist here, as a link can only have come from a list
    // inside it. It must not be relied on after this call, and neither must a link to the list
    // head.
    if (!window->optional->properties) CheckWindowOptionalNeed(window);
}

// Writes len bytes of a property value to the client, 16- and 32-bit items
// turned around for a byte-swapped client (through the swapped-data
// writers, which leave the stored value as it is). A value may be larger
// than one write can carry, so it goes out in pieces of whole words (the
// output layer pads only the last one).
void WritePropertyValue(ClientPtr client, int format, const char* data, size_t len) {
    // A multiple of 4, so that no 16- or 32-bit item is split between two pieces and only the last
    // piece can need padding. A value of 2500000 bytes goes out as 1048576, 1048576 and 402848
    // bytes.
    constexpr size_t kPiece = size_t{1} << 20;
    // The writers take a non-const pointer; the cast only satisfies their signature.
    auto* bytes = const_cast<char*>(data);
    while (len > 0) {
        const size_t piece = std::min(len, kPiece);
        // A piece is at most kPiece bytes, so the narrowing to int loses nothing, whereas len
        // itself may exceed the range of int.
        const int size = static_cast<int>(piece);
        // Single bytes have no order, so format 8 takes the plain path even for a swapped client.
        if (!client->swapped || format == 8) {
            // A failed write ends the loop, as the rest of the value would have no reader.
            if (WriteToClient(client, size, bytes) < 0) return;
        } else {
            if (format == 32)
                CopySwap32Write(client, size, bytes);
            else
                CopySwap16Write(client, size, bytes);
            // The swapped-data writers are not asked for a result here; a failure shows in the
            // client's exception status instead.
            if (client->noClientException != Success) return;
        }
        bytes += piece;
        len -= piece;
    }
}

// For each of the n atoms: whether the same atom comes again later in the
// list. Sorting (atom, position) pairs keeps this n log n for the 65535
// atoms a request may list. False when no temporary could be had.
[[nodiscard]] bool MarkRepeatedAtoms(const CARD32* atoms, size_t n, HeapArray<bool>& repeated) {
    // The position travels with its atom, because after sorting it is the only way back to the
    // atom's place in the request.
    HeapArray<std::pair<CARD32, size_t>> order = AllocateArray<std::pair<CARD32, size_t>>(n);
    repeated = AllocateArray<bool>(n);
    if (!order || !repeated) return false;
    for (size_t i = 0; i < n; i++) {
        order[i] = {atoms[i], i};
        repeated[i] = false;
    }
    // Pairs compare by atom and then by position, so equal atoms end up side by side with the
    // earliest first. The list 5, 7, 5 becomes (5,0), (5,2), (7,1).
    std::sort(order.get(), order.get() + n);
    // Written as k + 1 < n rather than k < n - 1, which would wrap for n of 0.
    for (size_t k = 0; k + 1 < n; k++) {
        // Marks the earlier one of two equal neighbours, so the last occurrence stays unmarked.
        // For 5, 7, 5 only position 0 is marked; for three equal atoms the first two are.
        if (order[k].first == order[k + 1].first) repeated[order[k].second] = true;
    }
    return true;
}

}  // namespace

// Finds the property and either creates it, replaces its value or joins the new items to the old
// ones. In each branch the allocation comes before the record is altered, so a BadAlloc leaves an
// existing property intact. The mode and format are not checked here; the caller must pass valid
// ones, with value holding count items already in the server's byte order.
int ChangeWindowProperty(WindowPtr window, Atom name, Atom type, int format, int mode, unsigned long count,
                         const void* value, Bool sendEvent) {
    const uint64_t bytes = ByteSize(count, format);
    // The count is tested as well as the product, since a 64-bit count can wrap the product: 2^62
    // items of format 32 would come to 2^64 bytes, which is 0 in 64 bits and would pass the second
    // test.
    if (count > std::numeric_limits<CARD32>::max() || bytes > kMaxPropertyBytes) return BadAlloc;
    const char* newData = static_cast<const char*>(value);

    PropertyPtr property = FindProperty(window, name);
    // The mode plays no part for a property that does not exist yet: prepending or appending to
    // nothing simply sets the value.
    if (!property) {
        // The list head lives in the optional record, so the record has to be there before the new
        // property can be linked.
        if (!window->optional && !MakeWindowOptional(window)) return BadAlloc;
        property = static_cast<PropertyPtr>(Xalloc(sizeof(PropertyRecord)));
        if (!property) return BadAlloc;
        // An empty value still gets a one-byte block, so a null result here means failure and not
        // an empty property.
        char* data = static_cast<char*>(Xalloc(bytes ? bytes : 1));
        if (!data) {
            Xfree(property);
            return BadAlloc;
        }
        if (bytes) std::memcpy(data, newData, bytes);
        property->name = name;
        property->type = type;
        property->format = static_cast<short>(format);
        property->data = data;
        property->size = static_cast<CARD32>(count);
        // Linked in at the head, only once all fields are set and nothing more can fail.
        // ListProperties walks from the head and so names the newest property first.
        property->next = window->optional->properties;
        window->optional->properties = property;
    } else {
        // Old and new items become one array with one type and format, so both must agree. A
        // replacement brings its own and is exempt.
        if (mode != PropModeReplaceValue && (property->format != format || property->type != type)) {
            return BadMatch;
        }
        // Computed from the format stored with the old value, which in a replacement may differ
        // from the new format.
        const uint64_t oldBytes = ByteSize(property->size, property->format);
        if (mode == PropModeReplaceValue) {
            // A value of the same byte size is overwritten in place, even if its format changes:
            // four items of format 8 and one item of format 32 both take 4 bytes.
            if (bytes != oldBytes) {
                void* data = Xrealloc(property->data, bytes);
                if (!data) return BadAlloc;  // the old value stays
                property->data = data;
            }
            if (bytes) std::memcpy(property->data, newData, bytes);
            // The count, type and format change together with the data, as the byte size is worked
            // out from size and format wherever it is needed.
            property->size = static_cast<CARD32>(count);
            property->type = type;
            property->format = static_cast<short>(format);
        } else if (count != 0) {
            // The grown value in 64 bits: refused before anything changes
            // when it no longer fits the 32-bit item count or byte size.
            const uint64_t items = uint64_t{property->size} + count;
            // The formats are equal here, so items and total describe the same array: 3 items of
            // format 16 joined by 2 more make 5 items and 6 + 4 = 10 bytes.
            const uint64_t total = oldBytes + bytes;
            if (items > std::numeric_limits<CARD32>::max() || total > kMaxPropertyBytes) return BadAlloc;
            if (mode == PropModeAppendValue) {
                // The reallocation keeps the first oldBytes bytes, so only the new items need
                // copying, directly behind them.
                void* data = Xrealloc(property->data, total);
                if (!data) return BadAlloc;
                std::memcpy(static_cast<char*>(data) + oldBytes, newData, bytes);
                property->data = data;
            } else {
                // The old bytes have to move behind the new ones, so the value is put together in
                // a second block and the old block is released only after it has been copied.
                char* data = static_cast<char*>(Xalloc(total));
                if (!data) return BadAlloc;
                std::memcpy(data, newData, bytes);
                if (oldBytes) std::memcpy(data + bytes, property->data, oldBytes);
                Xfree(property->data);
                property->data = data;
            }
            property->size = static_cast<CARD32>(items);
        }
    }
    // Also reached when no items were prepended or appended: the value is unchanged, but the event
    // is still sent and the result is Success.
    if (sendEvent) SendPropertyNotify(window, name, PropertyNewValue);
    return Success;
}

// A missing property is not an error and produces no event. The property leaves the list before
// the event goes out and is freed last.
int DeleteProperty(WindowPtr window, Atom name) {
    PropertyPtr* link = FindPropertyLink(window, name);
    if (!link) return Success;
    PropertyPtr property = *link;
    UnlinkProperty(window, link);
    SendPropertyNotify(window, name, PropertyDelete);
    FreeProperty(property);
    return Success;
}

// Takes properties off the head one at a time, so the list is consistent whenever an event is
// delivered. The optional record is left in place even when the list is empty, because list points
// into it and is read again by the loop test.
void DeleteAllWindowProperties(WindowPtr window) {
    PropertyPtr* list = PropertyList(window);
    if (!list) return;
    while (PropertyPtr property = *list) {
        *list = property->next;
        // The name is read from the record, so the event has to come before the record is freed.
        SendPropertyNotify(window, property->name, PropertyDelete);
        FreeProperty(property);
    }
}

// Sets the reply's protocol fields but not its padding, so the caller should hand in a zeroed
// reply. The type and format are passed on as given; ProcGetProperty uses None and 0 for a
// property the window does not have.
int NullPropertyReply(ClientPtr client, Atom type, int format, xGetPropertyReply* reply) {
    reply->type = X_Reply;
    reply->sequenceNumber = static_cast<CARD16>(client->sequence);
    reply->nItems = 0;
    reply->length = 0;
    reply->bytesAfter = 0;
    reply->propertyType = static_cast<CARD32>(type);
    reply->format = static_cast<CARD8>(format);
    WriteReplyToClient(client, sizeof(xGetPropertyReply), reply);
    return client->noClientException;
}

// The order of the checks decides which error a request with several mistakes gets: mode, format,
// length, window, property atom, then type atom. For a bad value or atom, errorValue is set to the
// offender before returning.
int ProcChangeProperty(ClientPtr client) {
    const auto* stuff = RequestAtLeast<xChangePropertyReq>(client);
    if (!stuff) return BadLength;
    UpdateCurrentTime();
    const int mode = stuff->mode;
    if (mode != PropModeReplaceValue && mode != PropModePrependValue && mode != PropModeAppendValue) {
        client->errorValue = static_cast<XID>(mode);
        return BadValue;
    }
    const int format = stuff->format;
    // Has to come before the length check, which derives the value's byte size from the format.
    if (format != 8 && format != 16 && format != 32) {
        client->errorValue = static_cast<XID>(format);
        return BadValue;
    }
    const CARD32 count = stuff->nUnits;
    // At this limit and 32 bits an item the value takes 0xFFFFFFE4 bytes, which still fits in 32
    // bits.
    if (count > 0x3FFFFFF9u) return BadLength;
    // Ties the count claimed in the request to the bytes that came with it; without it the copy in
    // ChangeWindowProperty could read beyond the request.
    if (!RequestWithBytes<xChangePropertyReq>(client, ByteSize(count, format))) return BadLength;
    WindowPtr window = LookupWindow(stuff->window, client);
    if (!window) return BadWindow;
    if (!ValidAtom(stuff->property)) {
        client->errorValue = stuff->property;
        return BadAtom;
    }
    if (!ValidAtom(stuff->type)) {
        client->errorValue = stuff->type;
        return BadAtom;
    }
    // The items start right behind the fixed part of the request, hence stuff + 1.
    const int err = ChangeWindowProperty(window, stuff->property, stuff->type, format, mode, count, stuff + 1, TRUE);
    if (err != Success) return err;
    return client->noClientException;
}

// Deleting a property the window does not have succeeds without an event, as DeleteProperty does
// not treat it as an error.
int ProcDeleteProperty(ClientPtr client) {
    const auto* stuff = RequestExactly<xDeletePropertyReq>(client);
    if (!stuff) return BadLength;
    UpdateCurrentTime();
    WindowPtr window = LookupWindow(stuff->window, client);
    if (!window) return BadWindow;
    if (!ValidAtom(stuff->property)) {
        client->errorValue = stuff->property;
        return BadAtom;
    }
    const int result = DeleteProperty(window, stuff->property);
    // Delivering the event may have put the requesting client itself into an exception state,
    // which takes precedence over the result.
    if (client->noClientException != Success) return client->noClientException;
    return result;
}

// Answers with a slice of the value, given by an offset and a length in 4-byte units, and deletes
// the property afterwards if asked to and if the slice reached the end of the value. A type that
// does not match is not an error: the reply then describes the property without its value.
int ProcGetProperty(ClientPtr client) {
    const auto* stuff = RequestExactly<xGetPropertyReq>(client);
    if (!stuff) return BadLength;
    // Only a deletion sends an event from here, so a plain read leaves the time alone.
    if (stuff->c_delete) UpdateCurrentTime();
    WindowPtr window = LookupWindow(stuff->window, client);
    if (!window) return BadWindow;
    if (!ValidAtom(stuff->property)) {
        client->errorValue = stuff->property;
        return BadAtom;
    }
    // The flag may hold just the two protocol values; any other byte is refused, although the test
    // above already took it for true.
    if (stuff->c_delete != xFalse && stuff->c_delete != xTrue) {
        client->errorValue = stuff->c_delete;
        return BadValue;
    }
    // AnyPropertyType is no atom, so it must be let through before the atom check.
    if (stuff->type != AnyPropertyType && !ValidAtom(stuff->type)) {
        client->errorValue = stuff->type;
        return BadAtom;
    }

    // Zeroed so that the padding sent to the client holds no stray memory.
    xGetPropertyReply reply{};
    PropertyPtr* link = FindPropertyLink(window, stuff->property);
    if (!link) return NullPropertyReply(client, None, 0, &reply);
    PropertyPtr property = *link;

    // Byte sizes and the offset in 64 bits: a long offset times four does
    // not wrap into a slice of the value it does not name.
    const uint64_t n = ByteSize(property->size, property->format);
    reply.type = X_Reply;
    reply.sequenceNumber = static_cast<CARD16>(client->sequence);
    reply.format = static_cast<CARD8>(property->format);
    reply.propertyType = static_cast<CARD32>(property->type);
    // The client learns the actual type and format and, in bytesAfter, the full size, so it can
    // ask again. The return comes before the deletion, so a mismatch never removes the property.
    if (stuff->type != AnyPropertyType && stuff->type != property->type) {
        reply.bytesAfter = static_cast<CARD32>(n);
        reply.length = 0;
        reply.nItems = 0;
        WriteReplyToClient(client, sizeof reply, &reply);
        return Success;
    }

    const uint64_t offset = uint64_t{stuff->longOffset} * 4;
    // An offset equal to the size is allowed and gives an empty slice. For a 10-byte value a
    // longOffset of 2 is byte 8 and valid, while 3 is byte 12 and refused. The test also keeps n -
    // offset below from wrapping.
    if (n < offset) {
        client->errorValue = stuff->longOffset;
        return BadValue;
    }
    // Takes what is left or what was asked for, whichever is less. With 10 bytes of format 16,
    // longOffset 1 and longLength 1, offset is 4 and len is min(6, 4) = 4, leaving bytesAfter 2,
    // length 1 and nItems 2. With longLength 2, len is 6, leaving bytesAfter 0, length (6 + 3) / 4
    // = 2 and nItems 3.
    const uint64_t len = std::min<uint64_t>(n - offset, uint64_t{stuff->longLength} * 4);
    reply.bytesAfter = static_cast<CARD32>(n - (offset + len));
    reply.length = static_cast<CARD32>((len + 3) / 4);
    reply.nItems = static_cast<CARD32>(len / static_cast<unsigned>(property->format / 8));
    // A property is deleted only once its end has been read, so a client can fetch a long value in
    // slices with the delete flag set each time and lose nothing.
    const bool deleting = stuff->c_delete && reply.bytesAfter == 0;

    // The event is sent ahead of the reply, while the property is still in the list.
    if (deleting) SendPropertyNotify(window, property->name, PropertyDelete);
    WriteReplyToClient(client, sizeof reply, &reply);
    WritePropertyValue(client, property->format, static_cast<const char*>(property->data) + offset, len);
    // The value was written straight from the property's own block, so the record can go only now.
    // The link found at the start is used again here, so nothing in between may change the
    // window's list.
    if (deleting) {
        UnlinkProperty(window, link);
        FreeProperty(property);
    }
    return client->noClientException;
}

// Walks the list twice, once to count and once to copy the names, so the list must not change
// between the two passes.
int ProcListProperties(ClientPtr client) {
    const auto* stuff = RequestExactly<xResourceReq>(client);
    if (!stuff) return BadLength;
    WindowPtr window = LookupWindow(stuff->id, client);
    if (!window) return BadWindow;

    size_t count = 0;
    // Without an optional record the count stays 0 and the client gets a reply with no atoms.
    if (PropertyPtr* list = PropertyList(window)) {
        for (PropertyPtr p = *list; p; p = p->next) count++;
    }
    // The reply holds a 16-bit count of atoms.
    if (count > std::numeric_limits<CARD16>::max()) return BadAlloc;
    HeapArray<Atom> atoms;
    if (count) {
        // Allocated before the reply is written, while a failure can still be answered with an
        // error.
        atoms = AllocateArray<Atom>(count);
        if (!atoms) return BadAlloc;
        size_t i = 0;
        // The head can be dereferenced without a test, as a count above 0 proves that the list
        // exists.
        for (PropertyPtr p = *PropertyList(window); p; p = p->next) atoms[i++] = p->name;
    }

    xListPropertiesReply reply{};
    reply.type = X_Reply;
    reply.sequenceNumber = static_cast<CARD16>(client->sequence);
    // The reply length counts 4-byte words, and each atom takes one.
    reply.length = static_cast<CARD32>(count);
    reply.nProperties = static_cast<CARD16>(count);
    WriteReplyToClient(client, sizeof reply, &reply);
    if (count) {
        // Atoms go out as 32-bit words whatever the width of Atom here.
        HeapArray<CARD32> words = AllocateArray<CARD32>(count);
        // The reply already promises count words, so an error can no longer take its place in the
        // stream; the client is marked instead.
        if (!words) {
            MarkClientException(client);
            return client->noClientException;
        }
        for (size_t i = 0; i < count; i++) {
            // The words are a private copy, so they can be swapped here and sent with the plain
            // writer.
            words[i] = client->swapped ? Swap32(static_cast<CARD32>(atoms[i])) : static_cast<CARD32>(atoms[i]);
        }
        // The count is at most 65535, so the size is at most 262140 bytes and fits an int.
        WriteToClient(client, static_cast<int>(count * 4), words.get());
    }
    return client->noClientException;
}

// Moves values between the listed properties by renaming the records; no value is copied. All
// atoms are checked and all properties looked up before the first rename, so a bad list changes
// nothing.
int ProcRotateProperties(ClientPtr client) {
    const auto* stuff = RequestAtLeast<xRotatePropertiesReq>(client);
    if (!stuff) return BadLength;
    const size_t n = stuff->nAtoms;
    if (!RequestWithBytes<xRotatePropertiesReq>(client, 4 * n)) return BadLength;
    UpdateCurrentTime();
    WindowPtr window = LookupWindow(stuff->window, client);
    if (!window) return BadWindow;
    // An empty list is done here, which also keeps the remainder by count below from dividing by
    // zero.
    if (n == 0) return Success;

    const auto* atoms = reinterpret_cast<const CARD32*>(stuff + 1);
    HeapArray<PropertyPtr> found = AllocateArray<PropertyPtr>(n);
    if (!found) return BadAlloc;
    HeapArray<bool> repeated;
    if (!MarkRepeatedAtoms(atoms, n, repeated)) return BadAlloc;
    for (size_t i = 0; i < n; i++) {
        if (!ValidAtom(atoms[i])) {
            client->errorValue = atoms[i];
            return BadAtom;
        }
        // A repeated atom would have one record renamed twice and leave another name without a
        // record, so it is refused. Being marked at its first occurrence, it is caught there,
        // before that property is looked up.
        if (repeated[i]) return BadMatch;
        // The records are remembered before any rename, since a lookup by name during the second
        // loop could find a record that has already received its new name.
        found[i] = FindProperty(window, atoms[i]);
        if (!found[i]) return BadMatch;
    }

    const long count = static_cast<long>(n);
    long delta = stuff->nPositions;
    // A rotation by a whole number of turns leaves each name where it is, so no events are sent.
    if (delta % count == 0) return Success;
    delta %= count;
    // The remainder of a negative number is negative or zero in C++, so it is moved into the range
    // 1 to count - 1. With 3 atoms, nPositions of -1 becomes 2 and -4 becomes -1 and then 2.
    if (delta < 0) delta += count;
    for (size_t i = 0; i < n; i++) {
        SendPropertyNotify(window, atoms[i], PropertyNewValue);
        // The value known by atom i is from now on known by the atom delta places further on,
        // wrapping at the end. For atoms 10, 20, 30 and delta 1 the records are renamed 20, 30,
        // 10, so property 20 now has the value that 10 had.
        found[i]->name = atoms[(static_cast<long>(i) + delta) % count];
    }
    return Success;
}
