// The vector units as their VIFs and microprograms see them: data memory,
// program memory and the register file. Microprograms are host functions
// registered by name; an MPG upload places one in program memory as
// instruction pairs that name it and their offset into it, so a call runs
// what was uploaded at its address, and nothing where nothing was.
#pragma once

#include <cstdint>

enum {
    HOST_VU0_DATA_QWORDS = 256, HOST_VU0_CODE_PAIRS = 512,
    HOST_VU1_DATA_QWORDS = 1024, HOST_VU1_CODE_PAIRS = 2048,
};

typedef struct HOSTVU {
    int unit;
    unsigned int data_qwords, code_pairs;
    uint32_t (*data)[4]; // quadwords of data memory
    uint64_t *code;      // instruction pairs
    // The register file, which keeps its values from one program to the next.
    float vf[32][4]; // VF00 holds (0, 0, 0, 1)
    uint32_t vi[16];
    float acc[4], i, q, p;
    uint32_t r, status, mac, clip;
    unsigned int tpc;       // where MSCNT continues
    unsigned int top, itop; // from the VIF when the program started (XTOP, XITOP)
} HOSTVU;

HOSTVU *HostVu(int unit);

// A reset stops the unit's program and clears its flags; memories and
// registers keep what they hold.
void HostVuReset(int unit);

// VU0's load from its data memory. Quadword addresses 0x400 to 0x41F are
// its window onto VU1's VF00 to VF31, 0x420 to 0x42F onto VI00 to VI15 (in
// the first word); other addresses past VU0's memory read 0.
void HostVu0LoadQuadword(unsigned int address, uint32_t quadword[4]);

// Runs from the instruction pair pc of a program loaded at base and returns
// the pair where it stopped, which MSCNT continues from.
typedef unsigned int (*HOSTVUPROGRAM)(HOSTVU *vu, unsigned int base, unsigned int pc);

// Names are told apart by a 32-bit hash; two that collide halt the program.
void HostVuRegisterProgram(const char *name, HOSTVUPROGRAM program);

// The instruction pair standing for pair offset of the named program, for
// the microcode of MPG packets.
uint64_t HostVuProgramCode(const char *name, unsigned int offset);

// Starts the program at pc (MSCAL, MSCNT).
void HostVuRun(HOSTVU *vu, unsigned int pc);

// XGKICK: the GIF packet at the quadword address of VU1 data memory to the GS.
void HostVuXgKick(HOSTVU *vu, unsigned int address);
