// Terminal text on a depth-1 pixmap: 80-character PolyText8 and ImageText8
// lines with the project's own "6x13" font, opened through the font
// library as the server opens it, drawn through a GC of the eight-bit
// screen's depth-1 tables (the generic text entry points and the
// monochrome glyph code). The font library's glyph lookup and the glyph
// drawing alone are timed apart, and a closing summary sets the lookup's
// cost beside a whole line's.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "bench_generation.h"
#include "cfb/screen_init.h"
#include "core_services.h"
#include "dix/atoms.h"
#include "dix/fonts.h"
#include "dix/graphics_contexts.h"
#include "dix/main.h"
#include "dix/privates.h"
#include "dix/resources.h"
#include "font_records.h"
#include "graphics_context_records.h"
#include "operating_system.h"
#include "pixmap_records.h"
#include "screen_records.h"
#include "window_records.h"

namespace {

constexpr int kScreenWidth = 1280, kScreenHeight = 1024;
constexpr int kLine = 80;   // characters per line
constexpr int kLines = 32;  // lines on the bitmap before the pen starts over
constexpr int kRowHeight = 13;

struct TextSetup {
    ScreenPtr screen = nullptr;
    PixmapPtr bitmap = nullptr;
    GCPtr gc = nullptr;
    FontPtr font = nullptr;
    std::string error;
    char line[kLine + 1] = {};
};
TextSetup setup;

unsigned char* framebuffer = nullptr;

Bool InitEightBitScreen(int, ScreenPtr screen, int, char**) {
    return cfb32ScreenInit(screen, framebuffer, kScreenWidth, kScreenHeight, 100, 100, kScreenWidth);
}

std::filesystem::path FontDir() {
    return std::filesystem::canonical("/proc/self/exe").parent_path().parent_path() / "qzfonts" / "all_pcf";
}

bool Fail(const std::string& why) {
    setup.error = why;
    return false;
}

// One server generation with the depth-8 screen and the default font
// path, the "6x13" font opened, a depth-1 bitmap and a depth-1 GC
// validated for it with foreground 1 and background 0.
bool SetUp() {
    if (!benchgen::BeginGeneration()) return Fail("no client resources");
    framebuffer = static_cast<unsigned char*>(std::calloc(static_cast<size_t>(kScreenWidth) * kScreenHeight, 1));
    const int index = AddScreen(InitEightBitScreen, 0, nullptr);
    if (!framebuffer || index < 0) return Fail("no screen");
    setup.screen = screenInfo.screens[index];
    if (!setup.screen->CreateScreenResources(setup.screen)) return Fail("no screen resources");

    DeleteFuncs[ResourceTypeFont & TypeMask] = CloseFont;
    InitAtoms();
    InitFonts();
    const std::string dir = FontDir().string();
    std::snprintf(defaultFontPath, sizeof defaultFontPath, "%s", dir.c_str());
    if (SetDefaultFontPath(defaultFontPath) != Success) return Fail("font path " + dir + " refused");
    if (!SetDefaultFont("6x13")) return Fail("font 6x13 not found in " + dir);
    setup.font = defaultFont;

    setup.bitmap = setup.screen->CreatePixmap(setup.screen, 512, kLines * kRowHeight, 1);
    setup.gc = setup.bitmap ? CreateScratchGC(setup.screen, 1) : nullptr;
    if (!setup.gc) return Fail("no bitmap or GC");
    XID values[3] = {1, 0, reinterpret_cast<XID>(setup.font)};
    if (DoChangeGC(setup.gc, GCForeground | GCBackground | GCFont, values, 1) != Success)
        return Fail("font not accepted by the GC");
    ValidateGC(&setup.bitmap->header, setup.gc);

    const char* text = "The quick brown fox jumps over the lazy dog; 0123456789 ~!@#$%^&*()_+ {}[]<>?/|";
    for (int i = 0; i < kLine; i++) setup.line[i] = text[i % std::strlen(text)];
    return true;
}

// The baseline of the n-th line of the bitmap.
int Baseline(long n) {
    return static_cast<int>(n % kLines) * kRowHeight + setup.font->info.fontAscent;
}

void PerLine(benchmark::State& state) {
    state.counters["lines/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["chars/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kLine, benchmark::Counter::kIsRate);
}

bool Ready(benchmark::State& state) {
    if (!setup.error.empty()) state.SkipWithError(setup.error.c_str());
    return setup.error.empty();
}

// ---- Whole lines, as the text requests draw them --------------------------------------

void BM_PolyText8Line(benchmark::State& state) {
    if (!Ready(state)) return;
    long n = 0;
    for (auto _ : state) {
        int end = setup.gc->ops->PolyText8(&setup.bitmap->header, setup.gc, 0, Baseline(n++), kLine, setup.line);
        benchmark::DoNotOptimize(end);
    }
    PerLine(state);
}
BENCHMARK(BM_PolyText8Line)->Unit(benchmark::kNanosecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_ImageText8Line(benchmark::State& state) {
    if (!Ready(state)) return;
    long n = 0;
    for (auto _ : state) {
        setup.gc->ops->ImageText8(&setup.bitmap->header, setup.gc, 0, Baseline(n++), kLine, setup.line);
        benchmark::ClobberMemory();
    }
    PerLine(state);
}
BENCHMARK(BM_ImageText8Line)->Unit(benchmark::kNanosecond)->Repetitions(5)->ReportAggregatesOnly(true);

// ---- The two halves of a line ------------------------------------------------------------

// The font library's lookup of one line's characters, as the text entry
// points make it.
void BM_GlyphLookup(benchmark::State& state) {
    if (!Ready(state)) return;
    CharInfoPtr glyphs[kLine];
    for (auto _ : state) {
        unsigned long found = 0;
        (void)setup.font->get_glyphs(setup.font, kLine, reinterpret_cast<unsigned char*>(setup.line), Linear8Bit,
                                     &found, glyphs);
        benchmark::DoNotOptimize(found);
        benchmark::DoNotOptimize(glyphs[kLine - 1]);
    }
    // Seconds per character (shown with an SI prefix, "2n" for 2 ns).
    state.counters["time/char"] = benchmark::Counter(static_cast<double>(state.iterations()) * kLine,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_GlyphLookup)->Unit(benchmark::kNanosecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The glyph drawing of one line from glyphs already looked up.
template <bool kImage>
void BM_GlyphDrawing(benchmark::State& state) {
    if (!Ready(state)) return;
    CharInfoPtr glyphs[kLine];
    unsigned long found = 0;
    (void)setup.font->get_glyphs(setup.font, kLine, reinterpret_cast<unsigned char*>(setup.line), Linear8Bit, &found,
                                 glyphs);
    long n = 0;
    for (auto _ : state) {
        auto slot = kImage ? setup.gc->ops->ImageGlyphBlt : setup.gc->ops->PolyGlyphBlt;
        slot(&setup.bitmap->header, setup.gc, 0, Baseline(n++), static_cast<unsigned>(found), glyphs, nullptr);
        benchmark::ClobberMemory();
    }
    PerLine(state);
}
BENCHMARK(BM_GlyphDrawing<false>)
    ->Name("BM_PolyGlyphDrawing")
    ->Unit(benchmark::kNanosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_GlyphDrawing<true>)
    ->Name("BM_ImageGlyphDrawing")
    ->Unit(benchmark::kNanosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// Keeps each benchmark's median processor time per iteration for the summary
// (steadier than wall time on a busy machine; the work is single-threaded).
class Collector : public benchmark::ConsoleReporter {
public:
    // Colour only on a terminal, as the default reporter does.
    Collector() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            // The median of the repetitions, or the one run there is.
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (median || (run.run_type == Run::RT_Iteration && !nanoseconds.count(run.run_name.function_name)))
                nanoseconds[run.run_name.function_name] = run.GetAdjustedCPUTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> nanoseconds;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (!SetUp()) std::fprintf(stderr, "bench_text: %s\n", setup.error.c_str());
    Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    benchmark::Shutdown();

    const auto& ns = collector.nanoseconds;
    auto time = [&](const char* name) {
        auto it = ns.find(name);
        return it == ns.end() ? 0.0 : it->second;
    };
    const double lookup = time("BM_GlyphLookup");
    if (lookup <= 0) return 0;
    std::printf("glyph lookup: %.2f ns per character (%.0f ns per %d-character line)\n", lookup / kLine, lookup, kLine);
    for (const char* name : {"BM_PolyText8Line", "BM_ImageText8Line"}) {
        const double line = time(name);
        if (line <= 0) continue;
        std::printf("%s: %.0f lines/s, %.0f ns per line, lookup %.1f%% of it (target <= 20%%: %s)\n", name + 3,
                    1e9 / line, line, 100 * lookup / line, lookup <= 0.2 * line ? "met" : "missed");
    }
    return 0;
}
