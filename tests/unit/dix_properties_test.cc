// Window properties in-process: values that would outgrow the 32-bit item
// count or byte size, the modes of a change, and the optional record a
// property needs. The requests themselves are driven end to end.
// gtest comes first: the X headers define None, which gtest uses as a name.
#include <gtest/gtest.h>

#include "dix/properties.h"

#include <cstring>
#include <string>

#include "dix/windows.h"
#include "operating_system.h"
#include "property_records.h"
#include "window_records.h"

namespace {

constexpr Atom kName = 100;
constexpr Atom kOther = 101;
constexpr Atom kString = 31;

// A root window (it keeps its optional record) and a child without one.
class Props : public testing::Test {
protected:
    void SetUp() override {
        root.optional = static_cast<WindowOptPtr>(Xcalloc(sizeof(WindowOptionalRecord)));
        ASSERT_NE(root.optional, nullptr);
        root.optional->backingBitPlanes = ~CARD32{0};
        root.header.id = 0x40;
        child.parent = &root;
        child.header.id = 0x200001;
        child.cursorIsNone = 1;
    }
    void TearDown() override {
        DeleteAllWindowProperties(&child);
        DeleteAllWindowProperties(&root);
        Xfree(child.optional);
        Xfree(root.optional);
    }

    PropertyPtr Head(WindowPtr window) { return window->optional ? window->optional->properties : nullptr; }
    std::string Value(PropertyPtr p) {
        return std::string(static_cast<const char*>(p->data), p->size * static_cast<unsigned>(p->format / 8));
    }

    WindowRecord root{};
    WindowRecord child{};
};

TEST_F(Props, GrowthPastThirtyTwoBitsIsRefusedAndKeepsTheValue) {
    struct Case {
        const char* name;
        int format;
        CARD32 storedItems;  // what the record claims before the change
        int mode;
        unsigned long count;
    };
    const Case cases[] = {
        {"append past 2^32 items", 8, 0xFFFFFFF0u, PropModeAppendValue, 0x20},
        {"prepend past 2^32 items", 8, 0xFFFFFFF0u, PropModePrependValue, 0x20},
        {"append past 2^32 bytes", 32, 0x3FFFFFFFu, PropModeAppendValue, 1},
        {"prepend past 2^32 bytes", 16, 0x7FFFFFFFu, PropModePrependValue, 1},
        {"replace with 2^32 bytes", 32, 1, PropModeReplaceValue, 0x40000000ul},
        {"a new value of 2^32 items", 8, 1, PropModeReplaceValue, 0x100000000ul},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CARD32 seed = 0x11223344;
        ASSERT_EQ(ChangeWindowProperty(&root, kName, kString, c.format, PropModeReplaceValue, 4 / (c.format / 8), &seed,
                                       FALSE),
                  Success);
        PropertyPtr p = Head(&root);
        ASSERT_NE(p, nullptr);
        void* const data = p->data;
        // Only the count is large: the change must be refused before the
        // block is touched or resized.
        p->size = c.storedItems;
        EXPECT_EQ(ChangeWindowProperty(&root, kName, kString, c.format, c.mode, c.count, &seed, FALSE), BadAlloc);
        EXPECT_EQ(p->data, data);
        EXPECT_EQ(p->size, c.storedItems);
        EXPECT_EQ(p->format, c.format);
        EXPECT_EQ(Head(&root), p);
        p->size = 4 / static_cast<CARD32>(c.format / 8);
        EXPECT_EQ(std::memcmp(p->data, &seed, 4), 0);
        EXPECT_EQ(DeleteProperty(&root, kName), Success);
    }
}

TEST_F(Props, ModesKeepPlaceAndOrder) {
    ASSERT_EQ(ChangeWindowProperty(&root, kName, kString, 8, PropModeReplaceValue, 3, "mid", FALSE), Success);
    ASSERT_EQ(ChangeWindowProperty(&root, kOther, kString, 8, PropModeReplaceValue, 1, "x", FALSE), Success);
    // The newest first; changing the older one keeps its place.
    ASSERT_EQ(Head(&root)->name, kOther);
    EXPECT_EQ(ChangeWindowProperty(&root, kName, kString, 8, PropModeAppendValue, 3, "end", FALSE), Success);
    EXPECT_EQ(ChangeWindowProperty(&root, kName, kString, 8, PropModePrependValue, 1, "<", FALSE), Success);
    EXPECT_EQ(ChangeWindowProperty(&root, kName, kString, 8, PropModeAppendValue, 0, nullptr, FALSE), Success);
    EXPECT_EQ(ChangeWindowProperty(&root, kName, kString, 16, PropModeAppendValue, 1, "ab", FALSE), BadMatch);
    EXPECT_EQ(ChangeWindowProperty(&root, kName, kOther, 8, PropModePrependValue, 1, "a", FALSE), BadMatch);
    ASSERT_EQ(Head(&root)->next->name, kName);
    EXPECT_EQ(Value(Head(&root)->next), "<midend");
    // Replace with nothing, then with another type and format.
    EXPECT_EQ(ChangeWindowProperty(&root, kName, kString, 8, PropModeReplaceValue, 0, nullptr, FALSE), Success);
    EXPECT_EQ(Head(&root)->next->size, 0u);
    const CARD32 word = 7;
    EXPECT_EQ(ChangeWindowProperty(&root, kName, kOther, 32, PropModeReplaceValue, 1, &word, FALSE), Success);
    PropertyPtr p = Head(&root)->next;
    EXPECT_EQ(p->type, kOther);
    EXPECT_EQ(p->format, 32);
    EXPECT_EQ(p->size, 1u);
    EXPECT_EQ(std::memcmp(p->data, &word, 4), 0);
}

TEST_F(Props, OptionalRecordComesAndGoesWithTheProperties) {
    ASSERT_EQ(child.optional, nullptr);
    ASSERT_EQ(ChangeWindowProperty(&child, kName, kString, 8, PropModeReplaceValue, 2, "ab", FALSE), Success);
    ASSERT_NE(child.optional, nullptr);
    ASSERT_EQ(ChangeWindowProperty(&child, kOther, kString, 8, PropModeReplaceValue, 2, "cd", FALSE), Success);
    EXPECT_EQ(DeleteProperty(&child, kName), Success);
    EXPECT_NE(child.optional, nullptr) << "one property is left";
    EXPECT_EQ(DeleteProperty(&child, kName), Success) << "deleting an absent property succeeds";
    EXPECT_EQ(DeleteProperty(&child, kOther), Success);
    EXPECT_EQ(child.optional, nullptr) << "nothing else needs the record";
    // The root keeps its record.
    ASSERT_EQ(ChangeWindowProperty(&root, kName, kString, 8, PropModeReplaceValue, 1, "a", FALSE), Success);
    EXPECT_EQ(DeleteProperty(&root, kName), Success);
    EXPECT_NE(root.optional, nullptr);
    // Destruction releases every property.
    for (Atom a = 200; a < 205; a++)
        ASSERT_EQ(ChangeWindowProperty(&root, a, kString, 8, PropModeReplaceValue, 1, "z", FALSE), Success);
    DeleteAllWindowProperties(&root);
    EXPECT_EQ(Head(&root), nullptr);
}

}  // namespace
