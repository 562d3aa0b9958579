// Clip-list validation: after a change of the window tree, recomputes the
// border clip, clip list, visibility and newly exposed areas of every
// marked window.
#ifndef QZ_MI_MIVALTREE_H
#define QZ_MI_MIVALTREE_H

#include "basic_types.h"
#include "screen_records.h"
#include "window_records.h"

// The screen's ValidateTree. parent must be marked and have children, and
// every window whose clip may change must be marked (MarkWindow,
// MarkOverlappedWindows). child is the first child whose stacking or
// geometry changed, or none for the first child. Leaves each marked
// window's exposed and border-exposed regions in its ValidateRecord for
// HandleValidateExposures; sends VisibilityNotify to windows whose
// visibility changed. Returns 1.
int miValidateTree(WindowPtr parent, WindowPtr child, ValidateKind kind);

#endif
