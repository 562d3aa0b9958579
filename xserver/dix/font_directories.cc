#include "dix/font_directories.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "operating_system.h"

namespace {

constexpr char kCatalogueMark[] = "catalogue:";
// The files the library reads for a folder element, beside the fonts.
constexpr const char* kFolderFiles[] = {"fonts.dir", "fonts.alias"};

// One fonts.dir entry of a folder that names a file that is not regular:
// the entry's font name, lowered, and whether its own file is regular.
struct NamedFont {
    char* name;
    bool regular;
};

// What is recorded of an element whose fonts.dir names a file that is not
// regular. Elements with only regular files have no record.
struct RestrictedElement {
    const FontPathElement* fpe;
    NamedFont* fonts;
    size_t count;
    RestrictedElement* next;
};

RestrictedElement* restrictedElements = nullptr;

// Lowers letters as the font library does for names: ASCII and Latin-1.
unsigned char Lowered(unsigned char c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) return static_cast<unsigned char>(c + 0x20);
    return c;
}

bool SameName(const char* lowered, const char* name, size_t length) {
    if (std::strlen(lowered) != length) return false;
    for (size_t i = 0; i < length; i++) {
        if (static_cast<unsigned char>(lowered[i]) != Lowered(static_cast<unsigned char>(name[i]))) return false;
    }
    return true;
}

void FreeRecord(RestrictedElement* record) {
    for (size_t i = 0; i < record->count; i++) Xfree(record->fonts[i].name);
    Xfree(record->fonts);
    Xfree(record);
}

// The folder of a folder element: its name up to the first colon (which
// starts its attributes, such as ":unscaled"). False when it does not fit.
bool FolderOf(const FontPathElement* fpe, char (&folder)[PATH_MAX]) {
    const char* colon = static_cast<const char*>(std::memchr(fpe->name, ':', static_cast<size_t>(fpe->name_length)));
    const size_t length = colon ? static_cast<size_t>(colon - fpe->name) : static_cast<size_t>(fpe->name_length);
    if (length >= sizeof folder) return false;
    std::memcpy(folder, fpe->name, length);
    folder[length] = '\0';
    return true;
}

bool JoinPath(char (&out)[PATH_MAX], const char* folder, const char* file) {
    const int length = std::snprintf(out, sizeof out, "%s/%s", folder, file);
    return length > 0 && static_cast<size_t>(length) < sizeof out;
}

// Opens a file found regular for reading without waiting, whatever took
// its place since: a FIFO opened so does not wait for a writer, and the
// descriptor is kept only when it is still a regular file.
FILE* OpenRegular(const char* path) {
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return nullptr;
    }
    FILE* file = fdopen(fd, "r");
    if (!file) close(fd);
    return file;
}

// Reads the folder's fonts.dir (after its first line, the count) as the
// library does: a file name, blanks, and the font name to the end of the
// line. When some entry names a file that is not regular, *record gets
// every entry (lowered) with its kind; otherwise it stays null. False
// when memory ran out.
bool ReadFolderEntries(const char* folder, const FontPathElement* fpe, RestrictedElement** record) {
    *record = nullptr;
    char path[PATH_MAX];
    if (!JoinPath(path, folder, "fonts.dir")) return true;
    FILE* file = OpenRegular(path);
    if (!file) return true;  // absent: the library finds no fonts in it

    NamedFont* fonts = nullptr;
    size_t count = 0, capacity = 0;
    bool anyOther = false;
    bool ok = true;
    char line[2 * PATH_MAX];
    bool first = true;
    while (ok && std::fgets(line, sizeof line, file)) {
        if (first) {
            first = false;
            continue;
        }
        line[std::strcspn(line, "\r\n")] = '\0';
        char* fileName = line + std::strspn(line, " \t");
        const size_t fileLength = std::strcspn(fileName, " \t");
        if (fileLength == 0 || fileName[fileLength] == '\0') continue;
        fileName[fileLength] = '\0';
        char* fontName = fileName + fileLength + 1;
        fontName += std::strspn(fontName, " \t");
        size_t nameLength = std::strlen(fontName);
        while (nameLength > 0 && (fontName[nameLength - 1] == ' ' || fontName[nameLength - 1] == '\t')) nameLength--;
        if (nameLength == 0) continue;

        char filePath[PATH_MAX];
        const bool regular = JoinPath(filePath, folder, fileName) && KindOfFontFile(filePath) == FontFileKind::Regular;
        anyOther = anyOther || !regular;
        if (count == capacity) {
            const size_t grown = capacity ? 2 * capacity : 16;
            auto* more = static_cast<NamedFont*>(Xrealloc(fonts, grown * sizeof(NamedFont)));
            if (!more) {
                ok = false;
                break;
            }
            fonts = more;
            capacity = grown;
        }
        auto* name = static_cast<char*>(Xalloc(nameLength + 1));
        if (!name) {
            ok = false;
            break;
        }
        for (size_t i = 0; i < nameLength; i++) {
            name[i] = static_cast<char>(Lowered(static_cast<unsigned char>(fontName[i])));
        }
        name[nameLength] = '\0';
        fonts[count++] = NamedFont{name, regular};
    }
    std::fclose(file);

    auto* made = ok && anyOther ? static_cast<RestrictedElement*>(Xalloc(sizeof(RestrictedElement))) : nullptr;
    if (made) {
        *made = RestrictedElement{fpe, fonts, count, nullptr};
        *record = made;
        return true;
    }
    for (size_t i = 0; i < count; i++) Xfree(fonts[i].name);
    Xfree(fonts);
    return ok && !anyOther;
}

