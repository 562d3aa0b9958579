#include "os/color_names.h"

#include <fcntl.h>

#include <array>
#include <climits>
#include <cstring>

extern "C" {
#include <ndbm.h>
}

namespace {

DBM* rgb_dbm = nullptr;

// Names shorter than this are lower-cased on the stack; longer ones in a
// buffer from Xalloc.
constexpr unsigned kShortNameBuffer = 64;

// ISO 8859-1 capitals to small letters: 'A'..'Z', 192..214 and 216..222 lie
// 32 below their small letters; 215 (the multiplication sign) and every
// other byte stay as they are.
constexpr unsigned char LowerColorNameByte(unsigned char c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 192 && c <= 214) || (c >= 216 && c <= 222))
        return static_cast<unsigned char>(c + 32);
    return c;
}

static_assert(LowerColorNameByte('R') == 'r');
static_assert(LowerColorNameByte(0xC9) == 0xE9);
static_assert(LowerColorNameByte(0xD7) == 0xD7);
static_assert(LowerColorNameByte(0xDF) == 0xDF);

// The work buffer of a long name, released on every return.
struct HeapNameBuffer {
    char* data = nullptr;
    HeapNameBuffer() = default;
    HeapNameBuffer(const HeapNameBuffer&) = delete;
    HeapNameBuffer& operator=(const HeapNameBuffer&) = delete;
    ~HeapNameBuffer() { Xfree(data); }
};

}  // namespace

Bool OsInitColors() {
    if (rgb_dbm) return TRUE;
    // dbm_open wants a writable, terminated path; rgbPath is terminated by
    // the command line, the copy makes sure of it.
    char path[sizeof rgbPath + 1];
    std::memcpy(path, rgbPath, sizeof rgbPath);
    path[sizeof rgbPath] = '\0';
    rgb_dbm = dbm_open(path, O_RDONLY, 0);
    if (!rgb_dbm) {
        ErrorF("Couldn't open RGB_DB '%s'\n", path);
        return FALSE;
    }
    return TRUE;
}

void OsCloseColors() {
    if (rgb_dbm) dbm_close(rgb_dbm);
    rgb_dbm = nullptr;
}

Bool OsLookupColor(int /*screen*/, const char* name, unsigned len, unsigned short* red, unsigned short* green,
                   unsigned short* blue) {
    if (!rgb_dbm) return FALSE;
    // The key's size is an int; no colour name comes near that.
    if (len > static_cast<unsigned>(INT_MAX)) return FALSE;
    if (len > 0 && !name) return FALSE;
    // A NUL would end the name before its stated length and leave the rest
    // of the key undefined: such a name is simply not a colour.
    if (len > 0 && std::memchr(name, '\0', len)) return FALSE;

    std::array<char, kShortNameBuffer> short_buffer;
    HeapNameBuffer long_buffer;
    char* lowered = short_buffer.data();
    if (len >= kShortNameBuffer) {
        long_buffer.data = static_cast<char*>(Xalloc(static_cast<unsigned long>(len) + 1));
        if (!long_buffer.data) return FALSE;
        lowered = long_buffer.data;
    }
    for (unsigned i = 0; i < len; ++i)
        lowered[i] = static_cast<char>(LowerColorNameByte(static_cast<unsigned char>(name[i])));
    lowered[len] = '\0';

    datum key{lowered, static_cast<int>(len)};
    datum value = dbm_fetch(rgb_dbm, key);
    // A record is red, green and blue as 16-bit values; anything else is not
    // one of ours and is not read beyond its size.
    unsigned short rgb[3];
    if (!value.dptr || value.dsize != static_cast<int>(sizeof rgb)) return FALSE;
    std::memcpy(rgb, value.dptr, sizeof rgb);
    *red = rgb[0];
    *green = rgb[1];
    *blue = rgb[2];
    return TRUE;
}
