// VU1's microprogram load packets: at start-up the resident program at
// instruction 0 and the default drawing program in the dynamic slot at
// 0x300; the others for the renderer's streams to call. Dumps of VU1's
// registers.
#pragma once

// A microprogram packet is one DMA tag with ID RET over the whole packet,
// so it can be sent alone or called from a render chain: blocks of at most
// 256 instructions, each behind a VIF NOP and MPG, then any further VIF
// codes. The instructions name the host program that stands for the
// microcode: the packet's name without "vu_load_" and "_mpg" ("xform",
// "tric"), "fpatch" for the patch program. The resident "xform", the
// object renderers, the effect programs and the patch program are
// registered with the packets. Built at the first KhPs2InitVU.
extern unsigned int *vu_load_xform_mpg; // pairs 0x000-0x265, then VIF BASE and OFFSET
extern unsigned int *vu_load_tri_mpg, *vu_load_tric_mpg, *vu_load_tricu_mpg, *vu_load_tricdv_mpg,
    *vu_load_trica_mpg, *vu_load_xformuv_mpg, *vu_load_faceon_mpg, *vu_load_stars_mpg, *vu_load_ptl_mpg,
    *vu_load_fx_mpg, *vu_load_fx2_mpg, *vu_load_water_mpg; // the dynamic slot from 0x300
extern unsigned int *patch_vu0_mpg; // all program memory from 0; the resident packet must follow

// Builds a packet of count instructions of the named program at the VU1
// instruction address, followed by the VIF codes given, in main memory.
unsigned int *VU1_MakeMpgPacket(const char *program, unsigned int address, unsigned int count,
                                const unsigned int *codes, int code_count);

void KhPs2InitVU(void);
void VU1_LoadXD(void);
void VU1_DisplayFRegs(void);
void VU1_DisplaySRegs(void);
