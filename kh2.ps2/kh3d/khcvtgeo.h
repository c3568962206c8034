// Geometry conversion to VU1 packets: triangle lists, strips, face-on and
// face-Y sprites and Bezier triangles as prebuilt DMA chains, the 160-byte
// triangle stream records, and the colour-reference lists through which a
// cross fade rewrites colours inside finished packets.
#pragma once

#include "kh3d/khgobj.h"
#include "kh3d/khmtl.h"

// Colour-reference collection and the statistics.
extern int colourref_enabled;
extern unsigned int *colourref_start;
extern unsigned int *refhdr;
extern unsigned int colourref_offset;
extern int khgscn_generate_colourref;
extern int info_tricount, info_tristripcount, info_stripcount, info_pktcnt;

// Each builder writes at *p, moves *p to its 16-byte aligned end and
// returns where it started. Each size function gives the bytes its builder
// writes and, through colourref_bytes when given, the bytes of colour
// references the same call adds.
unsigned int *KhCvtDmaTriCFromIdx(unsigned int **p, const KHVTX *vtx, const short *idx, int count, const KHMTL *mtl);
int KhCvtSizeDmaTriCFromIdx(const short *idx, int count, const KHMTL *mtl, int *colourref_bytes);
// A strip list: each strip a count word and that many indices; words counts both.
unsigned int *KhCvtDmaTriStripCFromIdx(unsigned int **p, const KHVTX *vtx, const short *strips, int words,
                                       const KHMTL *mtl);
int KhCvtSizeDmaTriStripCFromIdx(const short *strips, int words, const KHMTL *mtl, int *colourref_bytes);
unsigned int *KhCvtDmaFaceOn(unsigned int **p, const KHFACEONSPRITE *points, int count, const KHMTL *mtl);
int KhCvtSizeDmaFaceOn(const KHFACEONSPRITE *points, int count, const KHMTL *mtl, int *colourref_bytes);
unsigned int *KhCvtDmaFaceY(unsigned int **p, const KHFACEONSPRITE *points, int count, const KHMTL *mtl);
int KhCvtSizeDmaFaceY(const KHFACEONSPRITE *points, int count, const KHMTL *mtl, int *colourref_bytes);
// Six indices a patch (corners 0, 3, 5); corners counts three a patch.
unsigned int *KhCvtDmaBezTriCFromIdx(unsigned int **p, const KHVTX *vtx, const short *idx, int corners,
                                     const KHMTL *mtl);
int KhCvtSizeDmaBezTriCFromIdx(const short *idx, int corners);
// Both return the number of 160-byte records written.
int KhCvtTriStreamCFromIdx(unsigned int **p, const KHVTX *vtx, const short *idx, int count, const KHMTL *mtl);
int KhCvtTriStripStreamCFromIdx(unsigned int **p, const KHVTX *vtx, const short *strips, int words,
                                const KHMTL *mtl);

void KhPs2CreateRenderStream(KHGOBJ *gobj);
void KhPs2CreateFaceOn(KHGOBJ *gobj);
void KhPs2DestroyRenderStream(KHGOBJ *gobj);

void KhCvtGeoBeginColourRef(unsigned int *start);
void KhCvtGeoSetColourRefOffset(unsigned int offset);
void KhCvtGeoAddColourRef(const void *packet);
unsigned int *KhCvtGeoEndColourRef(void);
void KhCvtGeoFixup(unsigned int *list, unsigned int base);

// The colour rules, shared with the skin packets: the colour shift is 1
// for a textured material, whose colour 0x80 means full intensity.
int KhCvtColourShift(const KHMTL *mtl);
unsigned int KhCvtVertexColour(const KHMTL *mtl, const unsigned char rgba[4], int shift);
