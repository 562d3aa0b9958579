#include "os/decompress.h"

#include <cstdint>
#include <cstring>

#include "operating_system.h"

namespace {

constexpr unsigned char kMagic[2] = {0x1F, 0x9D};
constexpr unsigned char kWidthMask = 0x1F;      // flags byte: the largest code width
constexpr unsigned char kBlockModeFlag = 0x80;  // flags byte: code 256 clears the table
constexpr int kInitialWidth = 9;
constexpr int kMinLargestWidth = 12;
constexpr int kMaxLargestWidth = 16;
constexpr int kClearCode = 256;
constexpr int kFirstFreeBlockMode = 257;
constexpr int kFirstFreePlain = 256;
constexpr size_t kDecodeStackSize = 8192;
// A group holds as many bytes as the current width in bits (eight codes).
constexpr size_t kGroupBytes = kMaxLargestWidth;
// The prefix table as many entries as the compressor's hash for each width.
constexpr int kHashSize[kMaxLargestWidth + 1] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5003, 9001, 18013, 35023, 69001};
constexpr unsigned char kLowBits[9] = {0x00, 0x01, 0x03, 0x07, 0x0F, 0x1F, 0x3F, 0x7F, 0xFF};

constexpr int kEndOfData = -1;

int LargestCode(int width) {
    return (1 << width) - 1;
}

}  // namespace

// One decoder; the suffix and prefix tables follow it in the same block.
struct CompressedFontFile {
    std::FILE* file;
    bool blockMode;
    int largestWidth;
    int tableLimit;     // 2^largestWidth entries
    int width;          // of the codes being read
    int largestCode;    // for that width
    int nextFree;       // next table entry to fill
    bool clearFlag;     // the next group starts again at 9 bits
    bool havePrevious;  // previousCode names a string
    int previousCode;
    int firstByte;  // of the previous string
    bool atEnd;
    unsigned char group[kGroupBytes];
    int bitOffset;                          // into group
    int usableBits;                         // whole codes' worth of bits in group
    unsigned char stack[kDecodeStackSize];  // the bytes of one code, in reverse
    size_t stackDepth;
    unsigned char* suffix;  // tableLimit entries
    uint16_t* prefix;       // kHashSize[largestWidth] entries
};

namespace {

// The next code of the stream, or kEndOfData.
int ReadCode(CompressedFontFile* z) {
    if (z->clearFlag || z->bitOffset >= z->usableBits || z->nextFree > z->largestCode) {
        if (z->nextFree > z->largestCode) {
            z->width++;
            z->largestCode = z->width >= z->largestWidth ? z->tableLimit : LargestCode(z->width);
            if (z->width > z->largestWidth) z->width = z->largestWidth;
        }
        if (z->clearFlag) {
            z->width = kInitialWidth;
            z->largestCode = LargestCode(kInitialWidth);
            z->clearFlag = false;
        }
        const size_t got = std::fread(z->group, 1, static_cast<size_t>(z->width), z->file);
        if (got == 0) return kEndOfData;
        z->bitOffset = 0;
        // A short group at the end yields only its whole codes.
        z->usableBits = static_cast<int>(got) * 8 - (z->width - 1);
        if (z->usableBits <= 0) return kEndOfData;
    }
    int offset = z->bitOffset;
    int bits = z->width;
    const unsigned char* p = z->group + (offset >> 3);
    offset &= 7;
    int code = *p++ >> offset;
    bits -= 8 - offset;
    offset = 8 - offset;
    if (bits >= 8) {
        code |= *p++ << offset;
        offset += 8;
        bits -= 8;
    }
    if (bits > 0) code |= (*p & kLowBits[bits]) << offset;
    z->bitOffset += z->width;
    return code;
}

bool Push(CompressedFontFile* z, unsigned char byte) {
    if (z->stackDepth >= kDecodeStackSize) return false;
    z->stack[z->stackDepth++] = byte;
    return true;
}

// Ends the data: every later read reports its end.
int End(CompressedFontFile* z) {
    z->atEnd = true;
    z->stackDepth = 0;
    return kEndOfData;
}

// Decodes the next code onto the stack; false at the end of the data.
bool DecodeNext(CompressedFontFile* z) {
    int code = ReadCode(z);
    if (code == kEndOfData) return false;
    if (code == kClearCode && z->blockMode) {
        std::memset(z->prefix, 0, sizeof(uint16_t) * 256);
        z->clearFlag = true;
        // The entry made right after a clear is 256, which no code names;
        // the compressor's entries follow from 257.
        z->nextFree = kFirstFreeBlockMode - 1;
        z->havePrevious = false;
        code = ReadCode(z);
        if (code == kEndOfData) return false;
    }
    const int thisCode = code;
    if (code > z->nextFree || (code >= 256 && !z->havePrevious)) return false;
    if (code == z->nextFree) {
        // The string being defined: the previous one plus its own first byte.
        if (!Push(z, static_cast<unsigned char>(z->firstByte))) return false;
        code = z->previousCode;
    }
    while (code >= 256) {
        if (code >= z->tableLimit || !Push(z, z->suffix[code])) return false;
        code = z->prefix[code];
    }
    z->firstByte = z->suffix[code];
    if (!Push(z, static_cast<unsigned char>(z->firstByte))) return false;
    if (z->havePrevious && z->nextFree < z->tableLimit) {
        z->prefix[z->nextFree] = static_cast<uint16_t>(z->previousCode);
        z->suffix[z->nextFree] = static_cast<unsigned char>(z->firstByte);
    }
    if (z->nextFree < z->tableLimit) z->nextFree++;
    z->previousCode = thisCode;
    z->havePrevious = true;
    return true;
}

int NextByte(CompressedFontFile* z) {
    if (z->atEnd) return kEndOfData;
    if (z->stackDepth == 0 && !DecodeNext(z)) return End(z);
    return z->stack[--z->stackDepth];
}

}  // namespace

