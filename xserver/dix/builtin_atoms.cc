/*
 * Seeds the atom table with the predefined names, whose order alone decides their numbers.
 * InitAtoms calls MakePredeclaredAtoms on an emptied table, and each name goes through MakeAtom,
 * which keeps the pointer, so these strings must stay static.
 */
#include "dix/builtin_atoms.h"

#include <X11/Xatom.h>

#include <array>
#include <cstring>

#include "dix/atoms.h"

namespace {

// Index n - 1 holds the name of atom n.
constexpr std::array<const char*, 68> kPredefinedNames = {
    "PRIMARY",
    "SECONDARY",
    "ARC",
    "ATOM",
    "BITMAP",
    "CARDINAL",
    "COLORMAP",
    "CURSOR",
    "CUT_BUFFER0",
    "CUT_BUFFER1",
    "CUT_BUFFER2",
    "CUT_BUFFER3",
    "CUT_BUFFER4",
    "CUT_BUFFER5",
    "CUT_BUFFER6",
    "CUT_BUFFER7",
    "DRAWABLE",
    "FONT",
    "INTEGER",
    "PIXMAP",
    "POINT",
    "RECTANGLE",
    "RESOURCE_MANAGER",
    "RGB_COLOR_MAP",
    "RGB_BEST_MAP",
    "RGB_BLUE_MAP",
    "RGB_DEFAULT_MAP",
    "RGB_GRAY_MAP",
    "RGB_GREEN_MAP",
    "RGB_RED_MAP",
    "STRING",
    "VISUALID",
    "WINDOW",
    "WM_COMMAND",
    "WM_HINTS",
    "WM_CLIENT_MACHINE",
    "WM_ICON_NAME",
    "WM_ICON_SIZE",
    "WM_NAME",
    "WM_NORMAL_HINTS",
    "WM_SIZE_HINTS",
    "WM_ZOOM_HINTS",
    "MIN_SPACE",
    "NORM_SPACE",
    "MAX_SPACE",
    "END_SPACE",
    "SUPERSCRIPT_X",
    "SUPERSCRIPT_Y",
    "SUBSCRIPT_X",
    "SUBSCRIPT_Y",
    "UNDERLINE_POSITION",
    "UNDERLINE_THICKNESS",
    "STRIKEOUT_ASCENT",
    "STRIKEOUT_DESCENT",
    "ITALIC_ANGLE",
    "X_HEIGHT",
    "QUAD_WIDTH",
    "WEIGHT",
    "POINT_SIZE",
    "RESOLUTION",
    "COPYRIGHT",
    "NOTICE",
    "FONT_NAME",
    "FAMILY_NAME",
    "FULL_NAME",
    "CAP_HEIGHT",
    "WM_CLASS",
    "WM_TRANSIENT_FOR",
};
static_assert(kPredefinedNames.size() == XA_LAST_PREDEFINED);
// MakeAtom and FreeAtom use this constant to tell borrowed names from copied ones, so the list and
// the constant must change together.
static_assert(kPredefinedNames.size() == kLastPredefinedAtom);

}  // namespace

// Zero and numbers past the end give null, so n - 1 never wraps or overruns the array.
const char* PredefinedAtomName(unsigned n) {
    return n >= 1 && n <= kPredefinedNames.size() ? kPredefinedNames[n - 1] : nullptr;
}

void MakePredeclaredAtoms() {
    for (size_t i = 0; i < kPredefinedNames.size(); i++) {
        const char* name = kPredefinedNames[i];
        // A repeated name would return its earlier atom and fail this test, as would a failed
        // allocation or a table that was not empty.
        if (MakeAtom(name, static_cast<unsigned>(std::strlen(name)), TRUE) != i + 1) AtomError();
    }
}
