// The files the font library reads for a font folder, checked before the
// library sees them. The library opens fonts.dir, fonts.alias and the font
// files with a plain open(), which waits for good on a FIFO (until some
// process opens it for writing) and may do worse on a device: the whole
// server would stop. So the server hands it only regular files:
// - an element whose fonts.dir or fonts.alias exists and is not a regular
//   file is refused, and so is a catalogue element (a folder of links to
//   folders, which the library reads again whenever it changes);
// - an element whose fonts.dir names a file that is not a regular file is
//   kept, but a font is asked of it only by the exact name of one of its
//   regular files: a pattern, an alias or a scaled size could lead the
//   library to the other file.
// A file counts as regular when it, or the file a symbolic link leads to,
// is one (a link to nothing is not); it is looked at without opening it.
#ifndef QZ_XSERVER_DIX_FONT_DIRECTORIES_H
#define QZ_XSERVER_DIX_FONT_DIRECTORIES_H

#include "font_records.h"

// What a directory entry is, found without opening it.
enum class FontFileKind { Absent, Regular, Other };
[[nodiscard]] FontFileKind KindOfFontFile(const char* path);

// Checks the element (its name set) before the library initialises or
// resets it. False: the element is refused. True: the library may read it;
// what its fonts.dir names is recorded for FontElementMayOpen. False as
// well when the record cannot be allocated.
[[nodiscard]] bool CheckFontPathElement(FontPathElement* fpe);

// Whether a font of this name (or pattern) may be asked of the element:
// always, unless its fonts.dir names a file that is not a regular file;
// then only by the exact name (letters of either case) of an entry whose
// file is regular.
[[nodiscard]] bool FontElementMayOpen(const FontPathElement* fpe, const char* name, int length);

// Drops what was recorded for an element that goes.
void ForgetFontPathElement(const FontPathElement* fpe);

#endif