CompressedFontFile* CompressedFontFileInit(std::FILE* file) {
    unsigned char header[3];
    if (!file || std::fread(header, 1, sizeof header, file) != sizeof header) return nullptr;
    if (header[0] != kMagic[0] || header[1] != kMagic[1]) return nullptr;
    const int largestWidth = header[2] & kWidthMask;
    if (largestWidth < kMinLargestWidth || largestWidth > kMaxLargestWidth) return nullptr;

    const size_t tableLimit = size_t{1} << largestWidth;
    const size_t prefixEntries = static_cast<size_t>(kHashSize[largestWidth]);
    const size_t size = sizeof(CompressedFontFile) + tableLimit + prefixEntries * sizeof(uint16_t) + alignof(uint16_t);
    auto* z = static_cast<CompressedFontFile*>(Xcalloc(size));
    if (!z) return nullptr;
    auto* tables = reinterpret_cast<unsigned char*>(z + 1);
    z->suffix = tables;
    z->prefix = reinterpret_cast<uint16_t*>(tables + tableLimit);  // tableLimit is even
    z->file = file;
    z->blockMode = (header[2] & kBlockModeFlag) != 0;
    z->largestWidth = largestWidth;
    z->tableLimit = static_cast<int>(tableLimit);
    z->width = kInitialWidth;
    z->largestCode = LargestCode(kInitialWidth);
    z->nextFree = z->blockMode ? kFirstFreeBlockMode : kFirstFreePlain;
    for (int i = 0; i < 256; i++) z->suffix[i] = static_cast<unsigned char>(i);

    // The first code is a byte of its own.
    const int first = ReadCode(z);
    if (first == kEndOfData || first >= 256) {
        z->atEnd = true;
        return z;
    }
    z->previousCode = first;
    z->firstByte = first;
    z->havePrevious = true;
    z->stack[z->stackDepth++] = static_cast<unsigned char>(first);
    return z;
}

size_t CompressedFontFileRead(void* buffer, size_t size, size_t count, CompressedFontFile* state) {
    if (size == 0 || count == 0) return 0;
    if (count > SIZE_MAX / size) count = SIZE_MAX / size;
    const size_t total = size * count;
    auto* out = static_cast<unsigned char*>(buffer);
    size_t delivered = 0;
    while (delivered < total) {
        const int byte = NextByte(state);
        if (byte == kEndOfData) break;
        out[delivered++] = static_cast<unsigned char>(byte);
    }
    return count - (total - delivered) / size;
}

int CompressedFontFileSkip(size_t bytes, CompressedFontFile* state) {
    int byte = 0;
    while (bytes-- > 0) {
        byte = NextByte(state);
        if (byte == kEndOfData) return kEndOfData;
    }
    return byte;
}

std::FILE* CompressedFontFileDone(CompressedFontFile* state) {
    std::FILE* file = state->file;
    Xfree(state);
    return file;
}
