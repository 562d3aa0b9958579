// The memory block of each virtual screen, laid out as a window dump
// (version 7, ZPixmap): a big-endian header and window name, a dump
// colormap that mirrors the installed colormap, then the pixels. Also the
// screen's colormap installation, whose only device-level effect is to
// keep the header's visual fields and the dump colormap up to date.
#ifndef QZ_XSERVER_VFB_FRAMEBUFFER_MEMORY_H
#define QZ_XSERVER_VFB_FRAMEBUFFER_MEMORY_H

#include <cstddef>

#include "colormap_records.h"
#include "basic_types.h"
#include "screen_records.h"
#include "vfb/screens.h"

// Layout of the block.
constexpr size_t XWD_HEADER_WORDS = 25;
constexpr size_t XWD_WINDOW_NAME_OFFSET = 100;
constexpr size_t XWD_WINDOW_NAME_SIZE = 60;
constexpr size_t XWD_HEADER_SIZE = 160;  // header words and window name
constexpr size_t XWD_COLOR_SIZE = 12;    // pixel (32), red, green, blue (16 each), flags, pad
constexpr CARD32 XWD_FILE_VERSION = 7;

// How the blocks are obtained: 0 memory of the server's own, 1 a private
// shared-memory segment, 2 a file mapped shared. Only 0 is ever selected.
extern int fbmemtype;
// The directory of kind 2's files; when none is set a private directory is
// made for them.
extern const char* pfbdir;

// The pixel area of the row, obtaining (and clearing) the block on the
// first call of the process; later generations reuse it. None when no block
// can be had.
unsigned char* vfbAllocateFramebufferMemory(VirtualScreenRecord* row);
// Kinds 1 and 2: set the row's dumpHeader, or leave it none on failure.
void vfbAllocateSharedMemoryFramebuffer(VirtualScreenRecord* row);
void vfbAllocateMmappedFramebuffer(VirtualScreenRecord* row);
// Gives the row's block back as it was obtained.
void vfbReleaseFramebufferMemory(VirtualScreenRecord* row);

// Writes the header, the window name and the dump colormap's pixel fields
// for the screen, and forgets the colormap installed in an earlier
// generation.
void vfbWriteXWDFileHeader(ScreenPtr screen);
// The window name "Kmto host:display.screen", cut so that it and its NUL
// fit the 60-byte field.
void vfbFormatWindowName(char (&out)[XWD_WINDOW_NAME_SIZE], const char* host, const char* displayName, int screenIndex);

// The installed colormap of each screen, none before the first install of
// a generation.
extern ColormapPtr InstalledMaps[MAXSCREENS];

// The screen's colormap slots.
void vfbInstallColormap(ColormapPtr colormap);
void vfbUninstallColormap(ColormapPtr colormap);
int vfbListInstalledColormaps(ScreenPtr screen, Colormap* ids);
void vfbStoreColors(ColormapPtr colormap, int count, xColorItem* items);

// Kind 2's handlers: the block handler flushes every mapped block to its
// file before the server waits.
void vfbBlockHandler(pointer data, struct timeval** wait, fd_set* readmask);
void vfbWakeupHandler(pointer data, int result, fd_set* readmask);

#endif
