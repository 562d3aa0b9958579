// Fonts in process: the font path, opening with aliases and the pattern
// cache, the font requests against the test's own reading of the generated
// BDF files, listing with and without information, text extents, the text
// closures, and every sleep path through a fake element type that answers
// "suspended" until the test signals the client, as a font server would.
// gtest comes first: the X headers define None, which gtest uses as a name.
#include <gtest/gtest.h>

#include "dix/fonts.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "bdf_glyphs.h"
#include "dix/atoms.h"
#include "dix/graphics_contexts.h"
#include "dix/resources.h"
#include "dix/utilities.h"
#include "graphics_context_records.h"
#include "os_test_conn.h"
#include "request_driver.h"
#include "pixmap_records.h"
#include "screen_records.h"

namespace {

namespace fs = std::filesystem;
using ostest::Bytes;

constexpr char kTextFont[] = "-velmor-qzcor-medium-r-normal--13-120-75-75-p-70-iso8859-1";
constexpr char kFixed6x13[] = "-velmor-qzfix-medium-r-normal--13-120-75-75-c-60-iso8859-1";
constexpr char kCursorFont[] = "-velmor-qzzpd-medium-r-normal--15-140-75-75-p-119-velmor-fontspecific";

// The generated fonts lie next to the binary: <build>/qzfonts/all_pcf,
// and the tests run from <build>/tests.
fs::path FontDir() {
    // Resolving the running binary makes the result independent of the working directory, which
    // one test changes. The first parent_path drops the binary's name and the second drops tests,
    // which leaves the build directory. canonical throws when the link cannot be resolved.
    return fs::canonical("/proc/self/exe").parent_path().parent_path() / "qzfonts" / "all_pcf";
}

// The element the server makes of a plain directory in its default path.
std::string Unscaled(const std::string& dir) {
    // Expected values need this suffix only for paths that came through SetDefaultFontPath. Names
    // sent with SetFontPath come back exactly as the client gave them.
    return dir + ":unscaled";
}

// A fake element over the directory as the default path has it.
std::string Fake(const std::string& dir) {
    // FakeInit cuts the five-byte prefix off again, so what follows must be a name that one of the
    // real element types accepts.
    return "fake:" + Unscaled(dir);
}

// ---- The test's own reading of the generated BDF files ---------------------------

struct Metrics {
    // The order of the fields follows the character metrics in a reply. CharInfoAt and ReadBdf
    // fill them by position, so reordering them would silently mix up values.
    int lsb = 0, rsb = 0, width = 0, ascent = 0, descent = 0;
    bool operator==(const Metrics&) const = default;
};

struct BdfGlyph {
    int advance = 0;
    Metrics declared;  // from BBX and DWIDTH
    Metrics ink;       // the tight box of the set pixels
};

struct BdfFont {
    std::string name;
    std::map<std::string, std::string> properties;  // raw text; strings keep their quotes
    // Ordered by character code: Expect takes the first and last rows from the two ends of this
    // map.
    std::map<int, BdfGlyph> glyphs;
};

// gtest finds this operator when an EXPECT_EQ on metrics fails, and prints the five numbers
// instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const Metrics& m) {
    return out << "{" << m.lsb << " " << m.rsb << " " << m.width << " " << m.ascent << " " << m.descent << "}";
}

// Reads the BDF text of a font file of the font directory.
BdfFont ReadBdf(const fs::path& fontFile) {
    // The reader goes line by line with two modes. Inside a bitmap, lines are collected as pixel
    // rows until ENDCHAR; inside the property block, they are stored as key and value; elsewhere,
    // the first word selects what to read. Unknown keywords are ignored.
    BdfFont font;
    std::ifstream in(bdffile::BdfOf(fontFile));
    std::string line;
    bool inProperties = false;
    BdfGlyph glyph;
    // These hold the values of the glyph being read. STARTCHAR does not reset them, so each glyph
    // must bring its own ENCODING and BBX before its ENDCHAR.
    int encoding = -1, w = 0, h = 0, xoff = 0, yoff = 0;
    std::vector<std::string> rows;
    bool inBitmap = false;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string key;
        words >> key;
        // This test comes before the keyword tests because the rows are bare hex digits, which
        // must not be looked up as keywords.
        if (inBitmap) {
            if (key != "ENDCHAR") {
                rows.push_back(key);
                continue;
            }
            inBitmap = false;
            // BBX gives the box size and the offset of its lower left corner from the origin. For
            // BBX 5 9 1 -2 and an advance of 6, the metrics are lsb 1, rsb 1 + 5 = 6, width 6,
            // ascent 9 - 2 = 7 and descent 2.
            glyph.declared = Metrics{xoff, xoff + w, glyph.advance, h + yoff, -yoff};
            // The limits start outside the box, so the first set pixel replaces all four. If no
            // pixel is set, maxX stays at -1, which marks a blank glyph below.
            int minX = w, maxX = -1, minY = h, maxY = -1;
            for (int y = 0; y < static_cast<int>(rows.size()); y++) {
                const unsigned long long bits = std::stoull(rows[static_cast<size_t>(y)], nullptr, 16);
                // Rows are padded on the right to whole hex digits, and the leftmost pixel is the
                // highest bit. The row A0 of a glyph 5 wide has 8 bits: x = 0 tests bit 7, which
                // is set, x = 1 tests bit 6, which is clear, and x = 2 tests bit 5, which is set.
                // The 64-bit value limits a row to 16 digits.
                const int rowBits = static_cast<int>(rows[static_cast<size_t>(y)].size()) * 4;
                for (int x = 0; x < w; x++) {
                    if (!((bits >> (rowBits - 1 - x)) & 1)) continue;
                    minX = std::min(minX, x);
                    maxX = std::max(maxX, x);
                    minY = std::min(minY, y);
                    maxY = std::max(maxY, y);
                }
            }
            // The right and lower edges lie one past the last pixel, hence the + 1. With BBX 5 9 1
            // -2 and ink in columns 0 to 3 and rows 2 to 6, lsb is 1, rsb is 1 + 3 + 1 = 5, ascent
            // is 7 - 2 = 5 and descent is 7 - 7 = 0. A blank glyph has an empty box but keeps its
            // advance.
            glyph.ink =
                maxX < 0 ? Metrics{0, 0, glyph.advance, 0, 0}
                         : Metrics{xoff + minX, xoff + maxX + 1, glyph.advance, h + yoff - minY, maxY + 1 - (h + yoff)};
            font.glyphs[encoding] = glyph;
            continue;
        }
        if (inProperties) {
            if (key == "ENDPROPERTIES") {
                inProperties = false;
            } else {
                std::string value;
                // Taking the rest of the line, rather than one more word, keeps quoted values that
                // contain spaces in one piece. The blanks between key and value are dropped first.
                std::getline(words >> std::ws, value);
                font.properties[key] = value;
            }
            continue;
        }
        if (key == "FONT") {
            words >> font.name;
        } else if (key == "STARTPROPERTIES") {
            inProperties = true;
        } else if (key == "STARTCHAR") {
            // Both are cleared here so that rows and metrics of the previous glyph cannot leak
            // into this one.
            glyph = BdfGlyph{};
            rows.clear();
        } else if (key == "ENCODING") {
            words >> encoding;
        } else if (key == "DWIDTH") {
            words >> glyph.advance;
        } else if (key == "BBX") {
            words >> w >> h >> xoff >> yoff;
        } else if (key == "BITMAP") {
            inBitmap = true;
        }
    }
    return font;
}

// The generated file of each XLFD name, from fonts.dir.
std::map<std::string, fs::path> FontFiles() {
    std::map<std::string, fs::path> files;
    std::ifstream in(FontDir() / "fonts.dir");
    // The first line of fonts.dir is the number of entries. It is read to step past it, and the
    // loop below then runs to the end of the file instead of trusting it.
    int count = 0;
    in >> count;
    std::string file, name;
    while (in >> file >> name) files[name] = FontDir() / file;
    return files;
}

// Expects plain pairs of words, alias first and target second. Quoted names and comment lines are
// not recognised and would be taken as words of a pair.
std::map<std::string, std::string> Aliases() {
    std::map<std::string, std::string> aliases;
    std::ifstream in(FontDir() / "fonts.alias");
    std::string alias, target;
    while (in >> alias >> target) aliases[alias] = target;
    return aliases;
}

// ---- Wire helpers ------------------------------------------------------------------

unsigned U16(const Bytes& b, size_t at) {
    // Reads the low byte first, as an unswapped client sees it from a little-endian server. There
    // is no bounds check: SplitPackets guarantees 32 bytes per packet, and offsets beyond that
    // depend on the length of the reply.
    return b[at] | (b[at + 1] << 8);
}
int S16(const Bytes& b, size_t at) {
    // The cast brings back the sign of bearings and descents: the bytes FE FF read as 65534 and
    // become -2.
    return static_cast<int16_t>(U16(b, at));
}
uint32_t U32(const Bytes& b, size_t at) {
    // The top byte is widened to unsigned before the shift, because as an int a byte of 0x80 or
    // more would be shifted into the sign bit.
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}
int32_t S32(const Bytes& b, size_t at) {
    return static_cast<int32_t>(U32(b, at));
}
// A character metric takes 12 bytes on the wire. The last two, its attributes, are not read, so
// they take no part in any comparison.
Metrics CharInfoAt(const Bytes& b, size_t at) {
    return Metrics{S16(b, at), S16(b, at + 2), S16(b, at + 4), S16(b, at + 6), S16(b, at + 8)};
}

// One packet the server sent: an error, a reply with its data, or an event.
struct Packet {
    Bytes bytes;
    bool IsError() const { return bytes[0] == 0; }
    bool IsReply() const { return bytes[0] == 1; }
    int ErrorCode() const { return bytes[1]; }
    // For the errors checked here this is the offending id, or 0 where the error names none.
    uint32_t ErrorValue() const { return U32(bytes, 4); }
    // In an error packet, bytes 8 and 9 hold the minor opcode, which puts the major opcode at byte
    // 10.
    int Major() const { return bytes[10]; }
};

// Cuts the received stream into packets. Errors and events are 32 bytes long; a reply adds the
// number of words in its length field. A reply whose length field disagrees with what was sent
// shifts the following cuts, so it tends to show up as trailing bytes at the end.
std::vector<Packet> SplitPackets(const Bytes& in) {
    std::vector<Packet> out;
    size_t at = 0;
    while (at + 32 <= in.size()) {
        size_t size = 32;
        // The length is widened before the multiplication, so a large wrong value cannot wrap in
        // 32 bits and pass as a small one.
        if (in[at] == 1) size += size_t{U32(in, at + 4)} * 4;
        // An incomplete packet is left uncut, and the expectation after the loop then reports it.
        if (at + size > in.size()) break;
        out.push_back(Packet{Bytes(in.begin() + static_cast<long>(at), in.begin() + static_cast<long>(at + size))});
        at += size;
    }
    EXPECT_EQ(at, in.size()) << "trailing bytes";
    return out;
}

