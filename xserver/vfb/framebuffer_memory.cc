// Framebuffer memory, the dump header and colormap installation.
#include "vfb/framebuffer_memory.h"

#include <fcntl.h>
#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/shm.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core_services.h"
#include "dix/colormaps.h"
#include "dix/resources.h"
#include "dix/windows.h"
#include "operating_system.h"
#include "resource_records.h"

// Selects how the next block is obtained: 0 takes it from the heap, 1 from a System V shared
// segment, 2 from a mapped file. Any other value makes the allocation return null.
int fbmemtype = 0;
// Directory for the files of kind 2; while it is null, a private one is made under /tmp on first
// need.
const char* pfbdir = nullptr;
// The one installed map of each screen, indexed by screen number, or null before the first
// install.
ColormapPtr InstalledMaps[MAXSCREENS];

namespace {

// Header words by index.
enum XwdWord : size_t {
    // The values are positions in the dump format, so they must not be renumbered. StoreWord
    // multiplies one by 4 to get its byte offset: kVisualClass, 13, lands at byte 52.
    kHeaderSize = 0,
    kFileVersion = 1,
    kPixmapFormat = 2,
    kPixmapDepth = 3,
    kPixmapWidth = 4,
    kPixmapHeight = 5,
    kXOffset = 6,
    kByteOrder = 7,
    kBitmapUnit = 8,
    kBitmapBitOrder = 9,
    kBitmapPad = 10,
    kBitsPerPixel = 11,
    kBytesPerLine = 12,
    kVisualClass = 13,
    kRedMask = 14,
    kGreenMask = 15,
    kBlueMask = 16,
    kBitsPerRGB = 17,
    kColormapEntries = 18,
    kNumColors = 19,
    kWindowWidth = 20,
    kWindowHeight = 21,
    kWindowX = 22,
    kWindowY = 23,
    kWindowBorderWidth = 24,
};

// The directory made for kind 2's files when none was named; removed at
// release.
char madeDirectory[1024];

// Shifts rather than copies, so the bytes come out most significant first on any host: 0x01020304
// is stored as 01 02 03 04.
void StoreBE32(unsigned char* at, CARD32 value) {
    at[0] = static_cast<unsigned char>(value >> 24);
    at[1] = static_cast<unsigned char>(value >> 16);
    at[2] = static_cast<unsigned char>(value >> 8);
    at[3] = static_cast<unsigned char>(value);
}

void StoreBE16(unsigned char* at, CARD16 value) {
    at[0] = static_cast<unsigned char>(value >> 8);
    at[1] = static_cast<unsigned char>(value);
}

// The row is const, yet the write goes through its dumpHeader pointer, which must already point at
// an allocated block.
void StoreWord(const VirtualScreenRecord& row, size_t word, CARD32 value) {
    StoreBE32(row.dumpHeader + 4 * word, value);
}

// The system's description of the last error of the named call, then the
// server's own line.
void ReportSystemError(const char* call) {
    ErrorF("%s: %s\n", call, std::strerror(errno));
}

// Entries of the dump colormap: all pixel values up to depth 10, else as
// many as one decomposed channel holds.
int ColormapSizeOf(int depth) {
    if (depth <= 10) return 1 << depth;
    // Adding 2 before dividing rounds the bits per channel up: depth 16 gives 18 / 3 = 6 bits and
    // 64 entries, depth 24 gives 26 / 3 = 8 bits and 256 entries.
    return 1 << ((depth + 2) / 3);
}

size_t PixelBytesOf(const VirtualScreenRecord& row) {
    const size_t bytes = static_cast<size_t>(row.rowBytes) * static_cast<size_t>(row.height);
    return row.bitsPerPixel == 1 ? bytes : bytes * static_cast<size_t>(row.bitsPerPixel / 8);
}

const VisualRecord* VisualOf(ColormapPtr map) {
    return map->visual;
}

}  // namespace

