// The camera's vector-unit clip tests. KhCameraInitClipTestVU0 loads the
// matrix sets that the tests then use, so nothing may load others between
// it and them. Each judgement gives the KH_CLIP_ flags of the transformed
// point against its own |w|.
#pragma once

#include "khmath/khmtx.h"
#include "khmath/khvec4.h"
#include "khmath/khvecvu0.h"

// Sets: world × viewport clip and world × guard-band clip.
// A null clip matrix leaves its set as it was; without a world matrix the
// clip matrices are loaded plain.
void KhCameraInitClipTestVU0(const KHMTX *vport, const KHMTX *scissor, const KHMTX *world);

// Bits 0-5 the AND over the box's eight corners of their viewport flags,
// bits 8-13 the OR of their guard-band flags.
int KhCameraClipTestExtentsVU0(const KHVEC *min, const KHVEC *max);

// Points with their own w, 16 bytes apart; a count below 1 tests one point.
// Bits 0-5 the AND of the flags, bits 8-13 the OR, against one set...
int KhCameraScreenTestPointsVU0(const KHVEC4 *points, int count);  // the viewport set
int KhCameraScissorTestPointsVU0(const KHVEC4 *points, int count); // the guard-band set
// ... or the AND of the viewport flags and the OR of the guard-band flags.
int KhCameraClipTestPointsVU0(const KHVEC4 *points, int count);