using requestdriver::Wire;

// A request of whole words: header (opcode, data byte, length) then body,
// little-endian.
struct Request {
    // Kept as words rather than bytes so that the handlers get storage aligned for the 32-bit
    // fields they read.
    std::vector<uint32_t> words;
    Request(int opcode, int data, const Bytes& body) {
        const Bytes bytes =
            Wire(false).head(static_cast<unsigned>(opcode), 0, static_cast<unsigned>(data)).raw(body).done();
        // The word count is rounded down but the copy takes all bytes, so the encoded request must
        // already be a multiple of four bytes long.
        words.assign(bytes.size() / 4, 0);
        std::memcpy(words.data(), bytes.data(), bytes.size());
    }
    // A request whose length field claims units words (the body padded or cut).
    void SetUnits(size_t units) {
        // The storage changes together with the length field, so the handler meets a request whose
        // claimed size is really there. Growing adds zero words and shrinking drops the tail.
        words.resize(units, 0);
        const Bytes length = Wire(false).u16(static_cast<unsigned>(units)).out;
        // The length is the 16-bit field at byte 2 of the header, after the opcode and the data
        // byte.
        std::memcpy(reinterpret_cast<unsigned char*>(words.data()) + 2, length.data(), length.size());
    }
};

// The body of a request that names one resource.
Bytes IdBody(XID id) {
    return Wire(false).u32(id).out;
}

// The body is the font id, the name length, two unused bytes and the name. The length field is
// that of the bare name, without the padding that fills the request up to whole words.
Bytes OpenFontBody(XID fid, const std::string& name) {
    return Wire(false).u32(fid).u16(static_cast<unsigned>(name.size())).u16(0).text(name).out;
}

Bytes ListFontsBody(unsigned maxNames, const std::string& pattern) {
    return Wire(false).u16(maxNames).u16(static_cast<unsigned>(pattern.size())).text(pattern).out;
}

// Each name follows a single length byte, so names of up to 255 bytes can be expressed. The path
// in SetFontPath requests and in GetFontPath replies has this same form.
Bytes CountedNames(const std::vector<std::string>& names) {
    Wire w(false);
    for (const std::string& n : names) w.u8(static_cast<unsigned>(n.size())).text(n);
    return w.out;
}

// The count is passed separately from the names so that a test can claim more names than it sends.
Bytes SetFontPathBody(unsigned count, const Bytes& names) {
    return Wire(false).u16(count).u16(0).raw(names).out;
}

// The names of a ListFonts reply.
std::vector<std::string> ListedNames(const Packet& reply) {
    // The reply holds the number of names at byte 8 and, from byte 32, each name behind a length
    // byte. The loop also stops at the end of the packet, so a count that is too high ends in a
    // short list rather than endless reading.
    std::vector<std::string> names;
    const unsigned count = U16(reply.bytes, 8);
    size_t at = 32;
    for (unsigned i = 0; i < count && at < reply.bytes.size(); i++) {
        const size_t n = reply.bytes[at];
        names.emplace_back(reply.bytes.begin() + static_cast<long>(at + 1),
                           reply.bytes.begin() + static_cast<long>(at + 1 + n));
        at += n + 1;
    }
    EXPECT_LE(at, reply.bytes.size());
    // At most three bytes of padding may follow the last name, since the reply is filled up to
    // whole words.
    EXPECT_LT(reply.bytes.size() - at, 4u) << "reply length and names disagree";
    return names;
}

// ---- The fake element type -------------------------------------------------------------
//
// "fake:<directory>" stands for the directory's real element, but answers
// "suspended" the next N times each operation is asked, as a font server
// keeps a client waiting. Fonts it opens belong to the fake element.

struct FakeState {
    // The real element that does the work. It is private to the fake and never part of the
    // server's own path, so the reference counts the tests check are those of outer.
    FontPathElement inner{};
    FontPathElement* outer = nullptr;
    // Counts the opens passed on to the inner element. An open answered with "suspended" does not
    // count, and an alias counts apart from its target.
    int opens = 0;
    int clientDied = 0;
    ClientPtr diedClient = nullptr;
    // Alias listings of the inner element not run to their end, by client.
    std::vector<std::pair<void*, void*>> listings;
};
// The handlers reach their state through this pointer instead of the element they are given, so a
// path may hold one fake element at a time. It is null while there is none.
FakeState* fake = nullptr;

// How many more times each operation answers "suspended". An operation whose count is 0 goes
// straight to the inner element.
struct SuspendCounts {
    int open = 0, startAliases = 0, nextAlias = 0, startInfo = 0, nextInfo = 0, loadGlyphs = 0;
};
SuspendCounts suspend;

// Takes one from the count when it suspends. With open = 2, the first two attempts are put off and
// the third reaches the inner element.
bool Suspends(int& count) {
    if (count <= 0) return false;
    count--;
    return true;
}

const FontPathTypeHandlers& Inner() {
    return fpe_functions[fake->inner.type];
}

Bool FakeNameCheck(const char* name) {
    // FakeInit skips this function when it looks for the real type, which keeps a fake element
    // from wrapping another one.
    return std::strncmp(name, "fake:", 5) == 0;
}

// Builds the inner element from the name behind the prefix. The name is a copy from strdup, which
// FakeFree releases with std::free. The type is the first registered one that accepts the name; -1
// means none did.
int FakeInit(FontPathElementPtr fpe) {
    auto* state = new FakeState;
    const std::string dir = fpe->name + 5;
    state->inner.name = strdup(dir.c_str());
    state->inner.name_length = static_cast<int>(dir.size());
    state->inner.refcount = 1;
    state->inner.type = -1;
    for (int i = 0; i < num_fpe_types; i++) {
        if (fpe_functions[i].CheckName != FakeNameCheck && fpe_functions[i].CheckName(state->inner.name)) {
            state->inner.type = i;
            break;
        }
    }
    // The type is tested first because -1 must not index the table. On failure the name and the
    // state are freed here and neither the element nor the global pointer is touched, so nothing
    // refers to the freed state.
    if (state->inner.type < 0 || fpe_functions[state->inner.type].InitElement(&state->inner) != Successful) {
        std::free(state->inner.name);
        delete state;
        return BadFontPath;
    }
    state->outer = fpe;
    fpe->private_ = state;
    fake = state;
    return Successful;
}

int FakeFree(FontPathElementPtr fpe) {
    auto* state = static_cast<FakeState*>(fpe->private_);
    // The inner element is torn down before its name and the state are freed, since its handler is
    // still handed the record that holds them.
    fpe_functions[state->inner.type].FreeElement(&state->inner);
    std::free(state->inner.name);
    // Cleared only if it still points to this state. When a new path brings a new fake element
    // before the old one is freed, the pointer already belongs to the new one.
    if (fake == state) fake = nullptr;
    delete state;
    return Successful;
}

int FakeReset(FontPathElementPtr) {
    return Successful;
}

// Asks for suspension before anything else, so a put-off open leaves no trace in the inner element
// and can simply be repeated.
int FakeOpen(void* client, FontPathElementPtr, Mask flags, const char* name, int length, fsBitmapFormat format,
             fsBitmapFormatMask mask, XID id, FontPtr* font, char** alias, FontPtr nonCachable) {
    if (Suspends(suspend.open)) return Suspended;
    fake->opens++;
    const int status =
        Inner().OpenElementFont(client, &fake->inner, flags, name, length, format, mask, id, font, alias, nonCachable);
    // The font is made to belong to the fake element, so that closing it comes back to FakeClose
    // and its reference counts on the outer element. An answer that names an alias brings no font
    // and passes unchanged.
    if (status == Successful && *font) (*font)->fpe = fake->outer;
    return status;
}

void FakeClose(FontPathElementPtr, FontPtr font) {
    // Undoes the change of owner made in FakeOpen before the inner element sees its own font
    // again.
    font->fpe = &fake->inner;
    Inner().CloseElementFont(&fake->inner, font);
}

int FakeList(void* client, FontPathElementPtr, const char* pattern, int length, int max, FontNamesPtr names) {
    return Inner().ListElementFonts(client, &fake->inner, pattern, length, max, names);
}

int FakeStartAliases(void* client, FontPathElementPtr, const char* pattern, int length, int max, void** state) {
    if (Suspends(suspend.startAliases)) return Suspended;
    const int status = Inner().StartListWithAliases(client, &fake->inner, pattern, length, max, state);
    // Recorded only once the inner element has begun, because from then on it holds state that
    // must be run to its end. A suspended start leaves nothing to release.
    if (status == Successful) fake->listings.emplace_back(client, *state);
    return status;
}

int FakeNextAlias(void* client, FontPathElementPtr, char** name, int* length, char** target, int* targetLength,
                  void* state) {
    if (Suspends(suspend.nextAlias)) return Suspended;
    const int status = Inner().NextFontOrAlias(client, &fake->inner, name, length, target, targetLength, state);
    // These two answers mean that another name came and the listing goes on. Any other answer ends
    // it, and the entry must go then, or FakeClientDied would later continue a listing that is
    // over.
    if (status != Successful && status != FontNameAlias) std::erase(fake->listings, std::make_pair(client, state));
    return status;
}

// Listings with information are not recorded. The test that closes a client in one suspends it at
// this start, before the inner element holds any state.
int FakeStartInfo(void* client, FontPathElementPtr, const char* pattern, int length, int max, void** state) {
    if (Suspends(suspend.startInfo)) return Suspended;
    return Inner().StartListWithInfo(client, &fake->inner, pattern, length, max, state);
}

int FakeNextInfo(void* client, FontPathElementPtr, char** name, int* length, FontInfoPtr* info, int* remaining,
                 void* state) {
    if (Suspends(suspend.nextInfo)) return Suspended;
    return Inner().NextFontWithInfo(client, &fake->inner, name, length, info, remaining, state);
}

// A font server releases what it holds for a client that died; the inner
// element ends a listing only at its end, so the fake runs the client's
// open alias listings to theirs.
void FakeClientDied(void* client, FontPathElementPtr) {
    fake->clientDied++;
    fake->diedClient = static_cast<ClientPtr>(client);
    // Walks over a copy, because the loop body erases entries from the original.
    for (auto [owner, state] : std::vector(fake->listings)) {
        if (owner != client) continue;
        int status = Successful;
        while (status == Successful || status == FontNameAlias) {
            char* name = nullptr;
            char* target = nullptr;
            int length = 0, targetLength = 0;
            // Calls the inner element directly and not FakeNextAlias, so a remaining suspend count
            // cannot interrupt the release.
            status = Inner().NextFontOrAlias(client, &fake->inner, &name, &length, &target, &targetLength, state);
        }
        std::erase(fake->listings, std::make_pair(owner, state));
    }
}

int FakeLoadGlyphs(void*, FontPtr, Bool, unsigned, int, unsigned char*) {
    // No glyphs are loaded here. The inner fonts are used as they are, and this handler exists to
    // put text drawing to sleep.
    return Suspends(suspend.loadGlyphs) ? Suspended : Successful;
}

