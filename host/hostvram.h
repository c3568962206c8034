// The GS's 4 MB of video memory, addressed the way the GS lays pixels out:
// 8 KB pages of 32 blocks of 256 bytes, each block four 64-byte columns,
// arranged per pixel format. A buffer is named by its base block (256-byte
// units) and its width in 64-pixel units.
#pragma once

enum {
    PSMCT32 = 0x00, PSMCT24 = 0x01, PSMCT16 = 0x02, PSMCT16S = 0x0A,
    PSMT8 = 0x13, PSMT4 = 0x14, PSMT8H = 0x1B, PSMT4HL = 0x24, PSMT4HH = 0x2C,
    PSMZ32 = 0x30, PSMZ24 = 0x31, PSMZ16 = 0x32, PSMZ16S = 0x3A,
};

enum { HOST_VRAM_SIZE = 4 << 20 };

unsigned char *HostVram(void);

// A pixel's bits in the format: 0 to 0xFFFFFFFF for PSMCT32, 0 to 15 for
// PSMT4. Formats the GS lacks read 0 and ignore writes.
unsigned int HostVramRead(unsigned int bp, unsigned int bw, unsigned int psm, unsigned int x,
                          unsigned int y);
void HostVramWrite(unsigned int bp, unsigned int bw, unsigned int psm, unsigned int x,
                   unsigned int y, unsigned int value);

// While pages are kept, each page of video memory keeps a copy of itself
// as it was before its first write since keeping began, and
// HostVramReadBeforeWrites reads those copies: a GS primitive's texture
// reads do not see what the primitive itself draws.
void HostVramKeepWrittenPages(int keep);
unsigned int HostVramReadBeforeWrites(unsigned int bp, unsigned int bw, unsigned int psm, unsigned int x,
                                      unsigned int y);

// Bits of one pixel in a transfer from the host: 32, 24, 16, 8 or 4; 0 for
// formats the GS lacks.
unsigned int HostVramTransferBits(unsigned int psm);
