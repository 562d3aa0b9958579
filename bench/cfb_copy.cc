// The eight-bit framebuffer's copies on a 1280 x 1024 screen, each beside
// the memory primitive that bounds it, timed in the same run: the copy
// blitter moving the whole screen by one row, by 4 pixels (aligned) and by
// 1 pixel (misaligned) beside memmove of the same rows; full-screen
// GetImage and PutImage beside memcpy of 1,310,720 bytes and beside the
// local socket's throughput for messages of that size.
#include <benchmark/benchmark.h>

#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "cfb_bench_screen.h"
#include "cfb/privates.h"
#include "cfb/box_blitters.h"
#include "cfb/graphics_contexts.h"
#include "cfb/images.h"
#include "cfb/pixmaps.h"
#include "graphics_context_records.h"
#include "mi/gc_procedures.h"
#include "region/regions.h"
#include "mi/screen_init.h"
#include "screen_records.h"

namespace {

constexpr int kWidth = 1280, kHeight = 1024;
constexpr std::size_t kScreenBytes = static_cast<std::size_t>(kWidth) * kHeight;  // 1,310,720

// A screen record with just what the copies read: the pixmap procedures
// for scratch headers, and a screen pixmap over a heap framebuffer.
struct Screen {
    ScreenRecord screen{};
    std::vector<unsigned char> framebuffer = std::vector<unsigned char>(kScreenBytes);
    PixmapRecord pixmap{};
    Screen() {
        PixmapWidthPaddingInfo[1] = PixmapPaddingRecord{31, 5, 2};
        PixmapWidthPaddingInfo[8] = PixmapPaddingRecord{3, 2, 2};
        std::mt19937 rng(1);
        for (auto& b : framebuffer) b = static_cast<unsigned char>(rng());
        screen.rootDepth = 8;
        screen.CreatePixmap = cfbCreatePixmap;
        screen.DestroyPixmap = cfbDestroyPixmap;
        screen.ModifyPixmapHeader = miModifyPixmapHeader;
        MakeBenchScreen(screen, pixmap, framebuffer.data(), kWidth, kHeight);
    }
    DrawablePtr drawable() { return &pixmap.header; }
};

Screen& TheScreen() {
    static Screen s;
    return s;
}

void BoxCopy(benchmark::State& state, BoxRecord box, PointRecord from) {
    Screen& s = TheScreen();
    RegionRecord region;
    miRegionInit(&region, &box, 1);
    for (auto _ : state) {
        cfbDoBitbltCopy(s.drawable(), s.drawable(), GXcopy, &region, &from, 0xFF);
        benchmark::ClobberMemory();
    }
    const std::int64_t bytes = static_cast<std::int64_t>(box.x2 - box.x1) * (box.y2 - box.y1);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * bytes);
    miRegionUninit(&region);
}

// memmove of the rows a box copy moves, in the order the blitter takes them.
void RowMoves(benchmark::State& state, BoxRecord box, PointRecord from) {
    Screen& s = TheScreen();
    const long w = box.x2 - box.x1, h = box.y2 - box.y1;
    const bool upward = from.y < box.y1;
    for (auto _ : state) {
        for (long r = 0; r < h; ++r) {
            const long row = upward ? h - 1 - r : r;
            std::memmove(s.framebuffer.data() + (box.y1 + row) * kWidth + box.x1,
                         s.framebuffer.data() + (from.y + row) * kWidth + from.x, static_cast<size_t>(w));
        }
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * w * h);
}

// The three moves: the screen up by one row; right by 4 pixels; right by 1.
const BoxRecord kUpBox{0, 0, kWidth, kHeight - 1};
const PointRecord kUpFrom{0, 1};
const BoxRecord kRight4Box{4, 0, kWidth, kHeight};
const PointRecord kRight4From{0, 0};
const BoxRecord kRight1Box{1, 0, kWidth, kHeight};
const PointRecord kRight1From{0, 0};

