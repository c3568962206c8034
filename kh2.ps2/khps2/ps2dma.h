// The DMA channels as the engine drives them (kicks to VU0, VU1, the GS and
// the scratchpad, and their status polls), the chain sum, and the chain
// decoders that list a chain and check its VIF lengths.
#pragma once

#include <cstdint>

extern int vu1_dma_status;          // 1 from a VU1 chain's kick until its end interrupt
extern const void *vu1_last_write;  // the chain or block sent to VU1 last
extern int debug_dma_list;          // set from a debugger: the next poll decodes that chain
extern int debug_dma_level;         // 0 silent, 1 tags and VIF codes, 5 DIRECT data, 7 GIF packets

extern const char *const tagnames[8];
extern const char *const marknames[25];
extern const int mark_suppressed[25];

void VU0_DmaWrite(const void *chain);
int VU0_DmaGetStatus(void);
void VU1_DmaWrite(const void *chain);
void VU1_DmaWriteN(const void *address, int qwc);
void VU1_DmaRead(const void *address, int wait);
int VU1_DmaGetStatus(void);
int VU1_DmaGetStatusI(void);
void SPR_DmaWriteN(const void *scratchpad, const void *memory, int qwc);
void SPR_DmaReadN(const void *memory, const void *scratchpad, int qwc);
int SPR_DmaGetWriteStatus(void);
int SPR_DmaGetReadStatus(void);
void GS_DmaWriteN(const void *address, int qwc);
void GS_DmaWrite(const void *chain);
int GS_DmaGetWriteStatus(void);

uint64_t CrcChain(const void *chain, int uncached);

// A walker is given each tag and the indent of its lines.
typedef const unsigned int *(*KHTAGWALKER)(const unsigned int *tag, const char *indent);
void TagWalk(const void *chain, KHTAGWALKER walker);
const unsigned int *VifTagWalk(const unsigned int *tag, const char *indent);
const unsigned int *VifTagDummy(const unsigned int *tag, const char *indent);
const unsigned int *VTDecode(const unsigned int *code, const char *indent);
const unsigned int *DirectDecode(const unsigned int *data, const char *indent, int qwc);
void GSRegDecode(const char *indent, int reg, const unsigned int *quadword, int packed);