RestrictedElement* RecordOf(const FontPathElement* fpe) {
    for (RestrictedElement* r = restrictedElements; r; r = r->next) {
        if (r->fpe == fpe) return r;
    }
    return nullptr;
}

}  // namespace

FontFileKind KindOfFontFile(const char* path) {
    // Links are followed: font folders commonly link their fonts.alias or
    // font files elsewhere, and what the library would open is the target.
    // A link to nothing is not absent (it names a file the library would
    // try), so it counts as not regular.
    struct stat st;
    if (stat(path, &st) == 0) return S_ISREG(st.st_mode) ? FontFileKind::Regular : FontFileKind::Other;
    if (errno == ENOENT && lstat(path, &st) != 0) return FontFileKind::Absent;
    return FontFileKind::Other;
}

bool CheckFontPathElement(FontPathElement* fpe) {
    // A refused element keeps what was recorded of it: it may stay in the
    // path that remains in force.
    const size_t markLength = sizeof kCatalogueMark - 1;
    if (static_cast<size_t>(fpe->name_length) >= markLength && std::memcmp(fpe->name, kCatalogueMark, markLength) == 0)
        return false;
    // Only folders are read from files; other kinds are the library's own.
    if (fpe->name_length <= 0 || fpe->name[0] != '/') {
        ForgetFontPathElement(fpe);
        return true;
    }
    char folder[PATH_MAX];
    if (!FolderOf(fpe, folder)) return false;
    for (const char* file : kFolderFiles) {
        char path[PATH_MAX];
        if (!JoinPath(path, folder, file)) return false;
        if (KindOfFontFile(path) == FontFileKind::Other) return false;
    }
    RestrictedElement* record = nullptr;
    if (!ReadFolderEntries(folder, fpe, &record)) return false;
    ForgetFontPathElement(fpe);
    if (record) {
        record->next = restrictedElements;
        restrictedElements = record;
    }
    return true;
}

bool FontElementMayOpen(const FontPathElement* fpe, const char* name, int length) {
    const RestrictedElement* record = RecordOf(fpe);
    if (!record) return true;
    if (length <= 0) return false;
    const auto size = static_cast<size_t>(length);
    // A pattern could match any entry.
    if (std::memchr(name, '*', size) || std::memchr(name, '?', size)) return false;
    bool regular = false;
    for (size_t i = 0; i < record->count; i++) {
        if (!SameName(record->fonts[i].name, name, size)) continue;
        if (!record->fonts[i].regular) return false;
        regular = true;
    }
    return regular;
}

void ForgetFontPathElement(const FontPathElement* fpe) {
    for (RestrictedElement** link = &restrictedElements; *link; link = &(*link)->next) {
        RestrictedElement* record = *link;
        if (record->fpe != fpe) continue;
        *link = record->next;
        FreeRecord(record);
        return;
    }
}
