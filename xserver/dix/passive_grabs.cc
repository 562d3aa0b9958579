/*
 * Builds passive grab records, decides when two of them overlap, and edits the list that hangs off
 * a window's optional record. A listed grab is also a registered resource, so it leaves through
 * FreeResource, whose delete procedure DeletePassiveGrab unlinks and frees it. Adding looks for
 * conflicts first, then links and registers; removing plans its changes in work arrays and applies
 * them once nothing more can fail. Both rest on the same detail rules. The confinedGrabs count has
 * to follow every change of a confineTo field, because the walk for a destroyed window is skipped
 * when it is zero.
 */
#include "dix/passive_grabs.h"

#include <cstring>

#include "dix/cursors.h"
#include "dix/resources.h"
#include "dix/windows.h"
#include "input_device_records.h"
#include "operating_system.h"
#include "resource_records.h"
#include "screen_records.h"
#include "window_records.h"

namespace {

constexpr CARD16 kAnyModifier = AnyModifier;  // the wildcard of a modifier detail
constexpr CARD16 kAnyDetail = 0;              // AnyKey, AnyButton
constexpr size_t kMaskBytes = GrabDetailMaskWords * sizeof(CARD32);

// Grabs made with a confine window that they still name; the tree walk of
// a destroyed window is needed only while there are any.
long confinedGrabs = 0;

// The client is read back out of the resource id, which works because CreateGrab draws that id
// from the client's own range.
int Owner(const GrabRecord* grab) {
    return CLIENT_ID(grab->resource);
}

// The first detail is a wildcard that still covers the second's value.
bool IsInGrabMask(const GrabDetail& first, const GrabDetail& second, CARD16 wildcard) {
    // An exact first detail covers nothing by this rule; equal exact values are left to
    // IdenticalExactDetails.
    if (first.exact != wildcard) return false;
    if (!first.exceptions) return true;
    // A wildcard with a map may have lost values, so it is not taken to cover another wildcard.
    if (second.exact == wildcard) return false;
    // Values beyond the map are never taken out of it, but a wildcard grab
    // with a map covers only what the map lists.
    if (second.exact >= GrabDetailMaskWords * 32) return false;
    return GrabDetailMaskHas(first.exceptions, second.exact);
}

bool IdenticalExactDetails(CARD16 first, CARD16 second, CARD16 wildcard) {
    return first != wildcard && second != wildcard && first == second;
}

bool DetailSupersedesSecond(const GrabDetail& first, const GrabDetail& second, CARD16 wildcard) {
    return IsInGrabMask(first, second, wildcard) || IdenticalExactDetails(first.exact, second.exact, wildcard);
}

WindowOptPtr Optional(WindowPtr window) {
    return window ? window->optional : nullptr;
}

// A work array that a client can make long: from the heap, freed on every
// return.
template <typename T>
class WorkArray {
public:
    // The items are not set here, and ok() has to be checked before the first index.
    explicit WorkArray(size_t count) : items_(static_cast<T*>(Xalloc(count * sizeof(T)))) {}
    ~WorkArray() { Xfree(items_); }
    WorkArray(const WorkArray&) = delete;
    WorkArray& operator=(const WorkArray&) = delete;
    [[nodiscard]] bool ok() const { return items_ != nullptr; }
    T& operator[](size_t i) { return items_[i]; }

private:
    T* items_;
};

}  // namespace

