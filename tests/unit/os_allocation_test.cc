// The memory the server can have: the limits control-group files state,
// and a usable total that is never above the machine's physical memory.
// gtest comes first: the X headers define None, which gtest uses as a name.
#include <gtest/gtest.h>

#include "os/allocation.h"

#include <unistd.h>

#include <cstdint>

namespace {

TEST(Allocation, ControlGroupFilesGiveTheirLimit) {
    struct Case {
        const char* text;
        size_t limit;
    };
    const Case cases[] = {
        {"max\n", SIZE_MAX},                                      // the unified layout's "no limit"
        {"2147483648\n", size_t{2147483648}},                     // a byte count
        {"  4096", 4096},                                         // blanks before it
        {"9223372036854771712\n", size_t{9223372036854771712u}},  // the older layout's "no limit"
        {"0\n", SIZE_MAX},                                        // nothing usable
        {"", SIZE_MAX},
        {"-5\n", SIZE_MAX},
        {"99999999999999999999999\n", SIZE_MAX},  // past 64 bits
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(CgroupLimitFromText(c.text), c.limit);
    }
    EXPECT_EQ(CgroupLimitFromText(nullptr), SIZE_MAX);
}

TEST(Allocation, UsableMemoryIsAtMostThePhysicalMemory) {
    const size_t physical = static_cast<size_t>(sysconf(_SC_PHYS_PAGES)) * static_cast<size_t>(sysconf(_SC_PAGE_SIZE));
    const size_t usable = UsableMemoryBytes();
    EXPECT_GT(usable, 0u);
    EXPECT_LE(usable, physical);
}

}  // namespace
