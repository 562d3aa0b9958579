#include "pcf_font.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>

namespace qzfontgen {

namespace {

// Table types, one bit each, in the order the tables lie in the file (the
// library reads them front to back).
enum TableType : uint32_t {
    kProperties = 1u << 0,
    kAccelerators = 1u << 1,
    kMetrics = 1u << 2,
    kBitmaps = 1u << 3,
    kInkMetrics = 1u << 4,
    kBdfEncodings = 1u << 5,
    kSwidths = 1u << 6,
    kGlyphNames = 1u << 7,
    kBdfAccelerators = 1u << 8,
};

// A table's format word: the layout in the upper bits, the byte order, bit
// order, glyph row pad and scan unit of its data in the low byte. Every
// table here is least significant byte and bit first; the bitmaps pad rows
// to 4 bytes (pad index 2) with a scan unit of one byte.
constexpr uint32_t kDefaultFormat = 0x000;
constexpr uint32_t kAcceleratorsWithInkBounds = 0x100;
constexpr uint32_t kCompressedMetrics = 0x100;
constexpr uint32_t kGlyphPadIndex = 2;
constexpr int kGlyphPadBytes = 1 << kGlyphPadIndex;

constexpr uint16_t kNoGlyph = 0xFFFF;

// The six 16-bit fields of a character's metrics.
struct Metrics {
    int left = 0, right = 0, width = 0, ascent = 0, descent = 0, attributes = 0;
    [[nodiscard]] bool FitsCompressed() const {
        for (int v : {left, right, width, ascent, descent})
            if (v < -128 || v > 127) return false;
        return attributes == 0;
    }
};

struct Bounds {
    Metrics min, max;
    int max_overlap = std::numeric_limits<int>::min();
    bool any = false;
    // Every glyph counts, those with all-zero metrics (which clients see as
    // missing) too, as the library bounds a font it reads as text.
    void Add(const Metrics& m) {
        max_overlap = std::max(max_overlap, m.right - m.width);
        if (!any) {
            min = max = m;
            any = true;
            return;
        }
        min.left = std::min(min.left, m.left), max.left = std::max(max.left, m.left);
        min.right = std::min(min.right, m.right), max.right = std::max(max.right, m.right);
        min.width = std::min(min.width, m.width), max.width = std::max(max.width, m.width);
        min.ascent = std::min(min.ascent, m.ascent), max.ascent = std::max(max.ascent, m.ascent);
        min.descent = std::min(min.descent, m.descent), max.descent = std::max(max.descent, m.descent);
    }
};

class Writer {
public:
    std::string bytes;
    void Byte(int v) { bytes += static_cast<char>(static_cast<uint8_t>(v)); }
    void Int16(int v) {
        const auto u = static_cast<uint16_t>(v);
        Byte(u & 0xFF), Byte(u >> 8);
    }
    void Int32(int64_t v) {
        const auto u = static_cast<uint32_t>(v);
        for (int shift = 0; shift < 32; shift += 8) Byte(static_cast<int>((u >> shift) & 0xFF));
    }
    void Align() {
        while (bytes.size() % 4) Byte(0);
    }
    void Full(const Metrics& m) {
        for (int v : {m.left, m.right, m.width, m.ascent, m.descent, m.attributes}) Int16(v);
    }
    void Compressed(const Metrics& m) {
        for (int v : {m.left, m.right, m.width, m.ascent, m.descent}) Byte(v + 0x80);
    }
};

Metrics GlyphMetrics(const Glyph& glyph) {
    if (glyph.width == 0 || glyph.height == 0) return {0, 0, glyph.advance, 0, 0, 0};
    return {glyph.left, glyph.left + glyph.width, glyph.advance, glyph.ascent, glyph.height - glyph.ascent, 0};
}

// The box of a glyph's ink; all zero but the advance when it has none, as
// the library works out ink metrics for the fonts it reads as text.
Metrics InkMetrics(const Glyph& glyph) {
    int min_x = glyph.width, max_x = -1, min_y = glyph.height, max_y = -1;
    for (int y = 0; y < glyph.height; ++y)
        for (int x = 0; x < glyph.width; ++x)
            if (glyph.ink(x, y))
                min_x = std::min(min_x, x), max_x = std::max(max_x, x), min_y = std::min(min_y, y),
                max_y = std::max(max_y, y);
    if (max_x < 0) return {0, 0, glyph.advance, 0, 0, 0};
    return {glyph.left + min_x,   glyph.left + max_x + 1,   glyph.advance,
            glyph.ascent - min_y, max_y + 1 - glyph.ascent, 0};
}

// Rows of `pad` bytes, least significant bit first.
size_t BitmapBytes(const Glyph& glyph, int pad) {
    const size_t row = (static_cast<size_t>(glyph.width) + 7) / 8;
    return (row + static_cast<size_t>(pad) - 1) / static_cast<size_t>(pad) * static_cast<size_t>(pad) *
           static_cast<size_t>(glyph.height);
}

void AppendBitmap(const Glyph& glyph, std::string& out) {
    const size_t row_bytes =
        BitmapBytes(glyph, kGlyphPadBytes) / std::max<size_t>(1, static_cast<size_t>(glyph.height));
    for (int y = 0; y < glyph.height; ++y) {
        std::string row(row_bytes, '\0');
        for (int x = 0; x < glyph.width; ++x)
            if (glyph.ink(x, y)) row[static_cast<size_t>(x) / 8] |= static_cast<char>(1u << (x & 7));
        out += row;
    }
}

// The font-wide flags the library keeps with the bounds, worked out as it
// works them out for a font it reads as text.
void WriteAccelerators(Writer& w, uint32_t format, const Bounds& bounds, const Bounds* ink, int ascent, int descent,
                       bool has_ink_metrics) {
    const Metrics& min = bounds.min;
    const Metrics& max = bounds.max;
    const int max_overlap = bounds.any ? bounds.max_overlap : 0;
    const bool no_overlap = max_overlap <= min.left;
    const bool constant_metrics = min.ascent == max.ascent && min.descent == max.descent && min.left == max.left &&
                                  min.right == max.right && min.width == max.width && min.attributes == max.attributes;
    const bool terminal =
        constant_metrics && max.left == 0 && max.right == max.width && max.ascent == ascent && max.descent == descent;
    const bool constant_width = min.width == max.width;
    const bool ink_inside = min.left >= 0 && max_overlap <= 0 && min.ascent >= -descent && max.ascent <= ascent &&
                            -min.descent <= ascent && max.descent <= descent;
    w.Int32(format);
    w.Byte(no_overlap), w.Byte(constant_metrics), w.Byte(terminal), w.Byte(constant_width);
    w.Byte(ink_inside), w.Byte(has_ink_metrics), w.Byte(0 /* left to right */), w.Byte(0);
    w.Int32(ascent), w.Int32(descent), w.Int32(max_overlap);
    w.Full(min), w.Full(max);
    if (ink) w.Full(ink->min), w.Full(ink->max);
}

// The properties the library adds to a font it reads as BDF text, after
// the file's own and only where the file lacks them; its binary reader
// adds none, so the binary file carries them for QueryFont to list the
// same. WEIGHT is always 10; RESOLUTION, the resolution in hundredths of a
// printer's point (72.27 to the inch), truncated, only when both
// resolutions agree; X_HEIGHT the least ascent and QUAD_WIDTH the mean of
// the least and greatest advance, truncated, over the glyphs whose metrics
// are not all zero.
void AppendBdfDerivedProperties(const ResolvedFont& resolved, const std::vector<Metrics>& metrics,
                                std::vector<FontProperty>& properties) {
    Bounds bounds;
    for (const Metrics& m : metrics)
        if (m.left || m.right || m.width || m.ascent || m.descent) bounds.Add(m);
    auto append = [&](const char* name, long value) {
        const bool held = std::any_of(properties.begin(), properties.end(),
                                      [&](const FontProperty& property) { return property.name == name; });
        if (!held) properties.push_back({name, false, {}, value});
    };
    append("WEIGHT", 10);
    if (resolved.resolution_x == resolved.resolution_y) append("RESOLUTION", resolved.resolution_y * 10000 / 7227);
    append("X_HEIGHT", bounds.min.ascent);
    append("QUAD_WIDTH", (bounds.min.width + bounds.max.width) / 2);
}

}  // namespace

std::string WritePcf(const Font& font, std::string& error) {
    ResolvedFont resolved;
    if (!ResolveFont(font, resolved, error)) return {};
    const std::vector<const Glyph*>& glyphs = resolved.glyphs;
    if (glyphs.empty() || glyphs.size() >= kNoGlyph) {
        error = "a font needs between 1 and 65534 glyphs: " + font.xlfd;
        return {};
    }

    // Metrics, bounds and whether the boxes are whole cells (every glyph
    // the same box): then the ink metrics go in too.
    std::vector<Metrics> metrics, ink;
    Bounds bounds, ink_bounds;
    bool compressed = true;
    for (const Glyph* glyph : glyphs) {
        metrics.push_back(GlyphMetrics(*glyph));
        ink.push_back(InkMetrics(*glyph));
        bounds.Add(metrics.back());
        ink_bounds.Add(ink.back());
        compressed = compressed && metrics.back().FitsCompressed();
    }
    const bool cell_boxes = std::all_of(metrics.begin(), metrics.end(), [&](const Metrics& m) {
        return m.left == metrics[0].left && m.right == metrics[0].right && m.width == metrics[0].width &&
               m.ascent == metrics[0].ascent && m.descent == metrics[0].descent;
    });
    const bool with_ink = cell_boxes;
    for (const Metrics& m : metrics)
        for (int v : {m.left, m.right, m.width, m.ascent, m.descent})
            if (v < -32768 || v > 32767) {
                error = "glyph metrics beyond 16 bits: " + font.xlfd;
                return {};
            }

    struct Table {
        uint32_t type;
        uint32_t format;
        std::string data;
    };
    std::vector<Table> tables;

    {  // Properties: name offsets, string flags and values, then the strings.
        // The ascent, descent and default character are the font's own
        // fields (accelerators, encodings), not properties, as the library
        // keeps them when it reads the BDF text.
        Writer w, strings;
        std::vector<FontProperty> properties;
        for (const FontProperty& property : resolved.properties)
            if (property.name != "FONT_ASCENT" && property.name != "FONT_DESCENT" && property.name != "DEFAULT_CHAR")
                properties.push_back(property);
        AppendBdfDerivedProperties(resolved, metrics, properties);
        w.Int32(kDefaultFormat);
        w.Int32(static_cast<int64_t>(properties.size()));
        for (const FontProperty& property : properties) {
            w.Int32(static_cast<int64_t>(strings.bytes.size()));
            strings.bytes += property.name + '\0';
            w.Byte(property.is_string);
            if (property.is_string) {
                w.Int32(static_cast<int64_t>(strings.bytes.size()));
                strings.bytes += property.text + '\0';
            } else {
                w.Int32(property.value);
            }
        }
        w.Align();
        w.Int32(static_cast<int64_t>(strings.bytes.size()));
        w.bytes += strings.bytes;
        tables.push_back({kProperties, kDefaultFormat, std::move(w.bytes)});
    }
    const uint32_t accel_format = with_ink ? kAcceleratorsWithInkBounds : kDefaultFormat;
    auto accelerators = [&] {
        Writer w;
        WriteAccelerators(w, accel_format, bounds, with_ink ? &ink_bounds : nullptr, font.font_ascent,
                          font.font_descent, with_ink);
        return std::move(w.bytes);
    };
    tables.push_back({kAccelerators, accel_format, accelerators()});
    auto metrics_table = [&](const std::vector<Metrics>& all) {
        Writer w;
        w.Int32(compressed ? kCompressedMetrics : kDefaultFormat);
        if (compressed) {
            w.Int16(static_cast<int>(all.size()));
            for (const Metrics& m : all) w.Compressed(m);
        } else {
            w.Int32(static_cast<int64_t>(all.size()));
            for (const Metrics& m : all) w.Full(m);
        }
        return std::move(w.bytes);
    };
    const uint32_t metrics_format = compressed ? kCompressedMetrics : kDefaultFormat;
    tables.push_back({kMetrics, metrics_format, metrics_table(metrics)});
    {  // Bitmaps: offsets into the data, the data's size at each pad, the data.
        Writer w;
        w.Int32(kGlyphPadIndex);
        w.Int32(static_cast<int64_t>(glyphs.size()));
        std::string data;
        for (const Glyph* glyph : glyphs) {
            w.Int32(static_cast<int64_t>(data.size()));
            AppendBitmap(*glyph, data);
        }
        for (int pad : {1, 2, 4, 8}) {
            size_t total = 0;
            for (const Glyph* glyph : glyphs) total += BitmapBytes(*glyph, pad);
            w.Int32(static_cast<int64_t>(total));
        }
        w.bytes += data;
        tables.push_back({kBitmaps, kGlyphPadIndex, std::move(w.bytes)});
    }
    if (with_ink) tables.push_back({kInkMetrics, metrics_format, metrics_table(ink)});
    {  // Encodings: a glyph index for every code of the rows and columns used.
        int first_col = 0xFF, last_col = 0, first_row = 0xFF, last_row = 0;
        for (const Glyph* glyph : glyphs) {
            first_col = std::min(first_col, glyph->encoding & 0xFF),
            last_col = std::max(last_col, glyph->encoding & 0xFF);
            first_row = std::min(first_row, glyph->encoding >> 8), last_row = std::max(last_row, glyph->encoding >> 8);
        }
        const int columns = last_col - first_col + 1;
        std::vector<uint16_t> index(static_cast<size_t>(columns) * static_cast<size_t>(last_row - first_row + 1),
                                    kNoGlyph);
        for (size_t i = 0; i < glyphs.size(); ++i) {
            const int code = glyphs[i]->encoding;
            index[static_cast<size_t>((code >> 8) - first_row) * static_cast<size_t>(columns) +
                  static_cast<size_t>((code & 0xFF) - first_col)] = static_cast<uint16_t>(i);
        }
        Writer w;
        w.Int32(kDefaultFormat);
        w.Int16(first_col), w.Int16(last_col), w.Int16(first_row), w.Int16(last_row), w.Int16(font.default_char);
        for (uint16_t i : index) w.Int16(i);
        tables.push_back({kBdfEncodings, kDefaultFormat, std::move(w.bytes)});
    }
    {
        Writer w;
        w.Int32(kDefaultFormat);
        w.Int32(static_cast<int64_t>(glyphs.size()));
        for (const Glyph* glyph : glyphs)
            w.Int32(ScalableWidth(glyph->advance, resolved.point_size, resolved.resolution_x));
        tables.push_back({kSwidths, kDefaultFormat, std::move(w.bytes)});
    }
    {
        Writer w, names;
        w.Int32(kDefaultFormat);
        w.Int32(static_cast<int64_t>(glyphs.size()));
        for (const Glyph* glyph : glyphs) {
            w.Int32(static_cast<int64_t>(names.bytes.size()));
            names.bytes += glyph->name + '\0';
        }
        w.Int32(static_cast<int64_t>(names.bytes.size()));
        w.bytes += names.bytes;
        tables.push_back({kGlyphNames, kDefaultFormat, std::move(w.bytes)});
    }
    // Every glyph is encoded, so the bounds of the encoded glyphs are the
    // font's bounds.
    tables.push_back({kBdfAccelerators, accel_format, accelerators()});
    // The scalable widths and glyph names go last: the library reads no
    // further than the BDF accelerators, and it reads a file byte by byte.
    std::stable_partition(tables.begin(), tables.end(),
                          [](const Table& table) { return table.type != kSwidths && table.type != kGlyphNames; });

    // The header: magic, table count, and each table's type, format, size
    // and offset; then the tables, each on a four-byte boundary.
    Writer file;
    file.bytes = std::string("\1fcp", 4);
    file.Int32(static_cast<int64_t>(tables.size()));
    size_t offset = 8 + 16 * tables.size();
    for (Table& table : tables) {
        while (table.data.size() % 4) table.data += '\0';
        file.Int32(table.type), file.Int32(table.format);
        file.Int32(static_cast<int64_t>(table.data.size())), file.Int32(static_cast<int64_t>(offset));
        offset += table.data.size();
    }
    for (const Table& table : tables) file.bytes += table.data;
    return std::move(file.bytes);
}

}  // namespace qzfontgen