// The new grab is on no list and is not yet a resource, so until it is registered the caller gets
// rid of it with FreeGrab.
GrabPtr CreateGrab(int clientIndex, DeviceIntPtr device, WindowPtr window, Mask eventMask, Bool ownerEvents,
                   Bool keyboardMode, Bool pointerMode, DeviceIntPtr modifierDevice, unsigned modifiers, int type,
                   KeyCode keyOrButton, WindowPtr confineTo, CursorPtr cursor) {
    auto* grab = static_cast<GrabPtr>(Xalloc(sizeof(GrabRecord)));
    if (!grab) return nullptr;
    *grab = GrabRecord{};
    grab->resource = FakeClientID(clientIndex);
    grab->device = device;
    grab->coreGrab = (device == inputInfo.keyboard || device == inputInfo.pointer) ? 1 : 0;
    grab->window = window;
    grab->eventMask = eventMask;
    // The low bit alone is kept: an argument of 3 is stored as 1, and 2 as 0.
    grab->ownerEvents = ownerEvents & 1;
    grab->keyboardMode = keyboardMode & 1;
    grab->pointerMode = pointerMode & 1;
    grab->modifiersDetail = GrabDetail{static_cast<CARD16>(modifiers), nullptr};
    grab->modifierDevice = modifierDevice;
    grab->coreMods = (modifierDevice == inputInfo.keyboard || modifierDevice == inputInfo.pointer) ? 1 : 0;
    grab->type = static_cast<CARD8>(type);
    grab->detail = GrabDetail{keyOrButton, nullptr};
    grab->confineTo = confineTo;
    if (confineTo) confinedGrabs++;
    grab->cursor = cursor;
    if (cursor) cursor->refCount++;
    return grab;
}

void FreeGrab(GrabPtr grab) {
    if (!grab) return;
    Xfree(grab->modifiersDetail.exceptions);
    Xfree(grab->detail.exceptions);
    // A grab whose confine window was destroyed has a null confineTo and was uncounted then, so it
    // is not counted down twice.
    if (grab->confineTo) confinedGrabs--;
    if (grab->cursor) (void)FreeCursor(grab->cursor, 0);
    Xfree(grab);
}

// A grab that is not on the list is still freed. The split grabs of DeletePassiveGrabFromList
// depend on this, as they are registered before they are linked.
int DeletePassiveGrab(pointer value, XID) {
    auto* grab = static_cast<GrabPtr>(value);
    WindowPtr window = grab->window;
    if (WindowOptPtr optional = Optional(window)) {
        for (GrabPtr* link = &optional->passiveGrabs; *link; link = &(*link)->next) {
            if (*link != grab) continue;
            *link = grab->next;
            // This call may free the optional record that link points into, so the loop must be
            // left without another step.
            if (!optional->passiveGrabs) CheckWindowOptionalNeed(window);
            break;
        }
    }
    FreeGrab(grab);
    return Success;
}

CARD32* DeleteDetailFromMask(const CARD32* map, unsigned value) {
    auto* copy = static_cast<CARD32*>(Xalloc(kMaskBytes));
    if (!copy) return nullptr;
    if (map)
        std::memcpy(copy, map, kMaskBytes);
    else
        std::memset(copy, 0xFF, kMaskBytes);
    // Value 38 clears bit 6 of word 1 (38 >> 5 is 1, 38 & 31 is 6). A value beyond the map clears
    // nothing, yet IsInGrabMask refuses such values once a map exists.
    if (value < GrabDetailMaskWords * 32) copy[value >> 5] &= ~(1u << (value & 31));
    return copy;
}

// Both details must be covered. Any modifier with key 38 supersedes Shift with key 38, but not
// Shift with any key.
Bool GrabSupersedesSecond(const GrabRecord* first, const GrabRecord* second) {
    return DetailSupersedesSecond(first->modifiersDetail, second->modifiersDetail, kAnyModifier) &&
           DetailSupersedesSecond(first->detail, second->detail, kAnyDetail);
}

// Two grabs can overlap though neither supersedes the other: any modifier with key 38 and Shift
// with any key meet at Shift with key 38. The two crossed tests at the end find such pairs. The
// window is not compared, as the callers walk the list of a single window.
Bool GrabMatchesSecond(const GrabRecord* first, const GrabRecord* second) {
    if (first->device != second->device || first->modifierDevice != second->modifierDevice ||
        first->type != second->type)
        return FALSE;
    if (GrabSupersedesSecond(first, second) || GrabSupersedesSecond(second, first)) return TRUE;
    if (DetailSupersedesSecond(second->detail, first->detail, kAnyDetail) &&
        DetailSupersedesSecond(first->modifiersDetail, second->modifiersDetail, kAnyModifier))
        return TRUE;
    if (DetailSupersedesSecond(first->detail, second->detail, kAnyDetail) &&
        DetailSupersedesSecond(second->modifiersDetail, first->modifiersDetail, kAnyModifier))
        return TRUE;
    return FALSE;
}

