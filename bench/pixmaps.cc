// Making and freeing an undrawn depth-8 pixmap of 1 MB (1024 x 1024),
// 64 MB (8192 x 8192) and 1 GB (32767 x 32767) through the eight-bit
// framebuffer, each beside memset of the same bytes in the same run: the
// cost of clearing the pixels by hand, which a pixmap whose zeroed pixels
// come from the system allocator does not pay.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "cfb/pixmaps.h"
#include "pixmap_records.h"
#include "screen_records.h"

namespace {

void CreateAndDestroy(benchmark::State& state) {
    ScreenRecord screen{};
    PixmapWidthPaddingInfo[8] = PixmapPaddingRecord{3, 2, 2};
    screen.CreatePixmap = cfbCreatePixmap;
    screen.DestroyPixmap = cfbDestroyPixmap;
    const int side = static_cast<int>(state.range(0));
    for (auto _ : state) {
        PixmapPtr pixmap = cfbCreatePixmap(&screen, side, side, 8);
        if (!pixmap) {
            state.SkipWithError("no memory for the pixmap");
            break;
        }
        benchmark::DoNotOptimize(pixmap->data);
        (void)cfbDestroyPixmap(pixmap);
    }
    state.SetLabel(std::to_string(static_cast<long long>(side) * side >> 20) + " MB");
}

void MemsetSameBytes(benchmark::State& state) {
    const size_t side = static_cast<size_t>(state.range(0));
    std::vector<unsigned char> bytes(side * ((side + 3) & ~size_t{3}), 1);
    for (auto _ : state) {
        std::memset(bytes.data(), 0, bytes.size());
        benchmark::DoNotOptimize(bytes.data());
        benchmark::ClobberMemory();
    }
    state.SetLabel(std::to_string(bytes.size() >> 20) + " MB");
}

BENCHMARK(CreateAndDestroy)->Arg(1024)->Arg(8192)->Arg(32767)->Unit(benchmark::kMicrosecond);
BENCHMARK(MemsetSameBytes)->Arg(1024)->Arg(8192)->Arg(32767)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
