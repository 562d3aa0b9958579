// The compress(1) reader: round trips through the test's own LZW encoder
// (width growth, block-mode clears, the code that names the string being
// defined), the header checks, item counting at the end of the data, and
// malformed code streams that must end the data inside the tables.
// gtest comes first: the X headers define None, which gtest uses as a name.
#include <gtest/gtest.h>

#include "os/decompress.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <utility>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// Packs codes as compress(1) does: least significant bit first, in groups
// of as many bytes as the width; a width change (or a clear) pads the
// group to its full size.
class CodeWriter {
public:
    explicit CodeWriter(int largestWidth) : largestWidth_(largestWidth) {}

    // Writes one code; nextFree is the table entry the compressor fills
    // next, which decides when the width grows.
    void Put(int code, int nextFree, bool clear = false) {
        for (int i = 0; i < width_; i++) {
            if (code & (1 << i))
                group_[static_cast<size_t>((offset_ + i) / 8)] |= static_cast<unsigned char>(1 << ((offset_ + i) % 8));
        }
        offset_ += width_;
        if (offset_ == width_ * 8) Flush(static_cast<size_t>(width_));
        if (clear || nextFree > LargestCode()) {
            if (offset_ > 0) Flush(static_cast<size_t>(width_));
            width_ = clear ? 9 : width_ + 1;
        }
    }

    Bytes Finish() {
        if (offset_ > 0) Flush(static_cast<size_t>((offset_ + 7) / 8));
        return out_;
    }

    int Width() const { return width_; }

private:
    int LargestCode() const { return width_ >= largestWidth_ ? 1 << largestWidth_ : (1 << width_) - 1; }
    void Flush(size_t bytes) {
        out_.insert(out_.end(), group_, group_ + bytes);
        std::fill(std::begin(group_), std::end(group_), 0);
        offset_ = 0;
    }

    int largestWidth_;
    int width_ = 9;
    int offset_ = 0;
    unsigned char group_[16] = {};
    Bytes out_;
};

Bytes Header(int largestWidth, bool blockMode) {
    return {0x1F, 0x9D, static_cast<unsigned char>(largestWidth | (blockMode ? 0x80 : 0))};
}

// A small LZW compressor in the compress(1) format; in block mode a full
// table is cleared.
Bytes Compress(const Bytes& in, int largestWidth, bool blockMode) {
    Bytes out = Header(largestWidth, blockMode);
    if (in.empty()) return out;
    const int limit = 1 << largestWidth;
    const int firstFree = blockMode ? 257 : 256;
    CodeWriter writer(largestWidth);
    std::map<std::pair<int, unsigned char>, int> table;
    int nextFree = firstFree;
    int current = in[0];
    for (size_t i = 1; i < in.size(); i++) {
        const auto key = std::make_pair(current, in[i]);
        if (auto found = table.find(key); found != table.end()) {
            current = found->second;
            continue;
        }
        writer.Put(current, nextFree);
        if (nextFree < limit) {
            table[key] = nextFree++;
        } else if (blockMode) {
            table.clear();
            nextFree = firstFree;
            writer.Put(256, nextFree, true);
        }
        current = in[i];
    }
    writer.Put(current, nextFree);
    const Bytes codes = writer.Finish();
    out.insert(out.end(), codes.begin(), codes.end());
    return out;
}

// A stream of raw codes (9 bits wide, as the decoder reads the first
// group), for malformed inputs.
Bytes RawCodes(const std::vector<int>& codes, bool blockMode = true) {
    Bytes out = Header(12, blockMode);
    CodeWriter writer(12);
    for (int code : codes) writer.Put(code, 0, blockMode && code == 256);
    const Bytes body = writer.Finish();
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// A stdio stream over bytes, closed with the reader.
class Stream {
public:
    explicit Stream(const Bytes& bytes) : file_(std::tmpfile()) {
        if (file_ && !bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), file_);
        if (file_) std::rewind(file_);
    }
    ~Stream() {
        if (file_) std::fclose(file_);
    }
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;
    std::FILE* get() const { return file_; }

private:
    std::FILE* file_;
};