int AddPassiveGrabToList(GrabPtr grab) {
    WindowPtr window = grab->window;
    if (WindowOptPtr optional = Optional(window)) {
        for (GrabPtr other = optional->passiveGrabs; other; other = other->next) {
            // Overlapping grabs of the same client are no conflict; the newer one simply goes in
            // front.
            if (GrabMatchesSecond(grab, other) && Owner(grab) != Owner(other)) {
                FreeGrab(grab);
                return BadAccess;
            }
        }
    }
    if (!window->optional && !MakeWindowOptional(window)) {
        FreeGrab(grab);
        return BadAlloc;
    }
    // Linking comes before registering, because a failed AddResource runs the delete procedure,
    // which must find the grab on the list to unlink it.
    grab->next = window->optional->passiveGrabs;
    window->optional->passiveGrabs = grab;
    // A failed registration has taken the grab off the list and freed it.
    if (!AddResource(grab->resource, ResourceTypePassiveGrab, grab)) return BadAlloc;
    return Success;
}

// Works in two phases. The loop collects grabs to delete, replacement maps and split grabs while
// the listed grabs stay untouched; the changes are applied after it, where no allocation is left
// that could fail halfway.
Bool DeletePassiveGrabFromList(const GrabRecord* minuend) {
    WindowPtr window = minuend->window;
    WindowOptPtr optional = Optional(window);
    size_t count = 0;
    for (GrabPtr grab = optional ? optional->passiveGrabs : nullptr; grab; grab = grab->next) count++;
    // Past this point the list has an entry, so optional is not null.
    if (count == 0) return TRUE;

    // One entry per grab is enough for each array: a grab is deleted, or
    // has one field replaced and at most one new grab made from it.
    WorkArray<GrabPtr> deletes(count);
    WorkArray<GrabPtr> adds(count);
    WorkArray<CARD32**> fields(count);
    WorkArray<CARD32*> maps(count);
    if (!deletes.ok() || !adds.ok() || !fields.ok() || !maps.ok()) return FALSE;
    size_t deleteCount = 0, addCount = 0, updateCount = 0;
    bool ok = true;

    auto update = [&](GrabDetail& detail, unsigned value) {
        CARD32* map = DeleteDetailFromMask(detail.exceptions, value);
        if (!map) {
            ok = false;
            return;
        }
        // The field's address and its new map are kept as a pair; the live map stays in use until
        // the commit.
        fields[updateCount] = &detail.exceptions;
        maps[updateCount] = map;
        updateCount++;
    };

    for (GrabPtr grab = optional->passiveGrabs; grab && ok; grab = grab->next) {
        if (Owner(grab) != Owner(minuend) || !GrabMatchesSecond(grab, minuend)) continue;
        const bool grabAnyDetail = grab->detail.exact == kAnyDetail;
        const bool grabAnyModifier = grab->modifiersDetail.exact == kAnyModifier;
        const bool minuendAnyDetail = minuend->detail.exact == kAnyDetail;
        const bool minuendAnyModifier = minuend->modifiersDetail.exact == kAnyModifier;
        // A matching grab with two exact details ends here, since whatever matches it also covers
        // it. The branches below therefore deal with at least one wildcard in the grab.
        if (GrabSupersedesSecond(minuend, grab)) {
            deletes[deleteCount++] = grab;
        } else if (grabAnyDetail && !grabAnyModifier) {
            // Shift with any key, less Shift with key 38, becomes Shift with any key but 38. The
            // grab's modifier is fully covered by minuend, so excluding the key is enough.
            update(grab->detail, minuend->detail.exact);
        } else if (grabAnyModifier && !grabAnyDetail) {
            // The mirror case: key 38 with any modifier, less Shift with key 38, keeps key 38 with
            // any modifier but Shift.
            update(grab->modifiersDetail, minuend->modifiersDetail.exact);
        } else if (!minuendAnyDetail && !minuendAnyModifier) {
            // The wildcard grab loses the key or button; a new grab keeps
            // that key or button with every modifier set but minuend's.
            update(grab->detail, minuend->detail.exact);
            if (!ok) break;
            // One map cannot leave out a single pair. Taking Shift with key 38 from any key with
            // any modifier leaves any key but 38 in the old grab, and this one holds key 38 with
            // any modifier but Shift.
            GrabPtr split =
                CreateGrab(Owner(grab), grab->device, grab->window, grab->eventMask, grab->ownerEvents,
                           grab->keyboardMode, grab->pointerMode, grab->modifierDevice, kAnyModifier, grab->type,
                           static_cast<KeyCode>(minuend->detail.exact), grab->confineTo, grab->cursor);
            if (!split) {
                ok = false;
                break;
            }
            // CreateGrab starts this flag at zero. Without the copy, the split of a grab that lost
            // its confine window would look like one that never had any.
            split->confineToGone = grab->confineToGone;
            // Starting from the old grab's modifier map keeps modifiers that were taken out
            // earlier from coming back.
            split->modifiersDetail.exceptions =
                DeleteDetailFromMask(grab->modifiersDetail.exceptions, minuend->modifiersDetail.exact);
            if (!split->modifiersDetail.exceptions) {
                // Not a resource yet, so it is freed directly; the splits already in adds are
                // resources and go through FreeResource below.
                FreeGrab(split);
                ok = false;
                break;
            }
            // A failed registration has freed the grab already.
            if (!AddResource(split->resource, ResourceTypePassiveGrab, split)) {
                ok = false;
                break;
            }
            adds[addCount++] = split;
        } else if (minuendAnyDetail) {
            // Both of the grab's details are wildcards here. Taking out Shift with any key needs
            // just the modifier map.
            update(grab->modifiersDetail, minuend->modifiersDetail.exact);
        } else {
            // Taking out key 38 with any modifier needs just the key map.
            update(grab->detail, minuend->detail.exact);
        }
    }

    if (!ok) {
        for (size_t i = 0; i < addCount; i++) FreeResource(adds[i]->resource, ResourceTypeNone);
        // These maps were not yet stored in a grab, so freeing them leaves the listed grabs as
        // they were.
        for (size_t i = 0; i < updateCount; i++) Xfree(maps[i]);
        return FALSE;
    }
    // The new grabs go on first: every grab they came from stays listed,
    // so the list cannot empty (and the optional record go) in between.
    for (size_t i = 0; i < addCount; i++) {
        adds[i]->next = window->optional->passiveGrabs;
        window->optional->passiveGrabs = adds[i];
    }
    for (size_t i = 0; i < updateCount; i++) {
        // The old map goes only now that its replacement is certain; it may be null when the
        // wildcard had no exceptions.
        Xfree(*fields[i]);
        *fields[i] = maps[i];
    }
    // Each call unlinks its grab through DeletePassiveGrab and may empty the list, so the optional
    // record must not be used afterwards.
    for (size_t i = 0; i < deleteCount; i++) FreeResource(deletes[i]->resource, ResourceTypeNone);
    return TRUE;
}

void PassiveGrabsLoseConfineWindow(WindowPtr window) {
    // The count spares the walk over the whole window tree when no grab names a confine window.
    if (confinedGrabs <= 0 || !WindowTable) return;
    // Every window of every screen, in pre-order through the parent links.
    for (int i = 0; i < screenInfo.numScreens; i++) {
        WindowPtr root = WindowTable[i];
        for (WindowPtr w = root; w;) {
            if (w->optional) {
                for (GrabPtr grab = w->optional->passiveGrabs; grab; grab = grab->next) {
                    if (grab->confineTo != window) continue;
                    grab->confineTo = nullptr;
                    // The flag tells this grab apart from one made without a confine window, whose
                    // confineTo is null as well.
                    grab->confineToGone = 1;
                    confinedGrabs--;
                }
            }
            if (w->firstChild) {
                w = w->firstChild;
                continue;
            }
            while (w != root && !w->nextSibling) w = w->parent;
            // The climb stops at the root or at a window with a next sibling. Reaching the root
            // ends this screen's walk.
            w = w == root ? nullptr : w->nextSibling;
        }
    }
}