// Reports failure only by leaving dumpHeader null, which the caller cleared beforehand. A new
// segment starts out zeroed, so it needs no clearing here.
void vfbAllocateSharedMemoryFramebuffer(VirtualScreenRecord* row) {
    const int id = shmget(IPC_PRIVATE, row->blockSize, IPC_CREAT | 0600);
    if (id < 0) {
        ReportSystemError("shmget");
        ErrorF("shmget %d bytes failed, errno %d", static_cast<int>(row->blockSize), errno);
        return;
    }
    void* at = shmat(id, nullptr, 0);
    // The segment goes away with its last attachment, so nothing outlives
    // the server.
    shmctl(id, IPC_RMID, nullptr);
    // shmat signals failure with -1, not null. The removal above comes before this test, so a
    // failed attach leaves no segment behind either.
    if (at == reinterpret_cast<void*>(-1)) {
        ReportSystemError("shmat");
        ErrorF("shmat failed, errno %d", errno);
        return;
    }
    row->segmentId = id;
    row->dumpHeader = static_cast<unsigned char*>(at);
    ErrorF("screen %d shmid %d\n", row->screenIndex, id);
}

// Acquires directory, file, mapping and handlers in that order. Each failure after the file exists
// undoes the file steps and empties mappedFileName, and dumpHeader is set only once everything has
// succeeded.
void vfbAllocateMmappedFramebuffer(VirtualScreenRecord* row) {
    const char* directory = pfbdir;
    if (!directory) {
        // The directory is made once and shared by the files of all screens, which differ by their
        // screen number.
        if (!madeDirectory[0]) {
            char pattern[] = "/tmp/qzfb.XXXXXX";
            // mkdtemp replaces the X characters in place and creates the directory for the owner
            // alone, so pattern has to be a writable array.
            if (!mkdtemp(pattern)) {
                ReportSystemError("mkdtemp");
                return;
            }
            std::snprintf(madeDirectory, sizeof madeDirectory, "%s", pattern);
        }
        directory = madeDirectory;
    }
    const int n =
        std::snprintf(row->mappedFileName, sizeof row->mappedFileName, "%s/Kmto_screen%d", directory, row->screenIndex);
    // snprintf returns the length it wanted, so a result at or above the buffer size means the
    // path was cut. A cut path could name some other file, so it is dropped before anything is
    // opened.
    if (n < 0 || static_cast<size_t>(n) >= sizeof row->mappedFileName) {
        row->mappedFileName[0] = '\0';
        return;
    }
    // A new file only: an existing file or a planted link is refused.
    const int fd = open(row->mappedFileName, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        ReportSystemError("open");
        ErrorF("open %s failed, errno %d", row->mappedFileName, errno);
        row->mappedFileName[0] = '\0';
        return;
    }
    // A new file has length zero, and touching mapped pages beyond its end would raise SIGBUS.
    // Extending it first gives the mapping its full, zero-filled size.
    if (ftruncate(fd, static_cast<off_t>(row->blockSize)) != 0) {
        ReportSystemError("write");
        ErrorF("write %s failed, errno %d", row->mappedFileName, errno);
        close(fd);
        unlink(row->mappedFileName);
        row->mappedFileName[0] = '\0';
        return;
    }
    // MAP_SHARED carries drawing through to the file; with a private mapping, readers of the file
    // would never see the pixels.
    void* at = mmap(nullptr, row->blockSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (at == MAP_FAILED) {
        ReportSystemError("mmap");
        ErrorF("mmap %s failed, errno %d", row->mappedFileName, errno);
        close(fd);
        unlink(row->mappedFileName);
        row->mappedFileName[0] = '\0';
        return;
    }
    // Registered once for each mapped screen and removed once in vfbReleaseFramebufferMemory, so
    // the two calls have to stay paired.
    if (!RegisterBlockAndWakeupHandlers(vfbBlockHandler, vfbWakeupHandler, nullptr)) {
        munmap(at, row->blockSize);
        close(fd);
        unlink(row->mappedFileName);
        row->mappedFileName[0] = '\0';
        return;
    }
    row->mappedFileDescriptor = fd;
    row->dumpHeader = static_cast<unsigned char*>(at);
}

// Lays out one block as header, colour entries, then pixels, and returns the pixel part. Depth,
// size and bits per pixel must be set in the row first. A second call returns the existing area
// unchanged; null means no memory was obtained.
unsigned char* vfbAllocateFramebufferMemory(VirtualScreenRecord* row) {
    if (row->pixelArea) return row->pixelArea;
    // Computed before blockSize, which depends on it, and used again below to find where the
    // pixels start.
    row->colormapSize = ColormapSizeOf(row->depth);
    row->blockSize = XWD_HEADER_SIZE + XWD_COLOR_SIZE * static_cast<size_t>(row->colormapSize) + PixelBytesOf(*row);
    row->dumpHeader = nullptr;
    switch (fbmemtype) {
    case 0:
        // Cleared once, so no pixels of an earlier process or client show.
        row->dumpHeader = static_cast<unsigned char*>(Xcalloc(row->blockSize));
        break;
    case 1: vfbAllocateSharedMemoryFramebuffer(row); break;
    case 2: vfbAllocateMmappedFramebuffer(row); break;
    default: break;
    }
    if (!row->dumpHeader) return nullptr;
    // Remembers the kind used for this block, so that release undoes the right one even if
    // fbmemtype has changed since.
    row->memoryKind = fbmemtype;
    row->dumpColormap = row->dumpHeader + XWD_HEADER_SIZE;
    row->pixelArea = row->dumpColormap + XWD_COLOR_SIZE * static_cast<size_t>(row->colormapSize);
    return row->pixelArea;
}

// Undoes the allocation according to the recorded kind. Clearing the pointers at the end makes a
// repeated call return at once and lets a later allocation start afresh.
void vfbReleaseFramebufferMemory(VirtualScreenRecord* row) {
    if (!row->dumpHeader) return;
    switch (row->memoryKind) {
    case 0: Xfree(row->dumpHeader); break;
    case 1:
        // The segment was marked for removal when it was attached, so detaching is all it takes
        // for the system to free it.
        if (shmdt(row->dumpHeader) != 0) {
            ReportSystemError("shmdt");
            ErrorF("shmdt failed, errno %d", errno);
        }
        break;
    case 2:
        munmap(row->dumpHeader, row->blockSize);
        close(row->mappedFileDescriptor);
        if (unlink(row->mappedFileName) != 0) {
            ReportSystemError("unlink");
            ErrorF("unlink %s failed, errno %d", row->mappedFileName, errno);
        }
        row->mappedFileName[0] = '\0';
        RemoveBlockAndWakeupHandlers(vfbBlockHandler, vfbWakeupHandler, nullptr);
        if (madeDirectory[0]) {
            rmdir(madeDirectory);
            madeDirectory[0] = '\0';
        }
        break;
    default: break;
    }
    row->dumpHeader = nullptr;
    row->dumpColormap = nullptr;
    row->pixelArea = nullptr;
    row->memoryKind = -1;
}

// Taking the array by reference keeps its length in the type, so sizeof out is the whole buffer
// and not the size of a pointer.
void vfbFormatWindowName(char (&out)[XWD_WINDOW_NAME_SIZE], const char* host, const char* displayName,
                         int screenIndex) {
    // snprintf cuts the name to 59 characters and its NUL.
    const int n = std::snprintf(out, sizeof out, "Kmto %s:%s.%d", host, displayName, screenIndex);
    if (n < 0) out[0] = '\0';
}

// Needs the screen's block allocated. The visual class, the masks, the bits per RGB and the
// colormap entry count stay zero here until vfbInstallColormap fills them in from the map's
// visual.
void vfbWriteXWDFileHeader(ScreenPtr screen) {
    const VirtualScreenRecord& row = vfbScreens[screen->index];
    std::memset(row.dumpHeader, 0, XWD_HEADER_SIZE);
    StoreWord(row, kHeaderSize, XWD_HEADER_SIZE);
    StoreWord(row, kFileVersion, XWD_FILE_VERSION);
    StoreWord(row, kPixmapFormat, ZPixmap);
    StoreWord(row, kPixmapDepth, static_cast<CARD32>(row.depth));
    StoreWord(row, kPixmapWidth, static_cast<CARD32>(row.width));
    StoreWord(row, kPixmapHeight, static_cast<CARD32>(row.height));
    StoreWord(row, kXOffset, 0);
    StoreWord(row, kByteOrder, LSBFirst);
    StoreWord(row, kBitmapUnit, 32);
    StoreWord(row, kBitmapBitOrder, LSBFirst);
    StoreWord(row, kBitmapPad, 32);
    StoreWord(row, kBitsPerPixel, static_cast<CARD32>(row.bitsPerPixel));
    StoreWord(row, kBytesPerLine, static_cast<CARD32>(row.rowBytes));
    StoreWord(row, kNumColors, static_cast<CARD32>(row.colormapSize));
    StoreWord(row, kWindowWidth, static_cast<CARD32>(row.width));
    StoreWord(row, kWindowHeight, static_cast<CARD32>(row.height));
    StoreWord(row, kWindowX, 0);
    StoreWord(row, kWindowY, 0);
    StoreWord(row, kWindowBorderWidth, 0);

    char host[XWD_WINDOW_NAME_SIZE];
    if (gethostname(host, sizeof host) != 0) host[0] = '\0';
    // gethostname may leave a truncated name without a terminator, so one is forced in before the
    // name is formatted.
    host[sizeof host - 1] = '\0';
    char name[XWD_WINDOW_NAME_SIZE];
    vfbFormatWindowName(name, host, display, screen->index);
    std::memcpy(row.dumpHeader + XWD_WINDOW_NAME_OFFSET, name, sizeof name);

    for (int i = 0; i < row.colormapSize; i++) {
        // Only the pixel number of each entry is written here; vfbStoreColors later fills in the
        // colour values and leaves this number alone.
        StoreBE32(row.dumpColormap + XWD_COLOR_SIZE * static_cast<size_t>(i), static_cast<CARD32>(i));
    }
    // With no map recorded, the next install cannot be skipped as a repeat and sends no lost-map
    // notice.
    InstalledMaps[screen->index] = nullptr;
}

// Makes the map the screen's only installed one, tells the windows, then copies its visual and
// colours into the dump. If the temporary arrays cannot be had, the map is still installed and
// just the colour copy is left out.
void vfbInstallColormap(ColormapPtr map) {
    ScreenPtr screen = map->screen;
    const int index = screen->index;
    ColormapPtr old = InstalledMaps[index];
    if (map == old) return;
    // The old map's walk runs while that map is still in InstalledMaps, the new map's walk after
    // the change. The change must also precede the StoreColors call below, since vfbStoreColors
    // ignores a map that is not installed.
    if (old) WalkTree(screen, TellLostMap, &old->id);
    InstalledMaps[index] = map;
    WalkTree(screen, TellGainedMap, &map->id);

    const VirtualScreenRecord& row = vfbScreens[index];
    const VisualRecord* visual = VisualOf(map);
    StoreWord(row, kVisualClass, static_cast<CARD32>(static_cast<int>(visual->visualClass)));
    StoreWord(row, kRedMask, visual->redMask);
    StoreWord(row, kGreenMask, visual->greenMask);
    StoreWord(row, kBlueMask, visual->blueMask);
    StoreWord(row, kBitsPerRGB, static_cast<CARD32>(static_cast<int>(visual->bitsPerRGBValue)));
    StoreWord(row, kColormapEntries, static_cast<CARD32>(static_cast<int>(visual->colormapEntries)));

    const int n = visual->colormapEntries;
    if (n <= 0) return;
    auto* pixels = static_cast<CARD32*>(Xalloc(sizeof(CARD32) * static_cast<size_t>(n)));
    auto* colours = static_cast<xrgb*>(Xalloc(sizeof(xrgb) * static_cast<size_t>(n)));
    auto* items = static_cast<xColorItem*>(Xalloc(sizeof(xColorItem) * static_cast<size_t>(n)));
    if (pixels && colours && items) {
        for (int i = 0; i < n; i++) pixels[i] = static_cast<CARD32>(i);
        if (QueryColors(map, n, pixels, colours) == Success) {
            for (int i = 0; i < n; i++) {
                items[i].pixel = static_cast<CARD32>(i) & 0xFF;
                items[i].red = colours[i].red;
                items[i].green = colours[i].green;
                items[i].blue = colours[i].blue;
                items[i].flags = DoRed | DoGreen | DoBlue;
                items[i].pad = 0;
            }
            // Through the slot, so the software cursor sees the store too.
            screen->StoreColors(map, n, items);
        }
    }
    Xfree(pixels);
    Xfree(colours);
    Xfree(items);
}

void vfbUninstallColormap(ColormapPtr map) {
    ScreenPtr screen = map->screen;
    // A map that is not installed needs no action, and the default map cannot be uninstalled,
    // since it is itself the replacement.
    if (map != InstalledMaps[screen->index] || map->id == screen->defaultColormap) return;
    auto* defaultMap = static_cast<ColormapPtr>(LookupIDByType(screen->defaultColormap, ResourceTypeColormap));
    // The replacement goes through the screen's slot, like any other install. If the default map's
    // ID no longer resolves, the current map stays installed.
    if (defaultMap) screen->InstallColormap(defaultMap);
}

// Returns the number of IDs written, 0 or 1, so ids needs room for one.
int vfbListInstalledColormaps(ScreenPtr screen, Colormap* ids) {
    ColormapPtr installed = InstalledMaps[screen->index];
    if (!installed) return 0;
    ids[0] = installed->id;
    return 1;
}

// Mirrors colour changes into the dump's entries, for the installed map alone; changes to other
// maps are picked up when vfbInstallColormap queries them.
void vfbStoreColors(ColormapPtr map, int count, xColorItem* items) {
    ScreenPtr screen = map->screen;
    if (map != InstalledMaps[screen->index]) return;
    const int visualClass = VisualOf(map)->visualClass;
    // For these two classes the dump's colour entries keep what they already held.
    if (visualClass == TrueColor || visualClass == DirectColor) return;
    const VirtualScreenRecord& row = vfbScreens[screen->index];
    for (int i = 0; i < count; i++) {
        const xColorItem& item = items[i];
        // The pixel area directly follows the entries: with 256 of them, an entry for pixel 256
        // would start at pixelArea and overwrite the image, so larger values are skipped.
        if (item.pixel >= static_cast<CARD32>(row.colormapSize)) continue;
        unsigned char* entry = row.dumpColormap + XWD_COLOR_SIZE * item.pixel;
        // The 32-bit pixel number fills bytes 0 to 3 of an entry; red, green and blue follow as
        // 16-bit values. A component whose flag is not set keeps its earlier value.
        if (item.flags & DoRed) StoreBE16(entry + 4, item.red);
        if (item.flags & DoGreen) StoreBE16(entry + 6, item.green);
        if (item.flags & DoBlue) StoreBE16(entry + 8, item.blue);
    }
}

// Starts writing the mapped screens back to their files. One call covers every screen of kind 2,
// and MS_ASYNC returns without waiting for the disk; a failure is logged and the loop goes on.
void vfbBlockHandler(pointer, struct timeval**, fd_set*) {
    for (int i = 0; i < vfbNumScreens; i++) {
        const VirtualScreenRecord& row = vfbScreens[i];
        if (row.memoryKind != 2 || !row.dumpHeader) continue;
        if (msync(row.dumpHeader, row.blockSize, MS_ASYNC) != 0) {
            ReportSystemError("msync");
            ErrorF("msync failed, errno %d", errno);
        }
    }
}

// Empty because handlers are registered and removed as a pair, and the syncing is all done on the
// block side.
void vfbWakeupHandler(pointer, int, fd_set*) {}
