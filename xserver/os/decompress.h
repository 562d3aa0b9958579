// A reader of compress(1) data (the ".Z" format: adaptive LZW with codes
// from 9 bits up to the width the header gives) over an open stdio
// stream, read as if it were the plain data.
//
// Malformed code streams end the data: a code beyond the next free table
// entry, a string that does not fit the decode stack or a prefix chain
// that does not end in a byte value never reach outside the tables.
#ifndef QZ_XSERVER_OS_DECOMPRESS_H
#define QZ_XSERVER_OS_DECOMPRESS_H

#include <cstddef>
#include <cstdio>

struct CompressedFontFile;

// The decoder of the stream, positioned at the start of its data; null
// when the magic bytes are wrong, the largest code width is outside 12 to
// 16, or the decoder cannot be allocated. The stream stays the caller's.
[[nodiscard]] CompressedFontFile* CompressedFontFileInit(std::FILE* file);
// Reads up to count items of size bytes into buffer; answers count minus
// the whole items not delivered (a partly filled last item counts).
[[nodiscard]] size_t CompressedFontFileRead(void* buffer, size_t size, size_t count, CompressedFontFile* state);
// Skips bytes of data; the last byte skipped, -1 at the end of the data,
// 0 for a count of 0.
[[nodiscard]] int CompressedFontFileSkip(size_t bytes, CompressedFontFile* state);
// Releases the decoder and answers its stream (still open).
std::FILE* CompressedFontFileDone(CompressedFontFile* state);

#endif
