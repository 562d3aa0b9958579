// Dash positions: every dashed renderer keeps its place in the GC's dash
// list as (index, offset) and moves it along with miStepDash. Even indices
// are on dashes (foreground), odd ones off dashes.
#ifndef QZ_MI_MIDASH_H
#define QZ_MI_MIDASH_H

// Moves the dash position (*index, *offset) forward by dist pixels (dist
// >= 0) through the n dashes of list, wrapping after the last one. A step
// longer than the whole pattern is first reduced modulo its length, so it
// costs at most one pass over the list. Lists the GC layer would never
// hold (no dashes, or dashes that are all zero) leave the position alone.
void miStepDash(int dist, int* index, const unsigned char* list, int n, int* offset);

#endif
