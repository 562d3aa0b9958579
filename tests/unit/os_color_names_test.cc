// The colour-name database: lower-casing of names, long names, names the
// lookup must refuse, a missing database, and the database the build writes.
// GoogleTest comes before the server's headers: the protocol headers define
// None, a name GoogleTest uses for a type of its own.
#include <gtest/gtest.h>

#include "os/color_names.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

extern "C" {
#include <ndbm.h>
}

#include "alloc_fault.h"

namespace {

struct Rgb {
    unsigned short red, green, blue;
};

// A record value as the builder writes it: three 16-bit values in this
// machine's byte order.
std::string Value(Rgb rgb) {
    const unsigned short v[3] = {rgb.red, rgb.green, rgb.blue};
    return std::string(reinterpret_cast<const char*>(v), sizeof v);
}

struct TempDir {
    std::string path;
    TempDir() {
        char text[] = "/tmp/oscolor_test.XXXXXX";
        if (mkdtemp(text)) path = text;
    }
    ~TempDir() {
        if (!path.empty()) std::filesystem::remove_all(path);
    }
};

using Records = std::vector<std::pair<std::string, std::string>>;

// Writes a database of exactly these keys and values (bytes taken as they
// are, NULs included).
[[nodiscard]] bool WriteDatabase(const std::string& path, const Records& records) {
    std::string text = path;
    DBM* db = dbm_open(text.data(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    if (!db) return false;
    bool ok = true;
    for (const auto& [key, value] : records) {
        datum k{const_cast<char*>(key.data()), static_cast<int>(key.size())};
        datum v{const_cast<char*>(value.data()), static_cast<int>(value.size())};
        ok = ok && dbm_store(db, k, v, DBM_REPLACE) == 0;
    }
    dbm_close(db);
    return ok;
}

void SetRgbPath(const std::string& path) {
    std::memset(rgbPath, 0, sizeof rgbPath);
    std::strncpy(rgbPath, path.c_str(), sizeof rgbPath - 1);
}

// Makes the server use the database at path (opened afresh).
[[nodiscard]] bool UseDatabase(const std::string& path) {
    OsCloseColors();
    SetRgbPath(path);
    return OsInitColors() == TRUE;
}

struct Lookup {
    Bool found;
    Rgb rgb;
};

Lookup Find(const std::string& name) {
    Lookup result{FALSE, {1, 2, 3}};
    result.found = OsLookupColor(0, name.data(), static_cast<unsigned>(name.size()), &result.rgb.red, &result.rgb.green,
                                 &result.rgb.blue);
    return result;
}

std::string MixedCase(std::string name) {
    for (size_t i = 0; i < name.size(); i += 2)
        if (name[i] >= 'a' && name[i] <= 'z') name[i] = static_cast<char>(name[i] - 32);
    return name;
}

std::string LongName(size_t length) {
    std::string name;
    for (size_t i = 0; i < length; ++i) name.push_back(static_cast<char>('a' + i % 26));
    return name;
}

TEST(OsColor, LowerCasesLatin1CapitalsOnly) {
    // One single-byte record for every byte 1..255, its red naming the byte:
    // looking up a byte must land on the record of its small letter, not on
    // its own record.
    TempDir dir;
    ASSERT_FALSE(dir.path.empty());
    Records records;
    for (int c = 1; c <= 255; ++c)
        records.push_back({std::string(1, static_cast<char>(c)), Value({static_cast<unsigned short>(c), 0, 0})});
    ASSERT_TRUE(WriteDatabase(dir.path + "/db", records));
    ASSERT_TRUE(UseDatabase(dir.path + "/db"));

    struct Case {
        const char* name;
        int first, last, shift;
    };
    const Case cases[] = {
        {"controls, digits, punctuation, '@'", 1, 64, 0},
        {"A..Z", 65, 90, 32},
        {"'[' to the end of ASCII and 128..191", 91, 191, 0},
        {"Latin-1 capitals before the multiplication sign", 192, 214, 32},
        {"multiplication sign", 215, 215, 0},
        {"Latin-1 capitals after the multiplication sign", 216, 222, 32},
        {"sharp s and the small letters", 223, 255, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (int byte = c.first; byte <= c.last; ++byte) {
            SCOPED_TRACE(byte);
            Lookup got = Find(std::string(1, static_cast<char>(byte)));
            ASSERT_EQ(got.found, TRUE);
            EXPECT_EQ(got.rgb.red, byte + c.shift);
        }
    }
}

TEST(OsColor, FindsNamesInAnyCaseAndLength) {
    TempDir dir;
    ASSERT_FALSE(dir.path.empty());
    const Rgb red{0xffff, 0, 0}, ecru{0xc2c2, 0xb2b2, 0x8080};
    const Rgb at63{63, 1, 1}, at64{64, 2, 2}, at65{65, 3, 3}, at300{300, 4, 4};
    ASSERT_TRUE(WriteDatabase(dir.path + "/db", {
                                                    {"red", Value(red)},
                                                    {"\xe9"
                                                     "cru",
                                                     Value(ecru)},
                                                    {LongName(63), Value(at63)},
                                                    {LongName(64), Value(at64)},
                                                    {LongName(65), Value(at65)},
                                                    {LongName(300), Value(at300)},
                                                }));
    ASSERT_TRUE(UseDatabase(dir.path + "/db"));

    struct Case {
        const char* name;
        std::string buffer;
        unsigned length;
        Rgb expect;
    };
    const Case cases[] = {
        {"small letters", "red", 3, red},
        {"capital first", "Red", 3, red},
        {"all capitals", "RED", 3, red},
        {"Latin-1 capital E acute",
         "\xc9"
         "CRU",
         4, ecru},
        {"only the stated length is the name", "REDDISH", 3, red},
        {"63 bytes, the stack buffer's last fit", MixedCase(LongName(63)), 63, at63},
        {"64 bytes, first allocated buffer", MixedCase(LongName(64)), 64, at64},
        {"65 bytes", MixedCase(LongName(65)), 65, at65},
        {"300 bytes", MixedCase(LongName(300)), 300, at300},
        {"64 bytes stated, more in memory", MixedCase(LongName(64)) + "XYZ", 64, at64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_LE(c.length, c.buffer.size());
        Rgb got{1, 2, 3};
        ASSERT_EQ(OsLookupColor(0, c.buffer.data(), c.length, &got.red, &got.green, &got.blue), TRUE);
        EXPECT_EQ(got.red, c.expect.red);
        EXPECT_EQ(got.green, c.expect.green);
        EXPECT_EQ(got.blue, c.expect.blue);
    }
}

TEST(OsColor, RefusesNamesThatAreNotColours) {
    // The database holds keys with NUL bytes in them and values of the wrong
    // size: none of these may be answered.
    TempDir dir;
    ASSERT_FALSE(dir.path.empty());
    using namespace std::string_literals;
    ASSERT_TRUE(WriteDatabase(dir.path + "/db", {
                                                    {"red", Value({0xffff, 0, 0})},
                                                    {"red\0"s, Value({1, 1, 1})},
                                                    {"red\0xyz"s, Value({2, 2, 2})},
                                                    {"\0"s, Value({3, 3, 3})},
                                                    {"short", "\x01\x02\x03\x04"},
                                                    {"long", "\x01\x02\x03\x04\x05\x06\x07\x08"},
                                                }));
    ASSERT_TRUE(UseDatabase(dir.path + "/db"));

    struct Case {
        const char* name;
        std::string text;
    };
    const Case cases[] = {
        {"NUL at the end of the stated length", "red\0"s},
        {"NUL inside the stated length", "red\0xyz"s},
        {"NUL inside a long name", LongName(40) + "\0"s + LongName(40)},
        {"a NUL alone", "\0"s},
        {"empty name", ""},
        {"unknown name", "blue"},
        {"value shorter than three intensities", "short"},
        {"value longer than three intensities", "long"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Find(c.text).found, FALSE);
    }
    // A length beyond what a key can hold is refused before the name is read.
    unsigned short r, g, b;
    EXPECT_EQ(OsLookupColor(0, "red", static_cast<unsigned>(INT_MAX) + 1u, &r, &g, &b), FALSE);
    EXPECT_EQ(OsLookupColor(0, "red", UINT_MAX, &r, &g, &b), FALSE);
    EXPECT_EQ(Find("red").found, TRUE);
}

TEST(OsColor, LongNameFailsWhenItsBufferCannotBeAllocated) {
    TempDir dir;
    ASSERT_FALSE(dir.path.empty());
    ASSERT_TRUE(WriteDatabase(dir.path + "/db", {{LongName(100), Value({7, 8, 9})}}));
    ASSERT_TRUE(UseDatabase(dir.path + "/db"));

    allocfault::FailNth(1);
    Lookup failed = Find(LongName(100));
    allocfault::FailNth(0);
    if (allocfault::Injected() == 0) GTEST_SKIP() << "the server's own allocator is linked in";
    EXPECT_EQ(failed.found, FALSE);
    EXPECT_EQ(Find(LongName(100)).found, TRUE);
}

TEST(OsColor, MissingDatabaseIsLoggedAndRetriedUntilOpen) {
    TempDir dir;
    ASSERT_FALSE(dir.path.empty());
    const std::string path = dir.path + "/db";
    OsCloseColors();
    SetRgbPath(path);

    testing::internal::CaptureStderr();
    Bool opened = OsInitColors();
    std::fflush(stderr);
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(opened, FALSE);
    EXPECT_NE(log.find("Couldn't open RGB_DB '" + path + "'\n"), std::string::npos) << log;
    EXPECT_EQ(Find("red").found, FALSE);

    // The next generation tries again and finds the database now there.
    ASSERT_TRUE(WriteDatabase(path, {{"red", Value({0xffff, 0, 0})}}));
    EXPECT_EQ(OsInitColors(), TRUE);
    EXPECT_EQ(Find("red").found, TRUE);

    // Once open it stays open, whatever the path says.
    SetRgbPath(dir.path + "/nothing-here");
    EXPECT_EQ(OsInitColors(), TRUE);
    EXPECT_EQ(Find("RED").found, TRUE);
}

// The database the build lays out next to the server: ${build}/qzdata/qzrgb,
// one level above the tests' directory.
std::string BuiltDatabasePath() {
    std::error_code error;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return {};
    return (exe.parent_path().parent_path() / "qzdata" / "qzrgb").string();
}

TEST(OsColor, BuiltDatabaseHoldsTheColourList) {
    const std::string path = BuiltDatabasePath();
    ASSERT_FALSE(path.empty());
    ASSERT_TRUE(std::filesystem::exists(path + ".pag")) << path << ".pag is missing: build the qzrgb target first";
    ASSERT_TRUE(UseDatabase(path));

    struct Case {
        const char* name;
        int red, green, blue;  // 8-bit levels; stored as level * 257
    };
    const Case cases[] = {
        {"red", 0xff, 0x00, 0x00},
        {"Navy", 0x00, 0x00, 0x80},
        {"RebeccaPurple", 0x66, 0x33, 0x99},
        {"LightGoldenrodYellow", 0xfa, 0xfa, 0xd2},
        {"YELLOWGREEN", 0x9a, 0xcd, 0x32},
        {"aliceblue", 0xf0, 0xf8, 0xff},
        {"gray", 0xbe, 0xbe, 0xbe},
        {"web gray", 0x80, 0x80, 0x80},
        {"darkgrey", 0xa9, 0xa9, 0xa9},
        {"gray0", 0, 0, 0},
        {"grey1", 3, 3, 3},         // (255 + 50) / 100
        {"Gray50", 128, 128, 128},  // (12750 + 50) / 100
        {"gray99", 252, 252, 252},  // (25245 + 50) / 100
        {"GREY100", 255, 255, 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Lookup got = Find(c.name);
        ASSERT_EQ(got.found, TRUE);
        EXPECT_EQ(got.rgb.red, c.red * 257);
        EXPECT_EQ(got.rgb.green, c.green * 257);
        EXPECT_EQ(got.rgb.blue, c.blue * 257);
    }
    for (const char* absent : {"gray101", "grey-1", "notacolour", "red "}) {
        SCOPED_TRACE(absent);
        EXPECT_EQ(Find(absent).found, FALSE);
    }
}

}  // namespace
