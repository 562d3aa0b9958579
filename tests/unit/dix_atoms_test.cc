// The atom table: predefined numbers, the fingerprint, names that only
// just differ, growth of the index array and the reset of a generation.
// gtest comes first: the X headers define None, which gtest uses as a name.
#include <gtest/gtest.h>

#include "dix/atoms.h"

#include <string>

#include "dix/builtin_atoms.h"

namespace {

// The length goes along with the bytes, so a name that is empty or holds a NUL byte reaches
// MakeAtom whole. With make false this is only a look-up, which answers None for an unknown name.
Atom Intern(const std::string& name, bool make = true) {
    return MakeAtom(name.data(), static_cast<unsigned>(name.size()), make);
}

std::string Name(Atom atom) {
    const char* name = NameForAtom(atom);
    return name ? std::string(name) : std::string("<none>");
}

class Atoms : public testing::Test {
protected:
    void SetUp() override { InitAtoms(); }
};

TEST_F(Atoms, PredefinedAtomsKeepTheirNumbersAndNewOnesFollow) {
    EXPECT_EQ(Intern("PRIMARY", false), 1u);
    EXPECT_EQ(Intern("CUT_BUFFER7", false), 16u);
    EXPECT_EQ(Intern("WM_TRANSIENT_FOR", false), 68u);
    for (unsigned n = 1; n <= 68; n++) EXPECT_EQ(Name(n), PredefinedAtomName(n)) << n;
    EXPECT_EQ(Intern("unknown", false), static_cast<Atom>(None));
    EXPECT_FALSE(ValidAtom(69));  // the look-up made nothing
    EXPECT_EQ(Intern("FIRST"), 69u);
    EXPECT_EQ(Intern("SECOND"), 70u);
    EXPECT_EQ(Intern("FIRST"), 69u);
    EXPECT_EQ(Name(0), "<none>");
    EXPECT_EQ(Name(71), "<none>");
}

TEST_F(Atoms, FingerprintTakesBytesAsSignedFromBothEnds) {
    struct Case {
        const char* name;
        std::string bytes;
        CARD32 expected;
    };
    // Bytes enter by turns from the front and the back, each step multiplying by 27. For "abc"
    // that is 97, then 99 (2718), then 98 from either side (73484, then 1984166). The byte 0xff
    // counts as -1 and gives -28, wrapped to 32 bits.
    const Case cases[] = {
        {"empty", "", 0},
        {"one byte enters twice", "a", 97 * 27 + 97},
        {"two bytes", "ab", 97 * 27 + 98},
        {"odd length: the middle byte twice", "abc", ((97 * 27 + 99) * 27 + 98) * 27 + 98},
        {"a high byte is negative", "\xff", static_cast<CARD32>(-1 * 27 - 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AtomFingerprint(c.bytes.data(), static_cast<unsigned>(c.bytes.size())), c.expected);
    }
}

TEST_F(Atoms, NamesThatOnlyJustDifferAreDistinct) {
    struct Case {
        const char* name;
        std::string first, second;
    };
    const Case cases[] = {
        {"last byte", "CUT_BUFFER0", "CUT_BUFFER9"},
        {"one trailing byte", "CUT_BUFFER0", "CUT_BUFFER0X"},
        {"one byte shorter", "CLIENT_NAME", "CLIENT_NAM"},
        {"the same fingerprint", "ab", "`}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Atom a = Intern(c.first);
        const Atom b = Intern(c.second);
        EXPECT_NE(a, b);
        EXPECT_EQ(Name(a), c.first);
        EXPECT_EQ(Name(b), c.second);
        EXPECT_EQ(Intern(c.first, false), a);
        EXPECT_EQ(Intern(c.second, false), b);
    }
    // Both come to 2717: 97 * 27 + 98 and 96 * 27 + 125. Without this check the last case could
    // pass with no collision at all.
    EXPECT_EQ(AtomFingerprint("ab", 2), AtomFingerprint("`}", 2));
}

TEST_F(Atoms, ANameIsStoredUpToItsFirstNulByte) {
    const Atom atom = Intern(std::string("AB\0CD", 5));
    EXPECT_EQ(Name(atom), "AB");
    const Atom empty = Intern("");
    EXPECT_GT(empty, 68u);
    EXPECT_EQ(Name(empty), "");
}

TEST_F(Atoms, EarlierNamesSurviveEveryGrowthOfTheIndex) {
    // The index array starts with 100 entries and doubles at 100, 200, 400.
    for (int i = 69; i <= 450; i++) {
        // The names are read back only after the last one is made, so an entry lost in a later
        // growth would show.
        ASSERT_EQ(Intern("name-" + std::to_string(i)), static_cast<Atom>(i));
    }
    for (int i = 1; i <= 450; i++) {
        const std::string expected =
            i <= 68 ? PredefinedAtomName(static_cast<unsigned>(i)) : "name-" + std::to_string(i);
        ASSERT_EQ(Name(static_cast<Atom>(i)), expected) << i;
    }
}

TEST_F(Atoms, ANewGenerationStartsAgainAt69) {
    ASSERT_EQ(Intern("OLD"), 69u);
    ASSERT_EQ(Intern("OLDER"), 70u);
    InitAtoms();
    EXPECT_EQ(Intern("OLD", false), static_cast<Atom>(None));
    EXPECT_EQ(Intern("PRIMARY", false), 1u);
    EXPECT_EQ(Intern("NEW"), 69u);
    // Atom 70 was valid before the reset, and only 69 has been made again since.
    EXPECT_FALSE(ValidAtom(70));
}

}  // namespace