// Nothing here waits for input of its own: a test wakes the sleeping client through ClientSignal,
// so there is no wakeup handler.
const xfont2_fpe_funcs_rec kFakeType = {
    .version = XFONT2_FPE_FUNCS_VERSION,
    .name_check = FakeNameCheck,
    .init_fpe = FakeInit,
    .free_fpe = FakeFree,
    .reset_fpe = FakeReset,
    .open_font = FakeOpen,
    .close_font = FakeClose,
    .list_fonts = FakeList,
    .start_list_fonts_with_info = FakeStartInfo,
    .list_next_font_with_info = FakeNextInfo,
    .wakeup_fpe = nullptr,
    .client_died = FakeClientDied,
    .load_glyphs = FakeLoadGlyphs,
    .start_list_fonts_and_aliases = FakeStartAliases,
    .list_next_font_or_alias = FakeNextAlias,
    .set_path_hook = nullptr,
};

// ---- Fixture -----------------------------------------------------------------------------

// A client with a socket the test reads and a resource table of its own.
class FontClient {
public:
    // The mask must carry the same client bits as Id, since ids made there are looked up in this
    // client's resource table. The table is made only if the connection came up, and ok() tells
    // whether both worked.
    explicit FontClient(int index) : conn_(index) {
        conn_.client()->clientAsMask = CLIENT_BITS(index);
        ok_ = conn_.ok() && InitClientResources(conn_.client());
    }
    // Frees the fonts the test left open. A client declared in a test body goes before TearDown,
    // so this still runs while the font code is up.
    ~FontClient() { FreeClientResources(conn_.client()); }
    bool ok() const { return ok_; }
    ClientPtr client() { return conn_.client(); }
    XID Id(XID n) { return CLIENT_BITS(conn_.client()->index) | n; }

    // Runs a handler on the request as the dispatcher would: the sequence
    // number moves on first.
    int Run(ProcFunc handler, Request& request) {
        conn_.client()->sequence++;
        return requestdriver::RunRequest(conn_.client(), handler, request.words);
    }
    // Everything the client received since the last call.
    std::vector<Packet> Received() {
        // Output waits in the server's buffers until it is flushed, and without this the socket
        // might show nothing yet.
        FlushAllOutput();
        return SplitPackets(conn_.Receive(50));
    }

private:
    ostest::TestClient conn_;
    bool ok_ = false;
};

class Fonts : public testing::Test {
protected:
    // Prepares the parts of the server that the font code leans on, in order of need: the server
    // client and its resources, then atoms, then the fonts, then the fake type, and last a path
    // that uses them.
    void SetUp() override {
        ostest::ResetOsState();
        server = ClientRecord{};
        serverClient = &server;
        clients[0] = &server;
        currentMaxClients = 1;
        ASSERT_TRUE(InitClientResources(&server));
        // Font resources close their font.
        DeleteFuncs[ResourceTypeFont & TypeMask] = CloseFont;
        InitAtoms();
        screenInfo.numScreens = 0;
        // A test that failed halfway may leave counts behind, which would put the next test's
        // first open to sleep.
        suspend = SuspendCounts{};
        InitFonts();
        ASSERT_GE(RegisterFPEFunctions(&kFakeType), 0);
        // Written into the server's own buffer because tests pass defaultFontPath again to get
        // back to the plain directory.
        std::snprintf(defaultFontPath, sizeof defaultFontPath, "%s", FontDir().c_str());
        ASSERT_EQ(SetDefaultFontPath(defaultFontPath), Success);
    }
    void TearDown() override {
        // Resources go first: freeing a font resource calls CloseFont, which needs the font's path
        // element, and FreeFonts gives up the path afterwards.
        FreeAllResources();
        FreeFonts();
        clients[0] = nullptr;
        serverClient = nullptr;
        currentMaxClients = 0;
        ostest::ResetOsState();
    }

    // Decodes the counted names of the current path into strings. A null answer gives an empty
    // list.
    static std::vector<std::string> Path() {
        int count = 0, length = 0;
        const unsigned char* p = GetFontPath(&count, &length);
        std::vector<std::string> out;
        for (int i = 0; p && i < count; i++) {
            out.emplace_back(reinterpret_cast<const char*>(p + 1), p[0]);
            p += p[0] + 1;
        }
        return out;
    }

    // Signals the sleeping client and runs the work queue until it is awake.
    static void WakeUntilDone(ClientPtr client) {
        // Each round answers at most the suspensions that one wake runs into, so a case with
        // several needs several rounds. The limit of ten turns a client that never wakes into a
        // failed expectation instead of a hang.
        for (int i = 0; i < 10 && ClientIsAsleep(client); i++) {
            (void)ClientSignal(client);
            ProcessWorkQueue();
        }
        EXPECT_FALSE(ClientIsAsleep(client));
    }

    // Null when the id names no font, which the tests use to see that an open failed or a close
    // took effect.
    static FontPtr Font(XID id) { return static_cast<FontPtr>(LookupIDByType(id, ResourceTypeFont)); }

    // A client record of the heap in slot index, as the client table holds
    // them (waking a closed client may free it), with its resource table;
    // none when that cannot be made.
    static ClientPtr HeapClient(int index) {
        auto* client = static_cast<ClientPtr>(Xcalloc(sizeof(ClientRecord)));
        client->index = index;
        client->clientAsMask = CLIENT_BITS(index);
        clients[index] = client;
        // Loops over the client table stop at this bound, so it must cover the new slot. Callers
        // set it back to 1 when they are done with the client.
        currentMaxClients = index + 1;
        if (InitClientResources(client)) return client;
        // The slot is cleared before the record is freed, so the table does not keep a pointer to
        // it.
        clients[index] = nullptr;
        Xfree(client);
        return nullptr;
    }

    ClientRecord server{};
};

// ============================================================================
// The font path
// ============================================================================

