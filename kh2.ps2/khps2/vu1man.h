// VU1's microprograms at start-up: the resident program at instruction 0
// and the default drawing program in the dynamic slot at 0x300, and dumps of
// VU1's registers.
#pragma once

// A microprogram packet is one DMA tag with ID RET over the whole packet,
// so it can be sent alone or called from a render chain: blocks of at most
// 256 instructions, each behind a VIF NOP and MPG, then any further VIF
// codes. The instructions name the host program that stands for the
// microcode ("xform", "tric"), which the renderer registers.
extern unsigned int *vu_load_xform_mpg;
extern unsigned int *vu_load_tric_mpg;

// Builds a packet of count instructions of the named program at the VU1
// instruction address, followed by the VIF codes given, in main memory.
unsigned int *VU1_MakeMpgPacket(const char *program, unsigned int address, unsigned int count,
                                const unsigned int *codes, int code_count);

void KhPs2InitVU(void);
void VU1_LoadXD(void);
void VU1_DisplayFRegs(void);
void VU1_DisplaySRegs(void);
