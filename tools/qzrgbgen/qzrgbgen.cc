// qzrgbgen: writes the server's colour-name database.
//
//   qzrgbgen <colour list> <database path without ending>
//
// The colour list holds one "<name> #rrggbb" per line; blank lines and lines
// starting with '#' are skipped. The builder adds gray0 to gray100 and grey0
// to grey100, level (N * 255 + 50) / 100 of 255, and writes every entry into
// an ndbm database, which the ndbm interface keeps in <path>.dir and
// <path>.pag. Each record's key is the name, its bytes only (no NUL); its
// value is red, green and blue as three unsigned 16-bit intensities in this
// machine's byte order, an 8-bit level v stored as v * 257 so that 0xff
// becomes 0xffff.
//
// Names must already be in the form the server looks up: small ASCII letters
// and digits. A malformed line or a name given twice stops the builder, and
// no database is left behind, so a broken list can never pass for a built one.
#include <fcntl.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

extern "C" {
#include <ndbm.h>
}

namespace {

struct Entry {
    std::string name;
    unsigned char red, green, blue;
};

bool IsNameByte(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Parses "<name> #rrggbb" with any blanks around and between the two
// fields; false for anything else.
bool ParseLine(const std::string& line, Entry* entry) {
    size_t pos = 0;
    auto skip_blanks = [&] {
        while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t')) ++pos;
    };
    skip_blanks();
    size_t start = pos;
    while (pos < line.size() && IsNameByte(line[pos])) ++pos;
    if (pos == start) return false;
    entry->name = line.substr(start, pos - start);
    size_t name_end = pos;
    skip_blanks();
    if (pos == name_end || pos >= line.size() || line[pos] != '#') return false;
    ++pos;
    unsigned char* levels[3] = {&entry->red, &entry->green, &entry->blue};
    for (unsigned char* level : levels) {
        if (pos + 2 > line.size()) return false;
        int high = HexDigit(line[pos]);
        int low = HexDigit(line[pos + 1]);
        if (high < 0 || low < 0) return false;
        *level = static_cast<unsigned char>(high * 16 + low);
        pos += 2;
    }
    skip_blanks();
    return pos == line.size();
}

bool ReadList(const char* path, std::vector<Entry>* entries) {
    FILE* file = std::fopen(path, "r");
    if (!file) {
        std::fprintf(stderr, "qzrgbgen: cannot open %s: %s\n", path, std::strerror(errno));
        return false;
    }
    bool ok = true;
    std::string line;
    int line_number = 0;
    for (int c = std::fgetc(file);; c = std::fgetc(file)) {
        if (c != EOF && c != '\n') {
            line.push_back(static_cast<char>(c));
            continue;
        }
        ++line_number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        size_t first = line.find_first_not_of(" \t");
        if (first != std::string::npos && line[first] != '#') {
            Entry entry;
            if (ParseLine(line, &entry)) {
                entries->push_back(entry);
            } else {
                std::fprintf(stderr, "qzrgbgen: %s:%d: expected \"<name> #rrggbb\" with a name of "
                             "small letters and digits\n", path, line_number);
                ok = false;
            }
        }
        line.clear();
        if (c == EOF) break;
    }
    if (std::ferror(file)) {
        std::fprintf(stderr, "qzrgbgen: error reading %s\n", path);
        ok = false;
    }
    std::fclose(file);
    return ok;
}

void AddGrayRamps(std::vector<Entry>* entries) {
    for (const char* stem : {"gray", "grey"}) {
        for (int n = 0; n <= 100; ++n) {
            auto level = static_cast<unsigned char>((n * 255 + 50) / 100);
            entries->push_back({stem + std::to_string(n), level, level, level});
        }
    }
}

bool CheckUnique(const std::vector<Entry>& entries) {
    std::set<std::string> seen;
    bool ok = true;
    for (const Entry& entry : entries) {
        if (!seen.insert(entry.name).second) {
            std::fprintf(stderr, "qzrgbgen: colour name \"%s\" given twice\n", entry.name.c_str());
            ok = false;
        }
    }
    return ok;
}

void RemoveDatabase(const std::string& path) {
    std::remove((path + ".dir").c_str());
    std::remove((path + ".pag").c_str());
}

void EncodeValue(const Entry& entry, char out[6]) {
    const unsigned short rgb[3] = {
        static_cast<unsigned short>(entry.red * 257),
        static_cast<unsigned short>(entry.green * 257),
        static_cast<unsigned short>(entry.blue * 257),
    };
    static_assert(sizeof rgb == 6);
    std::memcpy(out, rgb, sizeof rgb);
}

datum KeyOf(const Entry& entry) {
    return datum{const_cast<char*>(entry.name.data()), static_cast<int>(entry.name.size())};
}

bool WriteDatabase(const std::string& path, const std::vector<Entry>& entries) {
    // Start from nothing so that no record of an earlier list survives.
    RemoveDatabase(path);
    std::vector<char> path_text(path.begin(), path.end());
    path_text.push_back('\0');
    DBM* db = dbm_open(path_text.data(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    if (!db) {
        std::fprintf(stderr, "qzrgbgen: cannot create database %s: %s\n", path.c_str(),
                     std::strerror(errno));
        return false;
    }
    bool ok = true;
    for (const Entry& entry : entries) {
        char value[6];
        EncodeValue(entry, value);
        if (dbm_store(db, KeyOf(entry), datum{value, sizeof value}, DBM_INSERT) != 0) {
            std::fprintf(stderr, "qzrgbgen: cannot store \"%s\" in %s\n", entry.name.c_str(),
                         path.c_str());
            ok = false;
            break;
        }
    }
    dbm_close(db);
    return ok;
}

// Reads every record back the way the server will, read-only.
bool VerifyDatabase(const std::string& path, const std::vector<Entry>& entries) {
    std::vector<char> path_text(path.begin(), path.end());
    path_text.push_back('\0');
    DBM* db = dbm_open(path_text.data(), O_RDONLY, 0);
    if (!db) {
        std::fprintf(stderr, "qzrgbgen: cannot reopen database %s\n", path.c_str());
        return false;
    }
    bool ok = true;
    for (const Entry& entry : entries) {
        char expected[6];
        EncodeValue(entry, expected);
        datum value = dbm_fetch(db, KeyOf(entry));
        if (!value.dptr || value.dsize != 6 || std::memcmp(value.dptr, expected, 6) != 0) {
            std::fprintf(stderr, "qzrgbgen: \"%s\" does not read back from %s\n",
                         entry.name.c_str(), path.c_str());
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
    std::vector<Entry> entries;
    bool ok = ReadList(argv[1], &entries);
    AddGrayRamps(&entries);
    ok = ok && CheckUnique(entries);
    ok = ok && WriteDatabase(out, entries);
    ok = ok && VerifyDatabase(out, entries);
    if (!ok) {
        RemoveDatabase(out);
        return 1;
    }
    return 0;
}
