// qzfontcheck: opens fonts through the font library the server uses and
// prints what the library made of them, so a test can compare that with
// the font files.
//
//   qzfontcheck <font directory> <font name or alias>...
//
// The library is started with the least a server must give it (atoms,
// resolutions, a clock) and the directory becomes a font path element of
// whichever element type claims it, as the server does. Output, one record
// per line:
//   list <name>                                   every name "*" matches
//   font <requested> <resolved name>
//   info <first col> <last col> <first row> <last row> <default char>
//        <ascent> <descent> <all exist>
//   prop <NAME> int <value>  |  prop <NAME> str <text>
//   glyph <code> <left> <right> <width> <ascent> <descent> <rows, hex, comma separated>
//   end
// The exit status is 0 only when every name opened.
#include <time.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

extern "C" {
#define private private_
#include <X11/fonts/fontstruct.h>
#undef private
#include <X11/fonts/libxfont2.h>
}

namespace {

// ---- What the library asks of its host -----------------------------------

constexpr Atom kNoAtom = 0;
std::vector<std::string> atom_names{""};  // atom 0 is "no atom"
std::map<std::string, Atom> atoms;
std::vector<xfont2_fpe_funcs_rec> element_types;
FontResolutionRec resolution = {75, 75, 120};
Font next_font_id = 1;
int server_client_stand_in = 0;

int ClientAuthGeneration(ClientPtr) { return 0; }
Bool ClientSignal(ClientPtr) { return 1; }
void DeleteFontClientId(Font) {}
void VErrorF(const char* format, va_list args) { std::vfprintf(stderr, format, args); }
FontPtr FindOldFont(FSID) { return nullptr; }
FontResolutionPtr GetClientResolutions(int* count) {
    *count = 1;
    return &resolution;
}
int GetDefaultPointSize() { return 120; }
Font GetNewFontClientId() { return next_font_id++; }
uint32_t GetTimeInMillis() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint32_t>(now.tv_sec * 1000 + now.tv_nsec / 1000000);
}
int InitFsHandlers(FontPathElementPtr, FontBlockHandlerProcPtr) { return Successful; }
int RegisterFpeFuncs(const xfont2_fpe_funcs_rec* funcs) {
    element_types.push_back(*funcs);
    return static_cast<int>(element_types.size()) - 1;
}
void RemoveFsHandlers(FontPathElementPtr, FontBlockHandlerProcPtr, Bool) {}
void* GetServerClient() { return &server_client_stand_in; }
int SetFontAuthorizations(char**, int*, void*) { return 0; }
int StoreFontClientFont(FontPtr, Font) { return 1; }
Atom MakeAtom(const char* text, unsigned length, int make_it) {
    const std::string name(text, length);
    if (const auto found = atoms.find(name); found != atoms.end()) return found->second;
    if (!make_it) return kNoAtom;
    atom_names.push_back(name);
    const Atom atom = static_cast<Atom>(atom_names.size() - 1);
    atoms.emplace(name, atom);
    return atom;
}
int ValidAtom(Atom atom) { return atom != kNoAtom && atom < atom_names.size(); }
const char* NameForAtom(Atom atom) { return ValidAtom(atom) ? atom_names[atom].c_str() : nullptr; }
unsigned long GetServerGeneration() { return 1; }
int AddFsFd(int, FontFdHandlerProcPtr, void*) { return 1; }
void RemoveFsFd(int) {}
void AdjustFsWaitForDelay(void*, unsigned long) {}

constexpr xfont2_client_funcs_rec kClientFuncs = {
    .version = XFONT2_CLIENT_FUNCS_VERSION,
    .client_auth_generation = ClientAuthGeneration,
    .client_signal = ClientSignal,
    .delete_font_client_id = DeleteFontClientId,
    .verrorf = VErrorF,
    .find_old_font = FindOldFont,
    .get_client_resolutions = GetClientResolutions,
    .get_default_point_size = GetDefaultPointSize,
    .get_new_font_client_id = GetNewFontClientId,
    .get_time_in_millis = GetTimeInMillis,
    .init_fs_handlers = InitFsHandlers,
    .register_fpe_funcs = RegisterFpeFuncs,
    .remove_fs_handlers = RemoveFsHandlers,
    .get_server_client = GetServerClient,
    .set_font_authorizations = SetFontAuthorizations,
    .store_font_client_font = StoreFontClientFont,
    .make_atom = MakeAtom,
    .valid_atom = ValidAtom,
    .name_for_atom = NameForAtom,
    .get_server_generation = GetServerGeneration,
    .add_fs_fd = AddFsFd,
    .remove_fs_fd = RemoveFsFd,
    .adjust_fs_wait_for_delay = AdjustFsWaitForDelay,
};

// ---- Printing what the library made of a font ------------------------------

void PrintGlyph(FontPtr font, unsigned code) {
    unsigned char chars[2] = {static_cast<unsigned char>(code >> 8), static_cast<unsigned char>(code & 0xFF)};
    unsigned long count = 0;
    CharInfoPtr glyph = nullptr;
    const FontEncoding encoding = font->info.lastRow == 0 ? Linear16Bit : TwoD16Bit;
    if (font->get_glyphs(font, 1, chars, encoding, &count, &glyph) != Successful || count != 1 || !glyph) {
        std::printf("glyph %u none\n", code);
        return;
    }
    const xCharInfo& m = glyph->metrics;
    std::printf("glyph %u %d %d %d %d %d ", code, m.leftSideBearing, m.rightSideBearing, m.characterWidth,
                m.ascent, m.descent);
    const int width = m.rightSideBearing - m.leftSideBearing;
    const int height = m.ascent + m.descent;
    const int row_bytes = BYTES_PER_ROW(width, font->glyph);
    const int used_bytes = (width + 7) / 8;
    if (width <= 0 || height <= 0 || !glyph->bits) {
        std::printf("-\n");
        return;
    }
    for (int y = 0; y < height; ++y) {
        const auto* row = reinterpret_cast<const unsigned char*>(glyph->bits) + y * row_bytes;
        for (int b = 0; b < used_bytes; ++b) std::printf("%02X", row[b]);
        std::printf(y + 1 < height ? "," : "\n");
    }
}

