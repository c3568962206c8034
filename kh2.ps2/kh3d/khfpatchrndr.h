// The patch renderer: one render stream that runs the VU1 patch program,
// its constant block and per-patch packets, the light texture that turns
// slope into brightness, the two patch materials and the water mode.
#pragma once

#include "kh3d/khfpatch.h"
#include "khps2/vu1fpatch.h"

extern int vu_debug; // non-zero: every patch starts the program after a debug break

void KhRndrFPatchBegin(const KHVEC *light, float a, float b);
void KhRndrFPatchInit(unsigned int d, int heightfield, float s, float r, float k);
void KhRndrFPatchCameraUpdate(void);
void KhRndrFPatchHeightField(const KHFPATCH *patch, const float *heights);
void KhRndrFPatch(const KHFPATCH *patch);
void KhRndrFPatchN(const KHFPATCH *patches, int n);
void KhRndrFPatchHeightFieldIndex(const KHFPATCH *patch, const float *heights, int index, int tid0, int tid1);
void KhRndrFPatchEnd(void);
KHRNDRSTREAM *KhFPatchGetStream(void);

void KhFPatchMakeMaterial(KHMTL **m0, KHMTL **m1);
// n below 2 leaves the descriptor as it was.
void KhFPatchLightTexture(KHTEX *desc, int n, const KHVEC *light, float e, float a, float b);
void KhFPatchUpdateLight(const KHVEC *light, float a, float b);
void KhFPatchAnimateWaterTable(float t);