// Everything the reader delivers, read in chunks of chunk bytes.
Bytes Decompress(const Bytes& compressed, bool* opened, size_t chunk = 1000) {
    Stream stream(compressed);
    CompressedFontFile* z = CompressedFontFileInit(stream.get());
    *opened = z != nullptr;
    Bytes out;
    if (!z) return out;
    std::vector<unsigned char> buffer(chunk);
    for (;;) {
        const size_t got = CompressedFontFileRead(buffer.data(), 1, chunk, z);
        out.insert(out.end(), buffer.begin(), buffer.begin() + static_cast<long>(got));
        if (got < chunk) break;
    }
    EXPECT_EQ(CompressedFontFileDone(z), stream.get());
    return out;
}

Bytes RandomBytes(size_t count, unsigned alphabet, unsigned seed) {
    std::mt19937 random(seed);
    Bytes out(count);
    for (auto& b : out) b = static_cast<unsigned char>(random() % alphabet);
    return out;
}

TEST(CompressedFontFile, RoundTripsThroughTheCompressFormat) {
    Bytes run(5000, 'q');
    Bytes text;
    for (int i = 0; i < 400; i++) {
        const char* line = "STARTCHAR glyph\nENCODING 65\nBITMAP\n00\n18\n3C\nENDCHAR\n";
        text.insert(text.end(), line, line + std::strlen(line));
    }
    struct Case {
        const char* name;
        Bytes data;
        int largestWidth;
        bool blockMode;
        size_t chunk;
    };
    const Case cases[] = {
        {"no data", {}, 12, true, 16},
        {"one byte", {'x'}, 12, true, 16},
        {"a run: each code names the string being defined", run, 12, true, 7},
        {"font-like text, 16 bits", text, 16, true, 4096},
        {"random bytes fill the 12-bit table: clears", RandomBytes(60000, 256, 1), 12, true, 333},
        {"a full table without block mode stays full", RandomBytes(30000, 256, 2), 12, false, 1000},
        {"widths up to 16", RandomBytes(400000, 7, 3), 16, true, 65536},
        {"widths up to 13, no block mode", RandomBytes(100000, 40, 4), 13, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool opened = false;
        const Bytes out = Decompress(Compress(c.data, c.largestWidth, c.blockMode), &opened, c.chunk);
        ASSERT_TRUE(opened);
        ASSERT_EQ(out.size(), c.data.size());
        EXPECT_TRUE(out == c.data);
    }
}

TEST(CompressedFontFile, RefusesABadMagicAndWidthsOutside12To16) {
    struct Case {
        const char* name;
        Bytes header;
        bool accepted;
    };
    const Case cases[] = {
        {"gzip magic", {0x1F, 0x8B, 0x8C}, false},
        {"first byte wrong", {0x1E, 0x9D, 0x90}, false},
        {"width 9", {0x1F, 0x9D, 0x89}, false},
        {"width 10", {0x1F, 0x9D, 0x8A}, false},
        {"width 11", {0x1F, 0x9D, 0x8B}, false},
        {"width 17", {0x1F, 0x9D, 0x91}, false},
        {"header cut short", {0x1F, 0x9D}, false},
        {"width 12", {0x1F, 0x9D, 0x8C}, true},
        {"width 16 without block mode", {0x1F, 0x9D, 0x10}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Stream stream(c.header);
        CompressedFontFile* z = CompressedFontFileInit(stream.get());
        EXPECT_EQ(z != nullptr, c.accepted);
        if (z) {
            unsigned char byte;
            EXPECT_EQ(CompressedFontFileRead(&byte, 1, 1, z), 0u);  // no data behind the header
            (void)CompressedFontFileDone(z);
        }
    }
}

TEST(CompressedFontFile, APartlyFilledLastItemCountsAsRead) {
    struct Case {
        const char* name;
        size_t bytesLeft;
        size_t itemSize;
        size_t items;
        size_t expected;
    };
    const Case cases[] = {
        {"10 bytes for 3 items of 4", 10, 4, 3, 3}, {"7 bytes for 3 items of 4", 7, 4, 3, 2},
        {"12 bytes for 3 items of 4", 12, 4, 3, 3}, {"no bytes left", 0, 4, 3, 0},
        {"item size 0 reads nothing", 10, 0, 3, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes data = RandomBytes(100, 256, 5);
        Stream stream(Compress(data, 12, true));
        CompressedFontFile* z = CompressedFontFileInit(stream.get());
        ASSERT_NE(z, nullptr);
        ASSERT_EQ(CompressedFontFileSkip(data.size() - c.bytesLeft, z),
                  data.size() == c.bytesLeft ? 0 : data[data.size() - c.bytesLeft - 1]);
        unsigned char buffer[64] = {};
        EXPECT_EQ(CompressedFontFileRead(buffer, c.itemSize, c.items, z), c.expected);
        if (c.itemSize) {
            EXPECT_EQ(Bytes(buffer, buffer + c.bytesLeft),
                      Bytes(data.end() - static_cast<long>(c.bytesLeft), data.end()));
        }
        (void)CompressedFontFileDone(z);
    }
}

TEST(CompressedFontFile, SkipAnswersTheLastByteOrTheEnd) {
    const Bytes data = {'a', 'b', 'c', 'd', 'e'};
    Stream stream(Compress(data, 12, true));
    CompressedFontFile* z = CompressedFontFileInit(stream.get());
    ASSERT_NE(z, nullptr);
    EXPECT_EQ(CompressedFontFileSkip(0, z), 0);
    EXPECT_EQ(CompressedFontFileSkip(2, z), 'b');
    EXPECT_EQ(CompressedFontFileSkip(3, z), 'e');
    EXPECT_EQ(CompressedFontFileSkip(1, z), -1);
    (void)CompressedFontFileDone(z);
}

TEST(CompressedFontFile, MalformedCodesEndTheData) {
    struct Case {
        const char* name;
        std::vector<int> codes;
        bool blockMode;
        Bytes expected;
    };
    const Case cases[] = {
        {"the code of the string being defined", {'A', 257}, true, {'A', 'A', 'A'}},
        {"a code beyond the next free entry", {'A', 'B', 300, 'C'}, true, {'A', 'B'}},
        {"a first code that is no byte", {400, 'A'}, true, {}},
        {"a string code right after a clear", {'A', 256, 258, 'B'}, true, {'A'}},
        {"256 without block mode is a string code", {'A', 'B', 256}, false, {'A', 'B', 'A', 'B'}},
        {"the largest 9-bit code at once", {'A', 511}, true, {'A'}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool opened = false;
        const Bytes out = Decompress(RawCodes(c.codes, c.blockMode), &opened, 16);
        ASSERT_TRUE(opened);
        EXPECT_EQ(out, c.expected);
    }
}

TEST(CompressedFontFile, ACutStreamDeliversItsWholeCodes) {
    // Twenty bytes of text compress to codes that straddle byte edges; cut
    // anywhere, the reader delivers a prefix of the data and stops.
    Bytes data;
    for (int i = 0; i < 40; i++) data.push_back(static_cast<unsigned char>('a' + (i * 7) % 26));
    const Bytes whole = Compress(data, 12, true);
    for (size_t cut = 3; cut < whole.size(); cut++) {
        SCOPED_TRACE(cut);
        bool opened = false;
        const Bytes out = Decompress(Bytes(whole.begin(), whole.begin() + static_cast<long>(cut)), &opened, 8);
        ASSERT_TRUE(opened);
        ASSERT_LE(out.size(), data.size());
        EXPECT_TRUE(std::equal(out.begin(), out.end(), data.begin()));
    }
}

}  // namespace