void BM_CopyScreenUpOneRow(benchmark::State& state) {
    BoxCopy(state, kUpBox, kUpFrom);
}
void BM_MemmoveScreenUpOneRow(benchmark::State& state) {
    RowMoves(state, kUpBox, kUpFrom);
}
void BM_CopyScreenRight4Aligned(benchmark::State& state) {
    BoxCopy(state, kRight4Box, kRight4From);
}
void BM_MemmoveScreenRight4Aligned(benchmark::State& state) {
    RowMoves(state, kRight4Box, kRight4From);
}
void BM_CopyScreenRight1Misaligned(benchmark::State& state) {
    BoxCopy(state, kRight1Box, kRight1From);
}
void BM_MemmoveScreenRight1Misaligned(benchmark::State& state) {
    RowMoves(state, kRight1Box, kRight1From);
}
BENCHMARK(BM_CopyScreenUpOneRow);
BENCHMARK(BM_MemmoveScreenUpOneRow);
BENCHMARK(BM_CopyScreenRight4Aligned);
BENCHMARK(BM_MemmoveScreenRight4Aligned);
BENCHMARK(BM_CopyScreenRight1Misaligned);
BENCHMARK(BM_MemmoveScreenRight1Misaligned);

void BM_Memcpy1310720(benchmark::State& state) {
    std::vector<unsigned char> a(kScreenBytes, 1), b(kScreenBytes, 2);
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), kScreenBytes);
        benchmark::DoNotOptimize(b.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(kScreenBytes));
}
BENCHMARK(BM_Memcpy1310720);

void BM_GetImageFullScreen(benchmark::State& state) {
    Screen& s = TheScreen();
    std::vector<char> out(kScreenBytes);
    for (auto _ : state) {
        cfbGetImage(s.drawable(), 0, 0, kWidth, kHeight, ZPixmap, ~0u, out.data());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(kScreenBytes));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_GetImageFullScreen);

void BM_PutImageFullScreen(benchmark::State& state) {
    Screen& s = TheScreen();
    // A GC of the screen as validation leaves it for GXcopy onto the
    // screen pixmap: a one-box composite clip, the shared table.
    miRegisterGCPrivateIndex(0);
    cfbGCPrivateIndex = 0;
    CfbGCPrivate priv{};
    PrivateSlot slot{};
    slot.ptr = &priv;
    BoxRecord all{0, 0, kWidth, kHeight};
    RegionRecord clip;
    miRegionInit(&clip, &all, 1);
    priv.mi.compositeClip = &clip;
    priv.mi.exposeHandling = 1;
    priv.mi.oneRect = 1;
    GCRecord gc{};
    gc.screen = &s.screen;
    gc.depth = 8;
    gc.alu = GXcopy;
    gc.planeMask = ~0u;
    gc.privates = &slot;
    gc.funcs = &cfbGCFuncs;
    gc.ops = &cfbNonTEOps;
    std::vector<char> image(kScreenBytes);
    std::mt19937 rng(2);
    for (auto& b : image) b = static_cast<char>(rng());
    for (auto _ : state) {
        cfbPutImage(s.drawable(), &gc, 8, 0, 0, kWidth, kHeight, 0, ZPixmap, image.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(kScreenBytes));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
    miRegionUninit(&clip);
}
BENCHMARK(BM_PutImageFullScreen);

// Messages of one full-screen image through a local stream socket, read
// whole by a second thread: what a GetImage reply or PutImage request of
// the whole screen costs on the wire at best.
void BM_LocalSocket1310720(benchmark::State& state) {
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) {
        state.SkipWithError("socketpair failed");
        return;
    }
    std::vector<char> message(kScreenBytes, 'q');
    std::thread reader([&] {
        std::vector<char> in(1 << 16);
        while (read(fds[1], in.data(), in.size()) > 0) {}
    });
    for (auto _ : state) {
        std::size_t sent = 0;
        while (sent < kScreenBytes) {
            const ssize_t n = write(fds[0], message.data() + sent, kScreenBytes - sent);
            if (n <= 0) break;
            sent += static_cast<std::size_t>(n);
        }
    }
    close(fds[0]);
    reader.join();
    close(fds[1]);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(kScreenBytes));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_LocalSocket1310720)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
