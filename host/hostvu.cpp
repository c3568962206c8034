// VU0 and VU1 memories and registers, and the table of host microprograms.
#include "host/hostvu.h"

#include "host/hostconsole.h"
#include "host/hostgif.h"

#include <cstdio>
#include <cstring>
#include <vector>

// Runs host functions in place of microprograms: each is registered under a hash of its name, the
// same hash is packed into the 64-bit pairs of program memory, and a run looks up the pair at its
// start address to find the function to call. A program must therefore be registered before a pair
// naming it is run. Both units' state is static and reached through HostVu, which ties a unit to
// its memories on first use.
typedef struct Program {
    uint32_t hash;
    HOSTVUPROGRAM run;
} Program;

static std::vector<Program> programs;

alignas(16) static uint32_t vu0_data[HOST_VU0_DATA_QWORDS][4];
alignas(16) static uint32_t vu1_data[HOST_VU1_DATA_QWORDS][4];
static uint64_t vu0_code[HOST_VU0_CODE_PAIRS];
static uint64_t vu1_code[HOST_VU1_CODE_PAIRS];

static HOSTVU units[2];

HOSTVU *HostVu(int unit)
{
    HOSTVU *vu = &units[unit & 1];
    // A null data pointer marks a unit not yet set up; static storage starts at zero, so of the
    // registers only VF00's last element needs a value.
    if (!vu->data) { // first use
        vu->unit = unit & 1;
        vu->data_qwords = vu->unit ? HOST_VU1_DATA_QWORDS : HOST_VU0_DATA_QWORDS;
        vu->code_pairs = vu->unit ? HOST_VU1_CODE_PAIRS : HOST_VU0_CODE_PAIRS;
        vu->data = vu->unit ? vu1_data : vu0_data;
        vu->code = vu->unit ? vu1_code : vu0_code;
        vu->vf[0][3] = 1.0f;
    }
    return vu;
}

void HostVuReset(int unit)
{
    HOSTVU *vu = HostVu(unit);
    vu->tpc = 0;
    vu->status = vu->mac = vu->clip = 0;
}

enum { VU1_VF_WINDOW = 0x400, VU1_VI_WINDOW = 0x420, VU1_WINDOW_END = 0x430 };

void HostVu0LoadQuadword(unsigned int address, uint32_t quadword[4])
{
    const HOSTVU *vu0 = HostVu(0), *vu1 = HostVu(1);
    // Clearing first supplies the upper three words of a VI read: 0x423 gives VI03's low 16 bits,
    // then zeros.
    memset(quadword, 0, 16);
    if (address < vu0->data_qwords)
        memcpy(quadword, vu0->data[address], 16);
    else if (address >= VU1_VF_WINDOW && address < VU1_VI_WINDOW)
        memcpy(quadword, vu1->vf[address - VU1_VF_WINDOW], 16);
    else if (address >= VU1_VI_WINDOW && address < VU1_WINDOW_END)
        quadword[0] = vu1->vi[address - VU1_VI_WINDOW] & 0xFFFF;
}

// A pair standing for a host program has bit 63 set, its offset in bits
// 32-62 and the name's hash in bits 0-31.
static const uint64_t HOST_CODE = 1ull << 63;

static uint32_t Hash(const char *name)
{
    // 32-bit FNV-1a.
    uint32_t hash = 2166136261u;
    for (; *name; name++)
        hash = (hash ^ (unsigned char)*name) * 16777619u;
    return hash;
}

static const Program *Find(uint32_t hash)
{
    for (const Program &program : programs)
        if (program.hash == hash)
            return &program;
    return nullptr;
}

void HostVuRegisterProgram(const char *name, HOSTVUPROGRAM run)
{
    uint32_t hash = Hash(name);
    if (const Program *known = Find(hash)) {
        // Registering the same function again is harmless; a different one under a known hash
        // halts.
        if (known->run == run)
            return;
        fprintf(stderr, "host: VU program %s collides with another name\n", name);
        HostHalt();
    }
    programs.push_back({hash, run});
}

uint64_t HostVuProgramCode(const char *name, unsigned int offset)
{
    // The mask keeps the offset clear of bit 63.
    return HOST_CODE | (uint64_t)(offset & 0x7FFFFFFF) << 32 | Hash(name);
}

void HostVuRun(HOSTVU *vu, unsigned int pc)
{
    pc %= vu->code_pairs;
    vu->tpc = pc;
    uint64_t pair = vu->code[pc];
    if (!(pair & HOST_CODE))
        return;
    const Program *program = Find((uint32_t)pair);
    if (!program) {
        fprintf(stderr, "host: VU%d pair 0x%x names no registered program\n", vu->unit, pc);
        return;
    }
    // A pair at 0x105 with offset 5 gives base 0x100.
    unsigned int base = pc - (unsigned int)(pair >> 32 & 0x7FFFFFFF);
    vu->tpc = program->run(vu, base, pc) % vu->code_pairs;
}

// Stops once HostGifSendQuadword returns nonzero; addresses wrap, so 0 follows 1023 on VU1.
void HostVuXgKick(HOSTVU *vu, unsigned int address)
{
    // A packet longer than the memory would read its own start again.
    for (unsigned int n = 0; n < vu->data_qwords; n++)
        if (HostGifSendQuadword(HOST_GIF_PATH1, vu->data[(address + n) % vu->data_qwords]))
            return;
}
