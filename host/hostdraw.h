// The GS's drawing: vertices gathered from the XYZ registers into points,
// lines, strips, fans, triangles and sprites, rasterised into video memory
// through the pixel pipeline: texture and its function, alpha test,
// destination alpha test, depth test, blending, COLCLAMP, then the writes as
// AFAIL, FBMSK and ZMSK allow.
#pragma once

#include "host/hostvram.h"

#include <cstdint>

// Every general register write of the GS: PRIM begins a primitive, XYZ2
// and XYZF2 add a vertex that draws, XYZ3 and XYZF3 one that does not,
// TEX0 loads the CLUT as its CLD asks, TRXDIR begins a transfer into video
// memory.
void HostDrawRegisterWritten(unsigned int reg, uint64_t value);

// 1 when a register write selects a mode the rasteriser does not draw (fog,
// antialiasing, dithering, FBA, PABE, SCANMSK, TEX2, CSM2, the region clamps,
// a texture function other than MODULATE, LCM 1) or a reserved texture or
// frame format. Drawing goes on as if the mode were off; a reserved format
// draws nothing.
int HostDrawSelectsUndrawnMode(unsigned int reg, uint64_t value);

// Primitives drawn and transfers begun so far: a picture taken at a
// different count may differ.
unsigned long long HostDrawCount(void);

// Pixels that the primitives drawn so far cover within the scissor (a
// triangle's area, a sprite's rectangle, a line's length) and that the
// transfers begun move: a measure of the GS's work that holds with any
// number of threads and with the pixels skipped.
unsigned long long HostDrawPixels(void);

// Waits until every primitive handed to the drawing threads is drawn; video
// memory's accessors call it, so only the rasteriser sees it unfinished.
void HostDrawWait(void);
// Waits, as far as needed, before video memory's pages are read (or
// written) beside the queue: until no queued primitive writes them (or
// reads or writes them).
void HostDrawWaitForPages(const HOSTVRAMPAGES *pages, bool writing);

// Threads that draw triangles and sprites, 1 to 8 (1 draws on the calling
// thread, which otherwise draws too while it waits for them);
// HOST_GS_THREADS sets it, else the number of processors.
void HostDrawSetThreads(int threads);

// For tests: draws through the pixel-by-pixel rasteriser, the reference the
// span rasteriser must match.
void HostDrawUseReference(bool reference);

// For tests that watch the game rather than its pictures: primitives are
// still gathered, set up and counted, but leave video memory as it was
// (transfers into it still write). Most of such a test's time under
// emulation would go on pixels it never looks at.
void HostDrawSkipPixels(bool skip);