void PrintFont(const char* requested, const char* resolved, FontPtr font) {
    const FontInfoRec& info = font->info;
    std::printf("font %s %s\n", requested, resolved);
    std::printf("info %u %u %u %u %u %d %d %u\n", info.firstCol, info.lastCol, info.firstRow, info.lastRow,
                info.defaultCh, info.fontAscent, info.fontDescent, static_cast<unsigned>(info.allExist));
    for (int i = 0; i < info.nprops; ++i) {
        const char* name = NameForAtom(static_cast<Atom>(info.props[i].name));
        if (!name) name = "?";
        if (info.isStringProp[i]) {
            const char* text = NameForAtom(static_cast<Atom>(info.props[i].value));
            std::printf("prop %s str %s\n", name, text ? text : "");
        } else {
            std::printf("prop %s int %ld\n", name, info.props[i].value);
        }
    }
    for (unsigned row = info.firstRow; row <= info.lastRow; ++row)
        for (unsigned col = info.firstCol; col <= info.lastCol; ++col) PrintGlyph(font, (row << 8) | col);
    std::printf("end\n");
}

constexpr fsBitmapFormat kFormat = BitmapFormatByteOrderMSB | BitmapFormatBitOrderMSB |
                                   BitmapFormatImageRectMin | BitmapFormatScanlinePad32 |
                                   BitmapFormatScanlineUnit8;
constexpr fsBitmapFormatMask kFormatMask = BitmapFormatMaskByte | BitmapFormatMaskBit |
                                           BitmapFormatMaskImageRectangle | BitmapFormatMaskScanLinePad |
                                           BitmapFormatMaskScanLineUnit;

// Opens a name, following aliases as the server does (a bounded number of
// times, so a loop of aliases cannot hang the check).
bool OpenAndPrint(const xfont2_fpe_funcs_rec& type, FontPathElementRec& element, const char* requested) {
    std::string name = requested;
    for (int hops = 0; hops < 8; ++hops) {
        FontPtr font = nullptr;
        char* alias = nullptr;
        const int status = type.open_font(&server_client_stand_in, &element, FontLoadAll | FontOpenSync,
                                          name.c_str(), static_cast<int>(name.size()), kFormat, kFormatMask,
                                          GetNewFontClientId(), &font, &alias, nullptr);
        if (status == FontNameAlias && alias) {
            // The resolved name stays the library's.
            name = alias;
            continue;
        }
        if (status != Successful || !font) {
            std::fprintf(stderr, "qzfontcheck: cannot open '%s' (status %d)\n", requested, status);
            return false;
        }
        PrintFont(requested, name.c_str(), font);
        // The library's BDF reader never frees the per-property string
        // flags it allocates: the server releases them before closing a
        // font, and so does this check (a null pointer unloads harmlessly).
        std::free(font->info.isStringProp);
        font->info.isStringProp = nullptr;
        type.close_font(&element, font);
        return true;
    }
    std::fprintf(stderr, "qzfontcheck: aliases of '%s' do not end\n", requested);
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: qzfontcheck <font directory> <font name>...\n");
        return 2;
    }
    if (xfont2_init(&kClientFuncs) != Successful && element_types.empty()) {
        std::fprintf(stderr, "qzfontcheck: the font library did not start\n");
        return 1;
    }
    std::string directory = argv[1];
    int type_index = -1;
    for (size_t i = 0; i < element_types.size(); ++i) {
        if (element_types[i].name_check && element_types[i].name_check(directory.c_str())) {
            type_index = static_cast<int>(i);
            break;
        }
    }
    if (type_index < 0) {
        std::fprintf(stderr, "qzfontcheck: no font path element type takes '%s'\n", directory.c_str());
        return 1;
    }
    const xfont2_fpe_funcs_rec& type = element_types[static_cast<size_t>(type_index)];
    if (!type.init_fpe || !type.open_font || !type.close_font || !type.list_fonts || !type.free_fpe) {
        std::fprintf(stderr, "qzfontcheck: the directory's element type lacks handlers\n");
        return 1;
    }
    FontPathElementRec element{};
    element.name_length = static_cast<int>(directory.size());
    element.name = directory.data();
    element.type = type_index;
    element.refcount = 1;
    if (type.init_fpe(&element) != Successful) {
        std::fprintf(stderr, "qzfontcheck: the library cannot read the directory '%s'\n", directory.c_str());
        return 1;
    }

    bool ok = true;
    if (FontNamesPtr names = xfont2_make_font_names_record(64)) {
        if (type.list_fonts(&server_client_stand_in, &element, "*", 1, 10000, names) == Successful) {
            for (int i = 0; i < names->nnames; ++i)
                std::printf("list %.*s\n", names->length[i], names->names[i]);
        } else {
            std::fprintf(stderr, "qzfontcheck: listing the directory failed\n");
            ok = false;
        }
        xfont2_free_font_names(names);
    }
    for (int i = 2; i < argc; ++i) ok = OpenAndPrint(type, element, argv[i]) && ok;
    type.free_fpe(&element);
    return ok ? 0 : 1;
}
