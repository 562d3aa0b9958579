// qzrgbgen: writes the server's colour-name database.
//
//   qzrgbgen <colour list> <database path without ending>
//
// The colour list and the names it gives are described in colour_list.h.
// Every name is written into an ndbm database, which the ndbm interface
// keeps in <path>.dir and <path>.pag. Each record's key is the name, its
// bytes only (no NUL); its value is red, green and blue as three unsigned
// 16-bit intensities in this machine's byte order, an 8-bit level v stored
// as v * 257 so that 0xff becomes 0xffff.
//
// Names are written in the form the server looks up: small ASCII letters,
// digits and single spaces. A malformed line or a name given twice stops
// the builder, and no database is left behind, so a broken list can never
// pass for a built one.
#include <fcntl.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

extern "C" {
#include <ndbm.h>
}

#include "colour_list.h"

namespace {

using qzrgbgen::NamedColour;

bool ReadFile(const char* path, std::string& text) {
    FILE* file = std::fopen(path, "rb");
    if (!file) {
        std::fprintf(stderr, "qzrgbgen: cannot open %s: %s\n", path, std::strerror(errno));
        return false;
    }
    char buffer[4096];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, got);
    const bool ok = !std::ferror(file);
    std::fclose(file);
    if (!ok) std::fprintf(stderr, "qzrgbgen: error reading %s\n", path);
    return ok;
}

void RemoveDatabase(const std::string& path) {
    std::remove((path + ".dir").c_str());
    std::remove((path + ".pag").c_str());
}

void EncodeValue(const NamedColour& entry, char out[6]) {
    const unsigned short rgb[3] = {
        static_cast<unsigned short>(entry.rgb.red * 257),
        static_cast<unsigned short>(entry.rgb.green * 257),
        static_cast<unsigned short>(entry.rgb.blue * 257),
    };
    static_assert(sizeof rgb == 6);
    std::memcpy(out, rgb, sizeof rgb);
}

datum KeyOf(const NamedColour& entry) {
    return datum{const_cast<char*>(entry.name.data()), static_cast<int>(entry.name.size())};
}

bool WriteDatabase(const std::string& path, const std::vector<NamedColour>& entries) {
    // Start from nothing so that no record of an earlier list survives.
    RemoveDatabase(path);
    std::vector<char> path_text(path.begin(), path.end());
    path_text.push_back('\0');
    DBM* db = dbm_open(path_text.data(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    if (!db) {
        std::fprintf(stderr, "qzrgbgen: cannot create database %s: %s\n", path.c_str(), std::strerror(errno));
        return false;
    }
    bool ok = true;
    for (const NamedColour& entry : entries) {
        char value[6];
        EncodeValue(entry, value);
        if (dbm_store(db, KeyOf(entry), datum{value, sizeof value}, DBM_INSERT) != 0) {
            std::fprintf(stderr, "qzrgbgen: cannot store \"%s\" in %s\n", entry.name.c_str(), path.c_str());
            ok = false;
            break;
        }
    }
    dbm_close(db);
    return ok;
}

// Reads every record back the way the server will, read-only.
bool VerifyDatabase(const std::string& path, const std::vector<NamedColour>& entries) {
    std::vector<char> path_text(path.begin(), path.end());
    path_text.push_back('\0');
    DBM* db = dbm_open(path_text.data(), O_RDONLY, 0);
    if (!db) {
        std::fprintf(stderr, "qzrgbgen: cannot reopen database %s\n", path.c_str());
        return false;
    }
    bool ok = true;
    for (const NamedColour& entry : entries) {
        char expected[6];
        EncodeValue(entry, expected);
        datum value = dbm_fetch(db, KeyOf(entry));
        if (!value.dptr || value.dsize != 6 || std::memcmp(value.dptr, expected, 6) != 0) {
            std::fprintf(stderr, "qzrgbgen: \"%s\" does not read back from %s\n", entry.name.c_str(), path.c_str());
            ok = false;
            break;
        }
    }
    dbm_close(db);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: qzrgbgen <colour list> <database path without ending>\n");
        return 2;
    }
    const std::string out = argv[2];
    std::string text;
    std::vector<qzrgbgen::ListedColour> colours;
    std::vector<NamedColour> entries;
    std::vector<std::string> errors;
    bool ok = ReadFile(argv[1], text);
    ok = ok && qzrgbgen::ParseColourList(text, colours, errors);
    ok = ok && qzrgbgen::ExpandColourList(colours, entries, errors);
    for (const std::string& error : errors) std::fprintf(stderr, "qzrgbgen: %s: %s\n", argv[1], error.c_str());
    ok = ok && WriteDatabase(out, entries);
    ok = ok && VerifyDatabase(out, entries);
    if (!ok) {
        RemoveDatabase(out);
        return 1;
    }
    return 0;
}
