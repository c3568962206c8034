// The GS: its general registers (both drawing contexts), the privileged
// registers, and transfers between the host and video memory.
#pragma once

#include <cstdint>

// General registers, by their standard names.
enum {
    GS_PRIM = 0x00, GS_RGBAQ = 0x01, GS_ST = 0x02, GS_UV = 0x03, GS_XYZF2 = 0x04, GS_XYZ2 = 0x05,
    GS_TEX0_1 = 0x06, GS_TEX0_2 = 0x07, GS_CLAMP_1 = 0x08, GS_CLAMP_2 = 0x09, GS_FOG = 0x0A,
    GS_XYZF3 = 0x0C, GS_XYZ3 = 0x0D, GS_TEX1_1 = 0x14, GS_TEX1_2 = 0x15, GS_TEX2_1 = 0x16,
    GS_TEX2_2 = 0x17, GS_XYOFFSET_1 = 0x18, GS_XYOFFSET_2 = 0x19, GS_PRMODECONT = 0x1A,
    GS_PRMODE = 0x1B, GS_TEXCLUT = 0x1C, GS_SCANMSK = 0x22, GS_MIPTBP1_1 = 0x34,
    GS_MIPTBP1_2 = 0x35, GS_MIPTBP2_1 = 0x36, GS_MIPTBP2_2 = 0x37, GS_TEXA = 0x3B,
    GS_FOGCOL = 0x3D, GS_TEXFLUSH = 0x3F, GS_SCISSOR_1 = 0x40, GS_SCISSOR_2 = 0x41,
    GS_ALPHA_1 = 0x42, GS_ALPHA_2 = 0x43, GS_DIMX = 0x44, GS_DTHE = 0x45, GS_COLCLAMP = 0x46,
    GS_TEST_1 = 0x47, GS_TEST_2 = 0x48, GS_PABE = 0x49, GS_FBA_1 = 0x4A, GS_FBA_2 = 0x4B,
    GS_FRAME_1 = 0x4C, GS_FRAME_2 = 0x4D, GS_ZBUF_1 = 0x4E, GS_ZBUF_2 = 0x4F,
    GS_BITBLTBUF = 0x50, GS_TRXPOS = 0x51, GS_TRXREG = 0x52, GS_TRXDIR = 0x53, GS_HWREG = 0x54,
    GS_SIGNAL = 0x60, GS_FINISH = 0x61, GS_LABEL = 0x62, GS_NOP = 0x7F,
};

// A register write arriving over a GIF path (1, 2 or 3); the path is traced.
void HostGsWrite(int path, unsigned int reg, uint64_t value);

// One quadword of a PACKED GIF packet for the register descriptor.
void HostGsWritePacked(int path, unsigned int descriptor, const uint32_t *quadword);

// Bytes of IMAGE data for the transfer that TRXDIR started.
void HostGsWriteImage(const unsigned char *data, unsigned int bytes);

// Up to bytes of a transfer from video memory that TRXDIR started, packed
// as the source format's pixels; returns how many there were.
unsigned int HostGsReadImage(unsigned char *data, unsigned int bytes);

// The general registers' values. Inline, as every vertex reads several.
extern uint64_t host_gs_registers[0x100];
static inline uint64_t HostGsRegisterValue(unsigned int reg) { return host_gs_registers[reg % 0x100]; }

// Sets all 256 general registers at once, as a recorded frame found them:
// nothing is traced, drawn or transferred, and no primitive is under way.
void HostGsSetRegisters(const uint64_t *values);

// The privileged registers on the bus; 0 for addresses that are none.
int HostGsPrivilegedRead(unsigned int address, uint64_t *value);
int HostGsPrivilegedWrite(unsigned int address, uint64_t value);
