/*
 * Keeps a sparse bitmap of the resource identifiers in use and finds the lowest free one in a
 * range. Marking allocates the page table and then a page when first needed, and clearing a page's
 * last bit gives the page back, so a null page means that its identifiers are all free. Two
 * summaries, the full words of a page and the full pages of the map, let the search skip used
 * stretches, so marking and freeing must keep both exact. InitResourceIdMap has to come first, as
 * the other functions read the page pointer.
 */
#include "dix/resource_id_map.h"

#include <bit>
#include <cstring>

#include "operating_system.h"

namespace {

// A page covers 4,096 identifiers: 64 words of bits, small enough that a
// client with a few resources holds half a kilobyte, and 1,024 pages cover
// the 2^22 identifiers of a part, their full bits in 16 words.
constexpr int kPageBits = 12;
constexpr XID kIdsPerPage = XID{1} << kPageBits;
constexpr int kWordsPerPage = static_cast<int>(kIdsPerPage / 64);
constexpr int kPages = static_cast<int>((RESOURCE_ID_MASK + 1) / kIdsPerPage);
static_assert(kWordsPerPage == 64, "a page's full words fit one word of bits");
static_assert(kPages == 16 * 64, "the full pages fit ResourceIdMap::fullPages");

constexpr std::uint64_t kAllBits = ~std::uint64_t{0};

}  // namespace

struct ResourceIdPage {
    std::uint64_t words[kWordsPerPage];
    std::uint64_t fullWords;  // a bit per word whose bits are all set
    int used;                 // bits set
};

namespace {

bool PageFull(const ResourceIdMap& map, int page) {
    return (map.fullPages[page / 64] >> (page % 64)) & 1;
}

// The first page at or after page that is not full, or kPages.
int NextOpenPage(const ResourceIdMap& map, int page) {
    for (int w = page / 64; w < kPages / 64; w++) {
        std::uint64_t open = ~map.fullPages[w];
        // Pages before the start are masked off in its own word only: page 70 is bit 6 of word 1,
        // so bits 0 to 5 are dropped.
        if (w == page / 64) open &= kAllBits << (page % 64);
        if (open) return w * 64 + std::countr_zero(open);
    }
    return kPages;
}

}  // namespace

void InitResourceIdMap(ResourceIdMap& map) {
    map.pages = nullptr;
    std::memset(map.fullPages, 0, sizeof map.fullPages);
    map.fullPageCount = 0;
}

void FreeResourceIdMap(ResourceIdMap& map) {
    if (map.pages) {
        for (int p = 0; p < kPages; p++) Xfree(map.pages[p]);
        Xfree(map.pages);
    }
    // Leaves an empty map that can be used again, and a second call finds no table to free.
    InitResourceIdMap(map);
}

bool MarkResourceIdUsed(ResourceIdMap& map, XID offset) {
    offset &= RESOURCE_ID_MASK;
    if (!map.pages) {
        map.pages = static_cast<ResourceIdPage**>(Xalloc(sizeof(ResourceIdPage*) * kPages));
        if (!map.pages) return false;
        for (int p = 0; p < kPages; p++) map.pages[p] = nullptr;
    }
    const int p = static_cast<int>(offset >> kPageBits);
    ResourceIdPage*& page = map.pages[p];
    if (!page) {
        page = static_cast<ResourceIdPage*>(Xalloc(sizeof(ResourceIdPage)));
        // The table stays with this slot null, which still reads as a page of free identifiers, so
        // a later call can try again.
        if (!page) return false;
        std::memset(page, 0, sizeof *page);
    }
    // Offset 4165 is page 1, remainder 69, hence word 1, bit 5.
    const int w = static_cast<int>((offset % kIdsPerPage) / 64);
    const std::uint64_t bit = std::uint64_t{1} << (offset % 64);
    // Counting an identifier twice would make used reach 4,096 while some bits are still clear.
    if (page->words[w] & bit) return true;
    page->words[w] |= bit;
    page->used++;
    if (page->words[w] == kAllBits) page->fullWords |= std::uint64_t{1} << w;
    if (page->used == static_cast<int>(kIdsPerPage)) {
        map.fullPages[p / 64] |= std::uint64_t{1} << (p % 64);
        map.fullPageCount++;
    }
    return true;
}

void MarkResourceIdFree(ResourceIdMap& map, XID offset) {
    offset &= RESOURCE_ID_MASK;
    const int p = static_cast<int>(offset >> kPageBits);
    ResourceIdPage* page = map.pages ? map.pages[p] : nullptr;
    if (!page) return;
    const int w = static_cast<int>((offset % kIdsPerPage) / 64);
    const std::uint64_t bit = std::uint64_t{1} << (offset % 64);
    if (!(page->words[w] & bit)) return;
    // Only a page that was full leaves the summary, so fullPageCount drops once however many of
    // its identifiers are freed later.
    if (PageFull(map, p)) {
        map.fullPages[p / 64] &= ~(std::uint64_t{1} << (p % 64));
        map.fullPageCount--;
    }
    page->words[w] &= ~bit;
    page->fullWords &= ~(std::uint64_t{1} << w);
    if (--page->used == 0) {
        Xfree(page);
        map.pages[p] = nullptr;
    }
}

bool ResourceIdUsed(const ResourceIdMap& map, XID offset) {
    offset &= RESOURCE_ID_MASK;
    const ResourceIdPage* page = map.pages ? map.pages[offset >> kPageBits] : nullptr;
    return page && ((page->words[(offset % kIdsPerPage) / 64] >> (offset % 64)) & 1);
}

long FirstFreeResourceId(const ResourceIdMap& map, XID first, XID last) {
    if (first > last || last > RESOURCE_ID_MASK) return -1;
    if (map.fullPageCount == kPages) return -1;
    XID from = first;
    int p = static_cast<int>(from >> kPageBits);
    const int lastPage = static_cast<int>(last >> kPageBits);
    while (p <= lastPage) {
        if (PageFull(map, p)) {
            p = NextOpenPage(map, p);
            if (p > lastPage) return -1;
            from = static_cast<XID>(p) << kPageBits;
        }
        const ResourceIdPage* page = map.pages ? map.pages[p] : nullptr;
        // from is either first or the start of a page no later than lastPage, so it cannot exceed
        // last.
        if (!page) return static_cast<long>(from);
        // Words wholly in use are passed by their bit; the first word may
        // have free bits below from only.
        int w = static_cast<int>((from % kIdsPerPage) / 64);
        // Bits below from are set as if used: with from % 64 at 5, countr_one gives at least 5.
        std::uint64_t used = page->words[w] | ~(kAllBits << (from % 64));
        for (;;) {
            if (used != kAllBits) {
                const XID id = (static_cast<XID>(p) << kPageBits) | static_cast<XID>(w * 64 + std::countr_one(used));
                // This is the lowest free identifier from the start on, so if it lies past last
                // the range has none.
                return id <= last ? static_cast<long>(id) : -1;
            }
            // Shifting by 64 is undefined, so word 63 gets an empty mask and the search moves to
            // the next page.
            const std::uint64_t open = ~page->fullWords & (w + 1 < 64 ? kAllBits << (w + 1) : 0);
            if (!open) break;
            w = std::countr_zero(open);
            used = page->words[w];
        }
        p++;
        from = static_cast<XID>(p) << kPageBits;
    }
    return -1;
}