TEST_F(Fonts, DefaultPathTextIsSplitAtCommasAndRefusedWhole) {
    const std::string dir = FontDir().string();
    const std::string def = Unscaled(dir);
    struct Case {
        const char* name;
        std::string text;
        int expected;
        std::vector<std::string> path;  // after the call
    };
    // A text with one bad element is refused as a whole: for the directory, an empty element and
    // the directory again, the path stays as it was and does not become the one or two good
    // elements.
    const Case cases[] = {
        {"one directory", dir, Success, {def}},
        {"the same directory twice", dir + "," + dir, Success, {def, def}},
        {"a directory with its attribute", def, Success, {def}},
        {"empty text", "", BadValue, {def}},
        {"two commas in a row", dir + ",," + dir, BadValue, {def}},
        {"a trailing comma", dir + ",", BadValue, {def}},
        {"a directory that does not exist", "/nonexistent/fonts", BadValue, {def}},
        {"an element over 255 bytes", "/" + std::string(300, 'd'), BadValue, {def}},
        {"the library's built-in fonts are never used", "built-ins", BadValue, {def}},
        {"a fake element", Fake(dir), Success, {Fake(dir)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Sets a known path before each case, so that a refusal can be seen from the path not
        // having changed.
        ASSERT_EQ(SetDefaultFontPath(dir.c_str()), Success);
        EXPECT_EQ(SetDefaultFontPath(c.text.c_str()), c.expected);
        EXPECT_EQ(Path(), c.path);
    }
}

TEST_F(Fonts, ARelativeDefaultDirectoryIsTakenFromTheWorkingDirectory) {
    const fs::path before = fs::current_path();
    // The directory two levels above the fonts is the build directory, from which the relative
    // name used below leads back to them.
    fs::current_path(FontDir().parent_path().parent_path());
    const int result = SetDefaultFontPath("qzfonts/all_pcf");
    // Restored before the expectations, so that a failure here does not leave later tests in
    // another directory.
    fs::current_path(before);
    EXPECT_EQ(result, Success);
    EXPECT_EQ(Path(), std::vector<std::string>{Unscaled(FontDir().string())});
}

TEST_F(Fonts, SetFontPathChecksItsNamesAndKeepsThePathOnRefusal) {
    FontClient fc(5);
    ASSERT_TRUE(fc.ok());
    const std::string dir = FontDir().string();
    const std::string def = Unscaled(dir);
    // The two good names come first, so the refusal has to happen with part of the list already
    // accepted. The error value is the index of the bad name counted from 0, here 2.
    const Bytes three = CountedNames({dir, dir, "/nonexistent"});
    struct Case {
        const char* name;
        unsigned count;
        Bytes names;
        int extraUnits;  // words added to (or cut from) the request
        int expected;
        XID errorValue;
        std::vector<std::string> path;
    };
    // The length cases disagree in different ways. Three names are claimed where two are sent, a
    // length byte of 200 is followed by one character and padding, and a request is one word
    // longer than its names need. An empty name has a correct length, so it is refused by value
    // instead.
    const Case cases[] = {
        {"refused at the third name", 3, three, 0, BadValue, 2, {def}},
        {"names as the client gave them", 2, CountedNames({dir, Fake(dir)}), 0, Success, 0, {dir, Fake(dir)}},
        {"no names restores the default", 0, {}, 0, Success, 0, {def}},
        {"a count beyond the names", 3, CountedNames({"/ab", "/cd"}), 0, BadLength, 0, {def}},
        {"a name that runs past the request", 1, Bytes{200, 'x'}, 0, BadLength, 0, {def}},
        {"four spare bytes", 1, CountedNames({dir}), 1, BadLength, 0, {def}},
        {"an empty name", 1, Bytes{0}, 0, BadValue, 0, {def}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(SetDefaultFontPath(dir.c_str()), Success);
        Request request(X_SetFontPath, 0, SetFontPathBody(c.count, c.names));
        if (c.extraUnits) request.SetUnits(request.words.size() + static_cast<size_t>(c.extraUnits));
        EXPECT_EQ(fc.Run(ProcSetFontPath, request), c.expected);
        // Success leaves no meaning in the error value, so it is checked for refusals alone.
        if (c.expected != Success) {
            EXPECT_EQ(fc.client()->errorValue, c.errorValue);
        }
        EXPECT_EQ(Path(), c.path);
    }
}

TEST_F(Fonts, GetFontPathAnswersTheCountedNames) {
    FontClient fc(5);
    ASSERT_TRUE(fc.ok());
    const std::string dir = FontDir().string();
    // One path has a single element and the other has two, so both the count and the start of the
    // second name are tested.
    for (const std::string& text : {dir, dir + ",fake:" + dir}) {
        SCOPED_TRACE(text);
        ASSERT_EQ(SetDefaultFontPath(text.c_str()), Success);
        Request request(X_GetFontPath, 0, {});
        ASSERT_EQ(fc.Run(ProcGetFontPath, request), Success);
        const auto packets = fc.Received();
        ASSERT_EQ(packets.size(), 1u);
        const Bytes& r = packets[0].bytes;
        const std::vector<std::string> path = Path();
        size_t bytes = 0;
        for (const auto& p : path) bytes += p.size() + 1;
        // The length field counts whole words after the first 32 bytes. Ten bytes of names, for
        // example, give (10 + 3) / 4 = 3.
        EXPECT_EQ(U32(r, 4), (bytes + 3) / 4);
        EXPECT_EQ(U16(r, 8), path.size());
        EXPECT_EQ(Bytes(r.begin() + 32, r.begin() + 32 + static_cast<long>(bytes)), CountedNames(path));
    }
    // The request has no body, so one extra word must be refused.
    Request wrong(X_GetFontPath, 0, {0, 0, 0, 0});
    EXPECT_EQ(fc.Run(ProcGetFontPath, wrong), BadLength);
}

// ============================================================================
// Opening and closing
// ============================================================================

TEST_F(Fonts, OpenAndCloseErrorsCarryTheId) {
    FontClient fc(5);
    ASSERT_TRUE(fc.ok());
    struct Case {
        const char* name;
        XID fid;
        std::string fontName;
        int extraUnits;
        // The handler answers Success even for a name that does not exist: an open may have to
        // sleep, so its failure is sent to the client as an error packet rather than returned.
        int answer;     // the handler's
        int sentError;  // sent later by the open, 0 for none
    };
    const XID fid = fc.Id(0x10);
    // An open of "fixed" takes 5 words: the header, the id, the name length and 8 bytes for the
    // padded name. Cutting one word leaves 4 of the 5 characters, and adding one leaves a word
    // that no field accounts for. The cases share an id, so each refused open must leave it free
    // for the last case.
    const Case cases[] = {
        {"an unknown name", fid, "no-such-font", 0, Success, BadName},
        {"an id of another client", CLIENT_BITS(6) | 0x10, "fixed", 0, BadIDChoice, 0},
        {"an empty name", fid, "", 0, BadName, 0},
        {"a name longer than the request", fid, "fixed", -1, BadLength, 0},
        {"padding beyond the name", fid, "fixed", 1, BadLength, 0},
        {"a known alias", fid, "fixed", 0, Success, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Request request(X_OpenFont, 0, OpenFontBody(c.fid, c.fontName));
        if (c.extraUnits) request.SetUnits(request.words.size() + static_cast<size_t>(c.extraUnits));
        EXPECT_EQ(fc.Run(ProcOpenFont, request), c.answer);
        if (c.answer == BadIDChoice || c.answer == BadName) {
            EXPECT_EQ(fc.client()->errorValue, c.fid);
        }
        const auto packets = fc.Received();
        if (c.sentError) {
            ASSERT_EQ(packets.size(), 1u);
            EXPECT_EQ(packets[0].ErrorCode(), c.sentError);
            EXPECT_EQ(packets[0].Major(), X_OpenFont);
            EXPECT_EQ(packets[0].ErrorValue(), c.fid);
        } else {
            EXPECT_TRUE(packets.empty());
        }
    }
    ASSERT_NE(Font(fid), nullptr);

    Request closeUnknown(X_CloseFont, 0, IdBody(fc.Id(0x99)));
    EXPECT_EQ(fc.Run(ProcCloseFont, closeUnknown), BadFont);
    EXPECT_EQ(fc.client()->errorValue, fc.Id(0x99));
    Request closeKnown(X_CloseFont, 0, IdBody(fid));
    EXPECT_EQ(fc.Run(ProcCloseFont, closeKnown), Success);
    EXPECT_EQ(Font(fid), nullptr);
}

TEST_F(Fonts, AliasChainsOpenThrough19RenamingsAndStopAt20) {
    // A directory of its own: one of the generated fonts and a chain of
    // aliases chain0 -> chain1 -> ... -> chain24 -> the font, and a loop.
    const fs::path dir = fs::temp_directory_path() / ("qzfonts-alias-" + std::to_string(getpid()));
    fs::create_directories(dir);
    fs::copy_file(FontFiles()[kFixed6x13], dir / "cell.pcf", fs::copy_options::overwrite_existing);
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the path is set.
    std::ofstream(dir / "fonts.dir") << "1\ncell.pcf " << kFixed6x13 << "\n";
    {
        // The enclosing block closes the file, which writes it out before the server reads the
        // directory.
        std::ofstream alias(dir / "fonts.alias");
        // chain25 names the font itself, so chainN takes 26 - N renamings: chain7 takes 19 and
        // still opens, while chain6 takes 20 and is refused.
        for (int i = 0; i < 25; i++) alias << "chain" << i << " chain" << i + 1 << "\n";
        alias << "chain25 " << kFixed6x13 << "\n";
        alias << "loopa loopb\nloopb loopa\n";
        // An alias of 260 bytes cannot be expressed by the single length byte of a listed name.
        alias << std::string(260, 'x') << " " << kFixed6x13 << "\n";
    }
    ASSERT_EQ(SetDefaultFontPath(dir.c_str()), Success);
    FontClient fc(5);
    ASSERT_TRUE(fc.ok());
    struct Case {
        const char* name;
        std::string fontName;
        bool opens;
    };
    const Case cases[] = {
        {"the font itself", kFixed6x13, true}, {"one renaming", "chain25", true}, {"19 renamings", "chain7", true},
        {"20 renamings", "chain6", false},     {"26 renamings", "chain0", false}, {"a loop", "loopa", false},
    };
    XID n = 0x20;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const XID fid = fc.Id(n++);
        Request request(X_OpenFont, 0, OpenFontBody(fid, c.fontName));
        // A chain that is too long is not the handler's failure either; the client gets BadName as
        // a packet, with the id it asked for as the value.
        ASSERT_EQ(fc.Run(ProcOpenFont, request), Success);
        const auto packets = fc.Received();
        EXPECT_EQ(Font(fid) != nullptr, c.opens);
        if (!c.opens) {
            ASSERT_EQ(packets.size(), 1u);
            EXPECT_EQ(packets[0].ErrorCode(), BadName);
            EXPECT_EQ(packets[0].ErrorValue(), fid);
        }
    }

    // Names too long for a reply are left out, and the counts agree.
    Request list(X_ListFonts, 0, ListFontsBody(100, "xx*"));
    ASSERT_EQ(fc.Run(ProcListFonts, list), Success);
    const auto packets = fc.Received();
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_TRUE(ListedNames(packets[0]).empty());

    // Closes the fonts before the path changes and the directory disappears, so nothing opened
    // from it is left behind.
    FreeClientResources(fc.client());
    ASSERT_EQ(SetDefaultFontPath(defaultFontPath), Success);
    fs::remove_all(dir);
}

// Works on the fake element because its open counter shows whether a name was answered from the
// cache or by the element.
TEST_F(Fonts, APatternCacheHitSharesTheFontAndTheLastCloseEndsIt) {
    const std::string dir = FontDir().string();
    ASSERT_EQ(SetDefaultFontPath((Fake(dir)).c_str()), Success);
    FontClient fc(5);
    ASSERT_TRUE(fc.ok());
    const XID a = fc.Id(1), b = fc.Id(2), c = fc.Id(3);
    ASSERT_EQ(OpenFont(fc.client(), a, 0, 5, "fixed"), Success);
    ASSERT_EQ(OpenFont(fc.client(), b, 0, 5, "fixed"), Success);
    ASSERT_NE(Font(a), nullptr);
    EXPECT_EQ(Font(a), Font(b));
    // One reference for each of the two resource ids.
    EXPECT_EQ(Font(a)->refcnt, 2);
    const int opens = fake->opens;  // the alias, then its target
    // The element answers "fixed" with an alias first and opens the font when asked for the
    // target, which makes two calls for one open.
    EXPECT_EQ(opens, 2);
    ASSERT_EQ(OpenFont(fc.client(), fc.Id(4), 0, 5, "fixed"), Success);
    EXPECT_EQ(fake->opens, opens) << "a cached name asks no element";
    FreeResource(fc.Id(4), ResourceTypeNone);
    // The element is held once by the path and once by the font, however many ids share that font.
    EXPECT_EQ(fake->outer->refcount, 2);  // the path and the open font
    FreeResource(a, ResourceTypeNone);
    EXPECT_EQ(Font(b)->refcnt, 1);
    FreeResource(b, ResourceTypeNone);
    EXPECT_EQ(fake->outer->refcount, 1);
    ASSERT_EQ(OpenFont(fc.client(), c, 0, 5, "fixed"), Success);
    // With the last id gone the font must be opened anew, alias and target again, which brings the
    // counter from 2 to 4.
    EXPECT_EQ(fake->opens, 2 * opens) << "a closed font left the cache";
    EXPECT_TRUE(fc.Received().empty());
}

// The default font is a resource of the server client. Freeing that resource must also clear the
// global pointer, which would otherwise refer to a closed font.
TEST_F(Fonts, TheDefaultFontIsClearedWhenItCloses) {
    ASSERT_TRUE(SetDefaultFont(kTextFont));
    ASSERT_NE(defaultFont, nullptr);
    EXPECT_EQ(defaultFont->info.fontAscent, std::stoi(ReadBdf(FontFiles()[kTextFont]).properties["FONT_ASCENT"]));
    std::vector<XID> ids;
    // The id is not known to the test, so it is found by type. There must be exactly one, or the
    // wrong font might be freed.
    FindClientResourcesByType(
        serverClient, ResourceTypeFont,
        [](pointer, XID id, pointer list) { static_cast<std::vector<XID>*>(list)->push_back(id); }, &ids);
    ASSERT_EQ(ids.size(), 1u);
    FreeResource(ids[0], ResourceTypeNone);
    EXPECT_EQ(defaultFont, nullptr);

    EXPECT_FALSE(SetDefaultFont("no-such-font"));
    int bad = -1;
    // Passing no elements here leaves the path empty and does not bring back the default, unlike a
    // SetFontPath request without names.
    ASSERT_EQ(SetFontPathElements(0, nullptr, 0, &bad), Success);  // an empty path opens nothing
    EXPECT_FALSE(SetDefaultFont(kTextFont));
    EXPECT_EQ(defaultFont, nullptr);
}

// ============================================================================
// QueryFont and QueryTextExtents against the BDF files
// ============================================================================

// What QueryFont must report for a font, computed from its BDF file.
struct ExpectedFont {
    Metrics minBounds, maxBounds;
    int firstCol = 0, lastCol = 0, firstRow = 0, lastRow = 0, defaultChar = 0, ascent = 0, descent = 0;
    std::map<std::string, std::string> properties;
    std::vector<Metrics> charInfos;  // empty for a font of equal ink bounds
};

// Works out the whole answer from the BDF text alone, so that a mistake in the server's font
// reading cannot also be in the expected values.
ExpectedFont Expect(const BdfFont& bdf) {
    ExpectedFont e;
    // Codes above 255 make a two-byte font: rows are the high byte, columns
    // the low byte, and the character metrics run row by row over the
    // columns every row shares.
    e.firstCol = 0xFF;
    // A code of 0x2141 belongs to row 0x21 and column 0x41. In a font with codes up to 255 the
    // high byte is 0, so there is the single row 0.
    for (const auto& [code, g] : bdf.glyphs) {
        e.firstCol = std::min(e.firstCol, code & 0xFF);
        e.lastCol = std::max(e.lastCol, code & 0xFF);
    }
    e.firstRow = bdf.glyphs.begin()->first >> 8;
    e.lastRow = bdf.glyphs.rbegin()->first >> 8;
    e.defaultChar = std::stoi(bdf.properties.at("DEFAULT_CHAR"));
    e.ascent = std::stoi(bdf.properties.at("FONT_ASCENT"));
    e.descent = std::stoi(bdf.properties.at("FONT_DESCENT"));
    // The library keeps these three as the font's own fields, not as
    // properties.
    e.properties = bdf.properties;
    for (const char* field : {"FONT_ASCENT", "FONT_DESCENT", "DEFAULT_CHAR"}) e.properties.erase(field);
    // A font whose glyphs all declare one box reports each glyph's ink.
    bool constant = true;
    // The declared boxes are compared here, not the ink. The ink can still differ between glyphs
    // that declare the same box.
    for (const auto& [code, g] : bdf.glyphs) constant = constant && g.declared == bdf.glyphs.begin()->second.declared;
    bool first = true;
    for (const auto& [code, g] : bdf.glyphs) {
        // The bounds come from the ink of the glyphs in both kinds of font; the switch between ink
        // and declared box concerns the single character metrics below.
        const Metrics& m = g.ink;
        // The first glyph sets both bounds. Starting from zeros would pull the minimum down, or
        // the maximum up for negative values.
        if (first) {
            e.minBounds = e.maxBounds = m;
            first = false;
            continue;
        }
        e.minBounds = Metrics{std::min(e.minBounds.lsb, m.lsb), std::min(e.minBounds.rsb, m.rsb),
                              std::min(e.minBounds.width, m.width), std::min(e.minBounds.ascent, m.ascent),
                              std::min(e.minBounds.descent, m.descent)};
        e.maxBounds = Metrics{std::max(e.maxBounds.lsb, m.lsb), std::max(e.maxBounds.rsb, m.rsb),
                              std::max(e.maxBounds.width, m.width), std::max(e.maxBounds.ascent, m.ascent),
                              std::max(e.maxBounds.descent, m.descent)};
    }
    // When the bounds are equal they already describe every glyph, and the reply carries no
    // character metrics.
    if (!(e.minBounds == e.maxBounds)) {
        for (int row = e.firstRow; row <= e.lastRow; row++) {
            for (int col = e.firstCol; col <= e.lastCol; col++) {
                // The shift binds tighter than the or, so this is the row in the high byte and the
                // column in the low one.
                const auto found = bdf.glyphs.find(row << 8 | col);
                if (found == bdf.glyphs.end()) {
                    // Codes without a glyph still take a place in the table, filled with zeros,
                    // because a client finds a metric by its position. One row with columns 32 to
                    // 126 gives 95 entries, gaps included.
                    e.charInfos.push_back(Metrics{});
                } else {
                    e.charInfos.push_back(constant ? found->second.ink : found->second.declared);
                }
            }
        }
    }
    return e;
}

// Compares a QueryFont reply field by field. An ASSERT that fails leaves only this helper; the
// calling test goes on.
void CheckQueryFontReply(const Packet& reply, const ExpectedFont& e) {
    const Bytes& r = reply.bytes;
    ASSERT_TRUE(reply.IsReply());
    EXPECT_EQ(CharInfoAt(r, 8), e.minBounds);
    // Each of the two bounds is followed by four unused bytes, so the second begins at 8 + 12 + 4
    // = 24.
    EXPECT_EQ(CharInfoAt(r, 24), e.maxBounds);
    EXPECT_EQ(static_cast<int>(U16(r, 40)), e.firstCol);
    EXPECT_EQ(static_cast<int>(U16(r, 42)), e.lastCol);
    EXPECT_EQ(static_cast<int>(U16(r, 44)), e.defaultChar);
    const unsigned nprops = U16(r, 46);
    EXPECT_EQ(r[48], 0) << "left to right";
    EXPECT_EQ(r[49], e.firstRow);
    EXPECT_EQ(r[50], e.lastRow);
    EXPECT_EQ(S16(r, 52), e.ascent);
    EXPECT_EQ(S16(r, 54), e.descent);
    const uint32_t ninfos = U32(r, 56);
    // The fixed part is 60 bytes, 28 beyond the first 32. With 20 properties and 95 metrics the
    // length is (28 + 160 + 1140) / 4 = 332 words.
    EXPECT_EQ(U32(r, 4), (28 + 8 * nprops + 12 * ninfos) / 4);
    // Must hold before the loops below index into the reply by these counts.
    ASSERT_EQ(r.size(), 60 + 8 * nprops + 12 * size_t{ninfos});
    std::map<std::string, std::string> props;
    for (unsigned i = 0; i < nprops; i++) {
        const char* name = NameForAtom(U32(r, 60 + 8 * i));
        ASSERT_NE(name, nullptr);
        const uint32_t value = U32(r, 64 + 8 * i);
        // The reply does not say whether a property is a string or a number, so the quotes in the
        // BDF file decide. A property that the file lacks is read as a number.
        const std::string bdfValue = e.properties.count(name) ? e.properties.at(name) : "";
        if (!bdfValue.empty() && bdfValue[0] == '"') {
            const char* text = NameForAtom(value);
            // String values travel as atoms and are turned back into quoted text, which is the
            // form ReadBdf keeps.
            props[name] = std::string("\"") + (text ? text : "?") + "\"";
        } else {
            // Printed as signed, since properties may be negative: four bytes of FF give -1, as
            // the file would say.
            props[name] = std::to_string(static_cast<int32_t>(value));
        }
    }
    // Every property of the file, and besides them only those the library
    // derives from the XLFD fields and the glyphs.
    static const std::set<std::string> kDerived = {"QUAD_WIDTH", "RESOLUTION", "WEIGHT", "X_HEIGHT"};
    for (const auto& [name, value] : e.properties) {
        EXPECT_EQ(props.count(name) ? props[name] : "<missing>", value) << name;
    }
    for (const auto& [name, value] : props) {
        if (!e.properties.count(name)) {
            EXPECT_TRUE(kDerived.count(name)) << "unexpected property " << name;
        }
    }
    // The sizes must agree before the loop, which indexes both lists with one counter.
    ASSERT_EQ(ninfos, e.charInfos.size());
    for (size_t i = 0; i < ninfos; i++) {
        EXPECT_EQ(CharInfoAt(r, 60 + 8 * nprops + 12 * i), e.charInfos[i]) << "char info " << i;
    }
}

TEST_F(Fonts, QueryFontReportsWhatTheBdfFilesHold) {
    FontClient fc(5);
    ASSERT_TRUE(fc.ok());
    XID n = 0x30;
    for (const auto& [name, file] : FontFiles()) {
        SCOPED_TRACE(name);
        // A new id for each font; the fonts stay open until the client is destroyed.
        const XID fid = fc.Id(n++);
        ASSERT_EQ(OpenFont(fc.client(), fid, 0, static_cast<unsigned>(name.size()), name.c_str()), Success);
        Request request(X_QueryFont, 0, IdBody(fid));
        ASSERT_EQ(fc.Run(ProcQueryFont, request), Success);
        const auto packets = fc.Received();
        ASSERT_EQ(packets.size(), 1u);
        CheckQueryFontReply(packets[0], Expect(ReadBdf(file)));
    }
}

// A GC resource of the test's own making that holds a font.
class FontGC {
public:
    FontGC(XID id, FontPtr font) : id_(id) {
        record_.font = font;
        ok_ = AddResource(id, ResourceTypeGC, &record_);
    }
    ~FontGC() {
        // TRUE removes the id without calling the type's delete function, which must not run on a
        // record that is a member of this object.
        if (ok_) FreeResourceByType(id_, ResourceTypeGC, TRUE);
    }
    bool ok() const { return ok_; }

private:
    XID id_;
    GCRecord record_{};
    bool ok_ = false;
};

TEST_F(Fonts, QueryRequestsOfAGcIdReportItsFont) {
    FontClient fc(5);
    ASSERT_TRUE(fc.ok());
    const XID fid = fc.Id(1), gcid = fc.Id(2);
    ASSERT_EQ(OpenFont(fc.client(), fid, 0, 5, "fixed"), Success);
    FontGC gc(gcid, Font(fid));
    ASSERT_TRUE(gc.ok());
    Request byGC(X_QueryFont, 0, IdBody(gcid));
    ASSERT_EQ(fc.Run(ProcQueryFont, byGC), Success);
    const auto packets = fc.Received();
    ASSERT_EQ(packets.size(), 1u);
    CheckQueryFontReply(packets[0], Expect(ReadBdf(FontFiles()[kFixed6x13])));

    // The id could have been a font or a GC, but one that is neither is reported as BadFont.
    Request unknown(X_QueryFont, 0, IdBody(fc.Id(3)));
    EXPECT_EQ(fc.Run(ProcQueryFont, unknown), BadFont);
    EXPECT_EQ(fc.client()->errorValue, fc.Id(3));
}

TEST_F(Fonts, QueryTextExtentsSumsTheAdvances) {
    FontClient fc(5);
    ASSERT_TRUE(fc.ok());
    const XID fid = fc.Id(1), gcid = fc.Id(2);
    ASSERT_EQ(OpenFont(fc.client(), fid, 0, static_cast<unsigned>(std::strlen(kTextFont)), kTextFont), Success);
    FontGC gc(gcid, Font(fid));
    ASSERT_TRUE(gc.ok());
    const BdfFont bdf = ReadBdf(FontFiles()[kTextFont]);
    // Places the glyphs one after another and takes the outline of them all, with the running
    // width as the origin of each. Two glyphs with lsb 1, rsb 6, advance 7 and lsb -1, rsb 5,
    // advance 6 give left min(1, 7 - 1) = 1, right max(6, 7 + 5) = 12 and width 13.
    auto measure = [&](const std::string& text) {
        int width = 0, left = 0, right = 0, ascent = 0, descent = 0;
        bool first = true;
        for (unsigned char ch : text) {
            const BdfGlyph& g = bdf.glyphs.at(ch);
            // Without this start from the first glyph, a left bearing above 0 for the whole text
            // would be reported as 0.
            if (first) {
                left = g.declared.lsb;
                ascent = g.declared.ascent;
                descent = g.declared.descent;
                first = false;
            }
            left = std::min(left, width + g.declared.lsb);
            right = std::max(right, width + g.declared.rsb);
            ascent = std::max(ascent, g.declared.ascent);
            descent = std::max(descent, g.declared.descent);
            width += g.advance;
        }
        return std::vector<int>{width, left, right, ascent, descent};
    };
    struct Case {
        const char* name;
        XID id;
        std::string text;
        bool odd;
        int extraUnits;
        int expected;
        std::string measured;
    };
    // Characters are sent as two bytes each, and the odd flag says that the last pair is padding.
    // "Hello" is 10 bytes and needs that padding. "Hi" fills its word exactly, so with the flag
    // its second character is dropped. With no characters there is no pair to drop, which makes
    // the flag a length error.
    const Case cases[] = {
        {"Hello by font", fid, "Hello", true, 0, Success, "Hello"},
        {"Hello by GC", gcid, "Hello", true, 0, Success, "Hello"},
        {"3 units measure 2 characters", fid, "Hi", false, 0, Success, "Hi"},
        {"3 units with the odd flag measure 1", fid, "Hi", true, 0, Success, "H"},
        {"no characters", fid, "", false, 0, Success, ""},
        {"no characters with the odd flag", fid, "", true, 0, BadLength, ""},
        {"an unknown id", fc.Id(9), "Hi", false, 0, BadFont, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Wire body(false);
        body.u32(c.id);
        // The high byte comes first in a two-byte character, whatever the byte order of the
        // client.
        for (unsigned char ch : c.text) body.u8(0).u8(ch);
        if (c.odd && c.text.size() % 2 == 1) body.zeros(2);
        Request request(X_QueryTextExtents, c.odd ? 1 : 0, body.out);
        EXPECT_EQ(fc.Run(ProcQueryTextExtents, request), c.expected);
        const auto packets = fc.Received();
        if (c.expected != Success) {
            EXPECT_TRUE(packets.empty());
            if (c.expected == BadFont) {
                EXPECT_EQ(fc.client()->errorValue, c.id);
            }
            continue;
        }
        ASSERT_EQ(packets.size(), 1u);
        const Bytes& r = packets[0].bytes;
        // The whole answer fits into the fixed 32 bytes.
        EXPECT_EQ(U32(r, 4), 0u);
        // The ascent and descent at bytes 8 and 10 belong to the font and do not depend on the
        // text; those of the text follow at 12 and 14.
        EXPECT_EQ(S16(r, 8), std::stoi(bdf.properties.at("FONT_ASCENT")));
        EXPECT_EQ(S16(r, 10), std::stoi(bdf.properties.at("FONT_DESCENT")));
        // An empty text measures 0 in all five values.
        const std::vector<int> m = c.measured.empty() ? std::vector<int>{0, 0, 0, 0, 0} : measure(c.measured);
        EXPECT_EQ(S32(r, 16), m[0]) << "width";
        EXPECT_EQ(S32(r, 20), m[1]) << "left";
        EXPECT_EQ(S32(r, 24), m[2]) << "right";
        EXPECT_EQ(S16(r, 12), m[3]) << "ascent";
        EXPECT_EQ(S16(r, 14), m[4]) << "descent";
    }
}

// ============================================================================
// Listing
// ============================================================================

TEST_F(Fonts, ListFontsFindsNamesAndAliases) {
    FontClient fc(5);
    ASSERT_TRUE(fc.ok());
    std::set<std::string> all;
    for (const auto& [name, file] : FontFiles()) all.insert(name);
    for (const auto& [alias, target] : Aliases()) all.insert(alias);
    struct Case {
        const char* name;
        std::string pattern;
        unsigned maxNames;
        std::set<std::string> expected;
        // For "at most two names" the test does not fix which two come back, so this number is all
        // it checks there.
        size_t count;  // when only the number is known
    };
    // A pattern that is empty or too long, or a limit of 0, is not an error: the client gets a
    // normal reply with no names.
    const Case cases[] = {
        {"everything", "*", 1000, all, all.size()},
        {"an alias by its own name", "fixed", 1000, {"fixed"}, 1},
        {"a pattern matching one short name", "8x1?", 1000, {"8x13"}, 1},
        {"an empty pattern", "", 1000, {}, 0},
        {"a 300-byte pattern", std::string(300, '*'), 1000, {}, 0},
        {"at most two names", "*", 2, {}, 2},
        {"no names wanted", "*", 0, {}, 0},
        {"nothing matches", "no-such-*", 1000, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Request request(X_ListFonts, 0, ListFontsBody(c.maxNames, c.pattern));
        ASSERT_EQ(fc.Run(ProcListFonts, request), Success);
        const auto packets = fc.Received();
        ASSERT_EQ(packets.size(), 1u);
        const std::vector<std::string> names = ListedNames(packets[0]);
        // Checking the number as well as the set catches a name that is listed twice.
        EXPECT_EQ(names.size(), c.count);
        if (!c.expected.empty() || c.count == 0) {
            EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), c.expected);
        }
    }
    Request wrong(X_ListFonts, 0, ListFontsBody(10, "abc"));
    wrong.SetUnits(wrong.words.size() + 1);
    EXPECT_EQ(fc.Run(ProcListFonts, wrong), BadLength);
}

// The font information of a ListFontsWithInfo reply, as an ExpectedFont
// without character metrics; the name beside it.
struct InfoReply {
    std::string name;
    uint32_t replyHint = 0;
    Bytes infoPart;  // bytes 8..59 and the properties
};

InfoReply ParseInfoReply(const Packet& p) {
    InfoReply out;
    const Bytes& r = p.bytes;
    const size_t nprops = U16(r, 46);
    // The name comes after the properties, and its length is in the second byte of the reply.
    out.name.assign(r.begin() + static_cast<long>(60 + 8 * nprops),
                    r.begin() + static_cast<long>(60 + 8 * nprops + r[1]));
    out.replyHint = U32(r, 56);
    // Stops at byte 56 because the next four bytes differ in meaning: here they are a hint of how
    // many replies follow, in QueryFont the number of character metrics. Leaving them out lets the
    // two replies be compared as raw bytes.
    out.infoPart.assign(r.begin() + 8, r.begin() + 56);
    out.infoPart.insert(out.infoPart.end(), r.begin() + 60, r.begin() + static_cast<long>(60 + 8 * nprops));
    // The same 28 fixed bytes as in QueryFont plus 3 for rounding up make the 31. A name of 5
    // bytes and 20 properties give (5 + 160 + 31) / 4 = 49 words.
    EXPECT_EQ(U32(r, 4), (r[1] + 8 * nprops + 31) / 4);
    return out;
}

TEST_F(Fonts, ListFontsWithInfoGivesOneReplyPerFontThenTheLast) {
    FontClient fc(5);
    ASSERT_TRUE(fc.ok());
    // The information QueryFont gives for the 6x13 font, without metrics.
    ASSERT_EQ(OpenFont(fc.client(), fc.Id(1), 0, static_cast<unsigned>(std::strlen(kFixed6x13)), kFixed6x13), Success);
    Request query(X_QueryFont, 0, IdBody(fc.Id(1)));
    ASSERT_EQ(fc.Run(ProcQueryFont, query), Success);
    const auto queried = fc.Received();
    ASSERT_EQ(queried.size(), 1u);
    const Bytes& q = queried[0].bytes;
    // Cut in the same way as in ParseInfoReply, so that both sides hold the same ranges of bytes.
    Bytes fixedInfo(q.begin() + 8, q.begin() + 56);
    fixedInfo.insert(fixedInfo.end(), q.begin() + 60, q.begin() + static_cast<long>(60 + 8 * U16(q, 46)));

    struct Case {
        const char* name;
        std::string pattern;
        unsigned maxNames;
        std::vector<std::string> names;
    };
    // Through the alias, the reply carries the alias as its name but the information of the font
    // behind it. Patterns that match nothing still get the closing reply.
    const Case cases[] = {
        {"the fixed alias", "fixed", 100, {"fixed"}},
        {"the font by its name", kFixed6x13, 100, {kFixed6x13}},
        {"an empty pattern", "", 100, {}},
        {"a 300-byte pattern", std::string(300, '*'), 100, {}},
        {"nothing matches", "nothing*", 100, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Request request(X_ListFontsWithInfo, 0, ListFontsBody(c.maxNames, c.pattern));
        ASSERT_EQ(fc.Run(ProcListFontsWithInfo, request), Success);
        const auto packets = fc.Received();
        ASSERT_EQ(packets.size(), c.names.size() + 1);
        for (size_t i = 0; i < c.names.size(); i++) {
            const InfoReply info = ParseInfoReply(packets[i]);
            EXPECT_EQ(info.name, c.names[i]);
            EXPECT_EQ(info.infoPart, fixedInfo);
        }
        const Bytes& last = packets.back().bytes;
        EXPECT_EQ(last.size(), 60u);
        // The closing reply has the full fixed part of 60 bytes, so its length is (60 - 32) / 4 =
        // 7 words.
        EXPECT_EQ(U32(last, 4), 7u);
        EXPECT_EQ(Bytes(last.begin() + 8, last.end()), Bytes(52, 0));
        EXPECT_EQ(last[1], 0) << "a name length of 0 ends the replies";
    }

    Request all(X_ListFontsWithInfo, 0, ListFontsBody(1000, "*"));
    ASSERT_EQ(fc.Run(ProcListFontsWithInfo, all), Success);
    const auto packets = fc.Received();
    std::set<std::string> names;
    // Leaves out the last packet, which is the closing one. Written with i + 1 so that an empty
    // list does not wrap around.
    for (size_t i = 0; i + 1 < packets.size(); i++) names.insert(ParseInfoReply(packets[i]).name);
    std::set<std::string> expected;
    for (const auto& [name, file] : FontFiles()) expected.insert(name);
    for (const auto& [alias, target] : Aliases()) expected.insert(alias);
    EXPECT_EQ(names, expected);
}

// ============================================================================
// Sleeping on a busy element
// ============================================================================

TEST_F(Fonts, OpenAndListingsSleepAndResumeOnABusyElement) {
    const std::string dir = FontDir().string();
    FontClient fc(5);
    ASSERT_TRUE(fc.ok());
    // What each request answers on the plain directory.
    auto run = [&](int opcode, ProcFunc handler, const Bytes& body) {
        Request request(opcode, 0, body);
        EXPECT_EQ(fc.Run(handler, request), Success);
        return fc.Received();
    };
    // The answers are recorded before the path is switched to the fake element, and serve as the
    // expected ones below.
    const auto plainList = run(X_ListFonts, ProcListFonts, ListFontsBody(1000, "*"));
    const auto plainAlias = run(X_ListFonts, ProcListFonts, ListFontsBody(1000, "fixed"));
    const auto plainInfo = run(X_ListFontsWithInfo, ProcListFontsWithInfo, ListFontsBody(1000, "fixed"));
    ASSERT_EQ(SetDefaultFontPath((Fake(dir)).c_str()), Success);

    struct Case {
        const char* name;
        SuspendCounts suspends;
        int opcode;
        ProcFunc handler;
        Bytes body;
        std::vector<Packet> expected;
    };
    const XID fid = fc.Id(0x40);
    // The first suspension is used up by the request itself and the rest by wakes: with open = 2,
    // the request and the first wake are put off and the second wake opens. The open sends no
    // reply, so nothing is expected for it.
    const Case cases[] = {
        {"an open", {.open = 2}, X_OpenFont, ProcOpenFont, OpenFontBody(fid, "fixed"), {}},
        {"a listing, at its start",
         {.startAliases = 1},
         X_ListFonts,
         ProcListFonts,
         ListFontsBody(1000, "*"),
         plainList},
        {"a listing, between names", {.nextAlias = 3}, X_ListFonts, ProcListFonts, ListFontsBody(1000, "*"), plainList},
        {"a listing through an alias",
         {.startAliases = 2, .nextAlias = 1},
         X_ListFonts,
         ProcListFonts,
         ListFontsBody(1000, "fixed"),
         plainAlias},
        {"a listing with information",
         {.startInfo = 2, .nextInfo = 2},
         X_ListFontsWithInfo,
         ProcListFontsWithInfo,
         ListFontsBody(1000, "fixed"),
         plainInfo},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        suspend = c.suspends;
        Request request(c.opcode, 0, c.body);
        ASSERT_EQ(fc.Run(c.handler, request), Success);
        EXPECT_TRUE(ClientIsAsleep(fc.client()));
        // This also covers listings that stop between names: the names found so far must not be
        // sent in parts.
        EXPECT_TRUE(fc.Received().empty()) << "nothing before the element answers";
        WakeUntilDone(fc.client());
        const auto packets = fc.Received();
        ASSERT_EQ(packets.size(), c.expected.size());
        for (size_t i = 0; i < packets.size(); i++) {
            // Sequence numbers differ: compare the rest.
            EXPECT_EQ(Bytes(packets[i].bytes.begin() + 4, packets[i].bytes.end()),
                      Bytes(c.expected[i].bytes.begin() + 4, c.expected[i].bytes.end()));
        }
        // The font opened by the first case stays open through all the others, which is the second
        // reference.
        EXPECT_EQ(fake->outer->refcount, 2) << "the path and the open font: listings give theirs back";
    }
    EXPECT_NE(Font(fid), nullptr);
}

// Each case puts a client to sleep in one kind of request and then lets it go. The closure must
// tell the element that the client died, return its references and leave no resource behind.
TEST_F(Fonts, AClientThatClosesWhileAsleepIsReleased) {
    const std::string dir = FontDir().string();
    ASSERT_EQ(SetDefaultFontPath((Fake(dir)).c_str()), Success);
    struct Case {
        const char* name;
        SuspendCounts suspends;
        int (*start)(ClientPtr);
    };
    // The two listing functions take their arguments in different order: ListFonts wants the
    // pattern before its length, StartListFontsWithInfo the length before the pattern.
    const Case cases[] = {
        {"an open", {.open = 1}, [](ClientPtr c) { return OpenFont(c, CLIENT_BITS(9) | 1, 0, 5, "fixed"); }},
        {"a listing",
         {.nextAlias = 1},
         [](ClientPtr c) { return ListFonts(c, reinterpret_cast<const unsigned char*>("*"), 1, 100); }},
        {"a listing with information",
         {.startInfo = 1},
         [](ClientPtr c) { return StartListFontsWithInfo(c, 1, reinterpret_cast<const unsigned char*>("*"), 100); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClientPtr client = HeapClient(9);
        ASSERT_NE(client, nullptr);
        suspend = c.suspends;
        fake->clientDied = 0;
        ASSERT_EQ(c.start(client), Success);
        ASSERT_TRUE(ClientIsAsleep(client));
        // The sleeping closure holds the element in addition to the path, so a change of path
        // meanwhile could not free it.
        EXPECT_GT(fake->outer->refcount, 1);

        // What closing does for a sleeping client.
        client->clientGone = TRUE;
        (void)ClientSignal(client);
        // Runs the work queued for clients that are gone, which is where the closure sees
        // clientGone and cleans up.
        ProcessWorkQueueZombies();

        EXPECT_EQ(fake->clientDied, 1);
        EXPECT_EQ(fake->diedClient, client);
        EXPECT_FALSE(ClientIsAsleep(client));
        EXPECT_EQ(fake->outer->refcount, 1) << "the closure gave its references back";
        // The open was given up, so its id must not have come to name a font.
        EXPECT_EQ(LookupIDByType(CLIENT_BITS(9) | 1, ResourceTypeFont), nullptr);
        // The wake may have freed the record, so the table is asked whether it is still there
        // before anything in it is touched.
        if (clients[9] == client) {
            FreeClientResources(client);
            clients[9] = nullptr;
            Xfree(client);
        }
        currentMaxClients = 1;
    }
}

TEST_F(Fonts, ClosingAClientAsleepInAnOpenClosesItOnceInItsMode) {
    // Closing runs the open's continuation, which wakes the gone client;
    // that wake must not start a second close from inside the first.
    const std::string dir = FontDir().string();
    ASSERT_EQ(SetDefaultFontPath((Fake(dir)).c_str()), Success);
    struct Case {
        const char* name;
        int closeDownMode;
        bool recordKept;
    };
    const Case cases[] = {
        {"destroyed: the record goes once", DestroyAll, false},
        {"retained: the record stays", RetainPermanent, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClientPtr client = HeapClient(9);
        ASSERT_NE(client, nullptr);
        // The mode decides whether the record outlives the close, and the close inside the
        // sleeping open must respect it too.
        client->closeDownMode = c.closeDownMode;
        suspend = SuspendCounts{.open = 1};
        ASSERT_EQ(OpenFont(client, CLIENT_BITS(9) | 1, 0, 5, "fixed"), Success);
        ASSERT_TRUE(ClientIsAsleep(client));

        CloseDownClient(client);

        EXPECT_EQ(clients[9] == client, c.recordKept);
        // As above, the record may be looked into only while the table still holds it. A retained
        // client is kept by the server, so the test frees it.
        if (clients[9] == client) {
            EXPECT_TRUE(client->clientGone);
            EXPECT_EQ(client->clientState, ClientStateRetained);
            EXPECT_FALSE(ClientIsAsleep(client));
            FreeClientResources(client);
            clients[9] = nullptr;
            Xfree(client);
        }
        EXPECT_EQ(fake->outer->refcount, 1) << "the open gave its references back";
        currentMaxClients = 1;
    }
}

// ============================================================================
// Text
// ============================================================================

// What the text operations of the test's GCs were asked to draw.
struct DrawnText {
    int x, y;
    std::string chars;
    FontPtr font;
};
// Global because the drawing operations are plain function pointers and have no other place to
// record into. Tests clear it before each round they check.
std::vector<DrawnText> drawn;
// A fixed advance makes the expected positions independent of the real widths of the font.
constexpr int kTestAdvance = 10;

// The return value is the x position after the text, from which PolyText goes on with the next
// item.
int RecordPolyText8(DrawablePtr, GCPtr gc, int x, int y, int count, char* chars) {
    drawn.push_back(DrawnText{x, y, std::string(chars, static_cast<size_t>(count)), gc->font});
    return x + kTestAdvance * count;
}
int RecordPolyText16(DrawablePtr, GCPtr gc, int x, int y, int count, unsigned short* chars) {
    drawn.push_back(
        DrawnText{x, y, std::string(reinterpret_cast<char*>(chars), static_cast<size_t>(count) * 2), gc->font});
    return x + kTestAdvance * count;
}
void RecordImageText8(DrawablePtr, GCPtr gc, int x, int y, int count, char* chars) {
    drawn.push_back(DrawnText{x, y, std::string(chars, static_cast<size_t>(count)), gc->font});
}

void ValidateNothing(GCPtr, CARD32, DrawablePtr) {}
void ChangeNothing(GCPtr, CARD32) {}
void CopyNothing(GCPtr, CARD32, GCPtr) {}
void DestroyNothing(GCPtr) {}
// The one function of the set that leaves something behind: it marks the GC as having no clip, so
// there is nothing to destroy later.
void ChangeClipToNone(GCPtr gc, int, pointer, int) {
    gc->clientClipType = CT_NONE;
}
void CopyClipNothing(GCPtr, GCPtr) {}

const GCFuncs kTestFuncs = {ValidateNothing,  ChangeNothing,  CopyNothing,     DestroyNothing,
                            ChangeClipToNone, DestroyNothing, CopyClipNothing, {}};
// Operations that are not set stay null, so a test that made the server call another one would
// crash at once instead of passing unnoticed.
GCOps MakeTestOps() {
    GCOps ops{};
    ops.PolyText8 = RecordPolyText8;
    ops.PolyText16 = RecordPolyText16;
    ops.ImageText8 = RecordImageText8;
    return ops;
}
const GCOps kTestOps = MakeTestOps();

// Called by the server when it makes a GC on the test's screen, which also brings the recorders
// into the scratch GCs that a sleeping text request draws with.
Bool CreateTestGC(GCPtr gc) {
    gc->funcs = &kTestFuncs;
    gc->ops = &kTestOps;
    return TRUE;
}

// A screen that makes GCs with the recording operations, a pixmap drawable
// on it, and a client GC.
class TextFixture {
public:
    TextFixture(FontClient& fc, FontPtr font) : fc_(fc) {
        screen_.totalGCSize = sizeof(GCRecord);
        screen_.CreateGC = CreateTestGC;
        // Marks all scratch slots of the screen as taken. The slots hold no GC here, so one has to
        // be made when it is asked for.
        screen_.scratchGCsInUse = ~CARD32{0};
        pixmap_.header.kind = DRAWABLE_PIXMAP;
        pixmap_.header.depth = 8;
        pixmap_.header.screen = &screen_;
        pixmap_.header.id = fc.Id(0x70);
        ok_ = AddResource(pixmap_.header.id, ResourceTypePixmap, &pixmap_);
        gc_ = CreateScratchGC(&screen_, 8);
        XID fid = FontId(font);
        // Set through ChangeGC rather than by assigning the field, so that the GC takes a real
        // reference on the font. The tests compare reference counts later.
        ok_ = ok_ && gc_ && fid && ChangeGC(gc_, GCFont, &fid) == Success;
        drawn.clear();
    }
    ~TextFixture() {
        if (gc_) (void)FreeGC(gc_, 0);
        // The pixmap is a member of this object, so its id is removed without calling the delete
        // function.
        if (ok_) FreeResourceByType(pixmap_.header.id, ResourceTypePixmap, TRUE);
    }
    bool ok() const { return ok_; }
    GCPtr gc() { return gc_; }
    DrawablePtr drawable() { return &pixmap_.header; }
    XID drawableId() const { return pixmap_.header.id; }

    // The id the client gave the font.
    XID FontId(FontPtr font) {
        for (XID n = 1; n < 0x100; n++) {
            if (LookupIDByType(fc_.Id(n), ResourceTypeFont) == font) return fc_.Id(n);
        }
        return 0;
    }

private:
    FontClient& fc_;
    ScreenRecord screen_{};
    PixmapRecord pixmap_{};
    GCPtr gc_ = nullptr;
    bool ok_ = false;
};

// The delta is a signed byte, so -2 is sent as 254. The length must stay below 255, which marks a
// font change instead of text.
Bytes TextItem(int delta, const std::string& chars) {
    return Wire(false).u8(static_cast<unsigned>(chars.size())).u8(static_cast<unsigned char>(delta)).text(chars).out;
}
Bytes FontChangeItem(XID fid) {
    // The font id is sent with its highest byte first, whatever the byte order of the client.
    return {255, static_cast<unsigned char>(fid >> 24), static_cast<unsigned char>(fid >> 16),
            static_cast<unsigned char>(fid >> 8), static_cast<unsigned char>(fid)};
}

TEST_F(Fonts, PolyTextDrawsItemsBeforeAnUnknownFontThenReportsIt) {
    FontClient fc(5);
    ASSERT_TRUE(fc.ok());
    ASSERT_EQ(OpenFont(fc.client(), fc.Id(1), 0, 5, "fixed"), Success);
    TextFixture text(fc, Font(fc.Id(1)));
    ASSERT_TRUE(text.ok());
    const XID unknown = fc.Id(0x55);
    struct Case {
        const char* name;
        Bytes items;
        std::vector<DrawnText> expected;
        int error;
        XID value;
    };
    auto join = [](std::initializer_list<Bytes> parts) { return ostest::Join(parts); };
    FontPtr fixed = Font(fc.Id(1));
    // Starting at 100, a delta of 3 draws "He" at 103. Its two characters end at 123, and the
    // delta of -2 puts "llo" at 121. In the error cases, the items before the bad one are drawn
    // and those behind it are not.
    const Case cases[] = {
        {"two items with deltas",
         join({TextItem(3, "He"), TextItem(-2, "llo")}),
         {{103, 50, "He", fixed}, {121, 50, "llo", fixed}},
         Success,
         0},
        {"an unknown font after one item",
         join({TextItem(0, "Hi"), FontChangeItem(unknown), TextItem(0, "no")}),
         {{100, 50, "Hi", fixed}},
         BadFont,
         unknown},
        {"an item that runs past the end",
         join({TextItem(0, "ok"), Bytes{9, 0, 'a'}}),
         {{100, 50, "ok", fixed}},
         BadLength,
         0},
        {"a cut font change", join({TextItem(0, "ok"), Bytes{255, 0, 0}}), {{100, 50, "ok", fixed}}, BadLength, 0},
        {"padding after the items", join({TextItem(0, "ok"), Bytes{0, 0}}), {{100, 50, "ok", fixed}}, Success, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        drawn.clear();
        // A copy, because PolyText takes pointers to bytes it may change.
        Bytes items = c.items;
        // PolyText is called directly and not through Run, so the sequence number is moved on
        // here.
        fc.client()->sequence++;
        // Returns Success for the bad items as well; their error reaches the client as a packet,
        // checked below.
        EXPECT_EQ(PolyText(fc.client(), text.drawable(), text.gc(), items.data(), items.data() + items.size(), 100, 50,
                           X_PolyText8, text.drawableId()),
                  Success);
        ASSERT_EQ(drawn.size(), c.expected.size());
        for (size_t i = 0; i < drawn.size(); i++) {
            EXPECT_EQ(drawn[i].x, c.expected[i].x);
            EXPECT_EQ(drawn[i].y, c.expected[i].y);
            EXPECT_EQ(drawn[i].chars, c.expected[i].chars);
            EXPECT_EQ(drawn[i].font, c.expected[i].font);
        }
        const auto packets = fc.Received();
        if (c.error) {
            ASSERT_EQ(packets.size(), 1u);
            EXPECT_EQ(packets[0].ErrorCode(), c.error);
            EXPECT_EQ(packets[0].Major(), X_PolyText8);
            EXPECT_EQ(packets[0].ErrorValue(), c.value);
        } else {
            EXPECT_TRUE(packets.empty());
        }
        EXPECT_EQ(text.gc()->font, fixed) << "the GC keeps the last valid font";
    }
}

TEST_F(Fonts, TextSleepsWithTheRequestsFinalFontOnTheClientsGC) {
    const std::string dir = FontDir().string();
    ASSERT_EQ(SetDefaultFontPath((Fake(dir)).c_str()), Success);
    FontClient fc(5);
    ASSERT_TRUE(fc.ok());
    const XID first = fc.Id(1), second = fc.Id(2);
    ASSERT_EQ(OpenFont(fc.client(), first, 0, 4, "6x13"), Success);
    ASSERT_EQ(OpenFont(fc.client(), second, 0, 4, "9x15"), Success);
    TextFixture text(fc, Font(first));
    ASSERT_TRUE(text.ok());
    // Taken after the fixture was made, so the count of the first font includes the reference of
    // the GC.
    const int firstRefs = Font(first)->refcnt, secondRefs = Font(second)->refcnt;

    // PolyText: the first item sleeps; the font change behind it is on the
    // client's GC before anything is drawn.
    Bytes items = ostest::Join({TextItem(0, "ab"), FontChangeItem(second), TextItem(5, "cd")});
    suspend.loadGlyphs = 1;
    EXPECT_EQ(PolyText(fc.client(), text.drawable(), text.gc(), items.data(), items.data() + items.size(), 10, 20,
                       X_PolyText8, text.drawableId()),
              Success);
    EXPECT_TRUE(ClientIsAsleep(fc.client()));
    EXPECT_TRUE(drawn.empty());
    EXPECT_EQ(text.gc()->font, Font(second));
    items.assign(items.size(), 0);  // the request's bytes are gone once it returned
    WakeUntilDone(fc.client());
    ASSERT_EQ(drawn.size(), 2u);
    EXPECT_EQ(drawn[0].x, 10);
    EXPECT_EQ(drawn[0].chars, "ab");
    EXPECT_EQ(drawn[0].font, Font(first));
    // The second item starts where the two characters of the first end, plus its delta: 10 + 20 +
    // 5 = 35.
    EXPECT_EQ(drawn[1].x, 10 + 2 * kTestAdvance + 5);
    EXPECT_EQ(drawn[1].chars, "cd");
    EXPECT_EQ(drawn[1].font, Font(second));
    EXPECT_TRUE(fc.Received().empty());
    EXPECT_EQ(Font(first)->refcnt, firstRefs - 1) << "only the GC gave up the first font";
    EXPECT_EQ(Font(second)->refcnt, secondRefs + 1) << "the GC holds the second font";

    // ImageText sleeps on its own copy of the characters.
    drawn.clear();
    Bytes chars = {'x', 'y', 'z'};
    // Suspends twice, so the copy of the characters has to last through a wake that goes back to
    // sleep.
    suspend.loadGlyphs = 2;
    EXPECT_EQ(
        ImageText(fc.client(), text.drawable(), text.gc(), 3, chars.data(), 7, 8, X_ImageText8, text.drawableId()),
        Success);
    EXPECT_TRUE(ClientIsAsleep(fc.client()));
    chars.assign(3, 0);
    WakeUntilDone(fc.client());
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].chars, "xyz");
    EXPECT_EQ(drawn[0].x, 7);
    // The sleeping request drew with a GC of its own that held the font. Once it is done, the
    // client's GC is again the one extra holder.
    EXPECT_EQ(Font(second)->refcnt, secondRefs + 1) << "the scratch GC gave its reference back";
}

// ============================================================================
// Byte-swapped requests and the library's services
// ============================================================================

TEST_F(Fonts, SwappedRequestsOpenFontsAndSetThePath) {
    FontClient fc(5);
    ASSERT_TRUE(fc.ok());
    fc.client()->swapped = TRUE;
    const XID fid = fc.Id(0x61);
    // Turns a little-endian request into that of a client with the other byte order. The length
    // field at byte 2 is swapped in every case, and the listed fields are reversed by offset and
    // size. Names are bytes and stay as they are.
    auto swapped = [](Request& r, std::initializer_list<std::pair<size_t, int>> fields) {
        auto* p = reinterpret_cast<unsigned char*>(r.words.data());
        std::swap(p[2], p[3]);
        for (auto [at, size] : fields) std::reverse(p + at, p + at + size);
    };
    Request open(X_OpenFont, 0, OpenFontBody(fid, "8x13"));
    // The id is the 4 bytes at offset 4 and the name length the 2 bytes at offset 8.
    swapped(open, {{4, 4}, {8, 2}});
    EXPECT_EQ(fc.Run(SProcOpenFont, open), Success);
    EXPECT_NE(Font(fid), nullptr);

    const std::string dir = FontDir().string();
    Request path(X_SetFontPath, 0, SetFontPathBody(2, CountedNames({dir, Fake(dir)})));
    swapped(path, {{4, 2}});
    EXPECT_EQ(fc.Run(SProcSetFontPath, path), Success);
    EXPECT_EQ(Path(), (std::vector<std::string>{dir, Fake(dir)}));

    // Two words in all, while the fixed part of an open is three. The length has to be checked
    // before fields are swapped, as the name length would lie beyond the request.
    Request shortOpen(X_OpenFont, 0, {1, 2, 3, 4});
    swapped(shortOpen, {});
    EXPECT_EQ(fc.Run(SProcOpenFont, shortOpen), BadLength);
    Request shortList(X_ListFonts, 0, {});
    swapped(shortList, {});
    EXPECT_EQ(fc.Run(SProcListFonts, shortList), BadLength);
    EXPECT_EQ(fc.Run(SProcListFontsWithInfo, shortList), BadLength);
    EXPECT_TRUE(fc.Received().empty());
}

TEST_F(Fonts, ClientResolutionsFollowScreenZero) {
    struct Case {
        const char* name;
        short width, mmWidth, height, mmHeight;
        unsigned short x, y;
    };
    // The resolution is pixels times 25.4 over millimetres: 1280 over 325 mm gives about 100.0 and
    // 1024 over 347 mm about 75.0. The last case has 1000 pixels over 292 mm, about 87.0, which is
    // reported as 75, not as 87 or 100.
    const Case cases[] = {
        {"100 dpi", 1280, 325, 1024, 260, 100, 100},
        {"75 dpi", 1024, 347, 768, 260, 75, 75},
        {"87 dpi rounds down", 1000, 292, 1000, 254, 75, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScreenRecord screen{};
        screen.width = c.width;
        screen.mmWidth = c.mmWidth;
        screen.height = c.height;
        screen.mmHeight = c.mmHeight;
        screenInfo.screens[0] = &screen;
        screenInfo.numScreens = 1;
        int count = 0;
        const FontResolutionRec* r = GetClientResolutions(&count);
        // The screen is a local of this loop, so it is taken out of the global table before an
        // assertion can leave the test.
        screenInfo.numScreens = 0;
        screenInfo.screens[0] = nullptr;
        ASSERT_EQ(count, 1);
        EXPECT_EQ(r->x_resolution, c.x);
        EXPECT_EQ(r->y_resolution, c.y);
        // Point sizes are in tenths of a point, so this is 12 points.
        EXPECT_EQ(r->point_size, 120);
    }
    EXPECT_EQ(GetDefaultPointSize(), 120);
}

}  // namespace
