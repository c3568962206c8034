// The VU1 patch program, host program "fpatch": one run subdivides one
// patch from frame 0 of its stack in data memory, culls, blends detail in
// with distance, stitches towards coarser neighbours and sends each leaf as
// three textured fans.
#pragma once

#include "khps2/vu1.h"

// Data memory, in quadwords: the patch and the constant block the renderer
// uploads.
enum {
    FPATCH_PATCH = 0x01, FPATCH_PATCH_QWORDS = 39, FPATCH_HEIGHTFIELDFLAG = 0x05,
    FPATCH_CORNERS = 0x0D, FPATCH_UVS = 0x16, FPATCH_NORMALS = 0x1F,
    FPATCH_GIFPKT = 0x22C, FPATCH_ROOT = 0x292, FPATCH_SCALES = 0x292, FPATCH_GIFTAG = 0x29B,
    FPATCH_SUBDIVMTX = 0x29C, FPATCH_VPSC = 0x2A8, FPATCH_ZRANGE = 0x2AC, FPATCH_STITCHFLAGS = 0x2AD,
    FPATCH_CLIPPINGMTX = 0x2BD, FPATCH_INV_PCSMTX = 0x2C1, FPATCH_NEARFARCLIP = 0x2C5, FPATCH_ONE = 0x2C6,
    FPATCH_CONTEXT1 = 0x2C7, FPATCH_CONTEXT2 = 0x2CA, FPATCH_GIFTAG2 = 0x2CE, FPATCH_DEPTHTABLE = 0x2CF,
    FPATCH_NOPGIFTAG = 0x2DF, FPATCH_CONTEXT3 = 0x2E0, FPATCH_ARGB = 0x2E4, FPATCH_HEIGHTTABLE = 0x2E4,
    FPATCH_RANDOM = 0x2FF, FPATCH_BLOCK_QWORDS = 86,
};

// What the program builds itself: its stack frames and the output buffer.
enum {
    FPATCH_STACKSTEP = 40, FPATCH_MAXDEPTH = 12,
    FPATCH_CONTEXTSWITCH1 = 0x229, FPATCH_OUTPUT_QWORDS = 104,
    FPATCH_CONTEXTSWITCH3 = 0x24B, FPATCH_GIFPKT3 = 0x24F, FPATCH_CONTEXTSWITCH2 = 0x26E, FPATCH_GIFPKT2 = 0x272,
};

// Jump slots: entry pairs of the stitch routines.
enum {
    FPATCH_NOSTITCH = 4, FPATCH_STITCHBOTTOMLEFT = 6, FPATCH_STITCHLEFTTOP = 8, FPATCH_STITCHLEFT = 10,
    FPATCH_STITCHRIGHTBOTTOM = 12, FPATCH_STITCHBOTTOM = 14, FPATCH_STITCHTOPRIGHT = 16, FPATCH_STITCHTOP = 18,
    FPATCH_STITCHRIGHT = 20,
};

unsigned int VU1_FPatch(HOSTVU *vu, unsigned int base, unsigned int pc);
