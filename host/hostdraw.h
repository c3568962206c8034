// The GS's drawing: vertices gathered from the XYZ registers into points,
// lines, strips, fans, triangles and sprites, rasterised into video memory
// with flat or Gouraud colour, the scissor, and depth writes. Texturing,
// blending and the pixel tests grow here with the renderer.
#pragma once

#include <cstdint>

// Every general register write of the GS: PRIM begins a primitive, XYZ2
// and XYZF2 add a vertex that draws, XYZ3 and XYZF3 one that does not,
// TRXDIR begins a transfer into video memory.
void HostDrawRegisterWritten(unsigned int reg, uint64_t value);

// Primitives drawn and transfers begun so far: a picture taken at a
// different count may differ.
unsigned long long HostDrawCount(void);
