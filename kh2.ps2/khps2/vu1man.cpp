// VU1's load packets, its start-up and the register dumps. The packets are
// built in main memory at the first start-up, since DMA reaches nothing else.
#include "khps2/vu1man.h"

#include "host/hostvu.h"
#include "khcore/kherror.h"
#include "khcore/khmem.h"
#include "khps2/asmdma.h"
#include "khps2/ps2dma.h"
#include "khps2/vu1.h"
#include "khps2/vu1fpatch.h"
#include "khps2/vu1rndr.h"

// Turns a table of host programs into DMA packets that upload them to VU1, then sends two of them.
// The first KhPs2InitVU registers the program functions and builds the packets, leaving their
// addresses in the vu_load globals; later calls only send the resident and default packets again.
// The register dumps stand apart from this and read VU1 through VU0's memory window.
static const char vu1man_path[] = "..\\kh2.ps2\\khps2\\vu1man";

enum {
    VIF_NOP = 0,
    VIF_OFFSET = 0x02000000, VIF_BASE = 0x03000000, VIF_MPG = 0x4A000000,
    MPG_BLOCK = 256,              // instructions one MPG code can carry
    VU1_VF_WINDOW = 0x400, VU1_VI_WINDOW = 0x420, // VU0's window onto VU1's registers
};

// Null until MakeLoadPackets fills them through load_packets.
unsigned int *vu_load_xform_mpg, *vu_load_tri_mpg, *vu_load_tric_mpg, *vu_load_tricu_mpg,
    *vu_load_tricdv_mpg, *vu_load_trica_mpg, *vu_load_xformuv_mpg, *vu_load_faceon_mpg,
    *vu_load_stars_mpg, *vu_load_ptl_mpg, *vu_load_fx_mpg, *vu_load_fx2_mpg, *vu_load_water_mpg,
    *patch_vu0_mpg;

unsigned int *VU1_MakeMpgPacket(const char *program, unsigned int address, unsigned int count,
                                const unsigned int *codes, int code_count)
{
    unsigned int blocks = (count + MPG_BLOCK - 1) / MPG_BLOCK;
    // Two words for the tag's lower half, two codes per block, two words per instruction. For
    // xform, 614 instructions make 3 blocks and 2 + 6 + 1228 + 4 = 1240 words, or 310 quadwords.
    unsigned int words = 2 + 2 * blocks + 2 * count + code_count;
    unsigned int *packet = (unsigned int *)KhMemAllocFn((words + 3) / 4 * 16, vu1man_path, __LINE__);
    if (!packet)
        return nullptr;
    // The tag's upper half holds the first block's NOP and MPG.
    unsigned int *p = vpDmaTag_RetEx(packet, 0, 0) - 2;
    // The NOP puts MPG in an odd word, so the instructions after it start on the 64-bit boundary
    // that MPG needs. Whole pairs keep this true for the next block.
    for (unsigned int done = 0; done < count; done += MPG_BLOCK) {
        // 614 instructions split into 256, 256 and 102, loaded at address + 0, + 0x100 and +
        // 0x200.
        unsigned int n = count - done < MPG_BLOCK ? count - done : (unsigned int)MPG_BLOCK;
        *p++ = VIF_NOP;
        *p++ = VIF_MPG | (n & 0xFF) << 16 | (address + done); // 256 is written 0
        for (unsigned int i = 0; i < n; i++) {
            // The index counts from the program's own start, so address moves only the
            // destination.
            uint64_t pair = HostVuProgramCode(program, done + i);
            *p++ = (unsigned int)pair;
            *p++ = (unsigned int)(pair >> 32);
        }
    }
    for (int i = 0; i < code_count; i++)
        *p++ = codes[i];
    // Closed after the extra codes, so that the tag covers them too.
    vpDmaTag_Close(p);
    return packet;
}

// Each packet loads the instruction pairs first to last of one host program.
static const struct LoadPacket {
    unsigned int **packet;
    const char *program;
    // Inclusive, hence the + 1 when the count is taken: tric's 0x300 to 0x597 is 664 instructions.
    unsigned int first, last;
} load_packets[] = {
    {&vu_load_xform_mpg, "xform", 0x000, 0x265},   {&vu_load_tri_mpg, "tri", 0x300, 0x465},
    {&vu_load_tric_mpg, "tric", 0x300, 0x597},     {&vu_load_tricu_mpg, "tricu", 0x300, 0x5B2},
    {&vu_load_tricdv_mpg, "tricdv", 0x300, 0x3CB}, {&vu_load_trica_mpg, "trica", 0x300, 0x584},
    {&vu_load_xformuv_mpg, "xformuv", 0x300, 0x5C3}, {&vu_load_faceon_mpg, "faceon", 0x300, 0x35F},
    {&vu_load_stars_mpg, "stars", 0x300, 0x33C},   {&vu_load_ptl_mpg, "ptl", 0x300, 0x3A5},
    {&vu_load_fx_mpg, "fx", 0x300, 0x6A3},         {&vu_load_fx2_mpg, "fx2", 0x300, 0x5AF},
    {&vu_load_water_mpg, "water", 0x300, 0x537},   {&patch_vu0_mpg, "fpatch", 0x000, 0x542},
};

// The resident packet also sets VIF1's upload double buffer, once.
static void MakeLoadPackets(void)
{
    // BASE has to precede OFFSET, which restarts the double buffer at the current base. The NOPs
    // fill the quadword.
    static const unsigned int double_buffer[] = {VIF_BASE | (unsigned int)UPLOAD_BASE,
                                                  VIF_OFFSET | (unsigned int)UPLOAD_OFFSET, VIF_NOP, VIF_NOP};
    // The names must match the strings in load_packets.
    HostVuRegisterProgram("xform", VU1_Xform);
    HostVuRegisterProgram("tri", VU1_Tri);
    HostVuRegisterProgram("tric", VU1_Tric);
    HostVuRegisterProgram("tricu", VU1_Tricu);
    HostVuRegisterProgram("tricdv", VU1_Tricdv);
    HostVuRegisterProgram("trica", VU1_Trica);
    HostVuRegisterProgram("xformuv", VU1_Xformuv);
    HostVuRegisterProgram("faceon", VU1_Faceon);
    HostVuRegisterProgram("stars", VU1_Stars);
    HostVuRegisterProgram("ptl", VU1_Ptl);
    HostVuRegisterProgram("fx", VU1_Fx);
    HostVuRegisterProgram("fx2", VU1_Fx2);
    HostVuRegisterProgram("water", VU1_Water);
    HostVuRegisterProgram("fpatch", VU1_FPatch);
    for (const LoadPacket &load : load_packets) {
        bool resident = load.packet == &vu_load_xform_mpg;
        *load.packet = VU1_MakeMpgPacket(load.program, load.first, load.last - load.first + 1,
                                         resident ? double_buffer : nullptr, resident ? 4 : 0);
        KH_ASSERT(vu1man_path, *load.packet);
    }
}

// Each send waits for the chain before it; the second returns without
// waiting for its own.
void KhPs2InitVU(void)
{
    // The resident packet's pointer stands for the whole set.
    if (!vu_load_xform_mpg)
        MakeLoadPackets();
    VU1_DmaWrite(vu_load_xform_mpg);
    // Fills the slot from 0x300, clear of the resident program, which ends at 0x265.
    VU1_DmaWrite(vu_load_tric_mpg);
    KhDebugMsgProlog(vu1man_path, __LINE__)("Loaded default mpg");
}

void VU1_LoadXD(void) { KhPs2InitVU(); }

void VU1_DisplayFRegs(void)
{
    // The 32 registers take one quadword each, 0x400 to 0x41F, right below the integer window.
    for (unsigned int i = 0; i < 32; i++) {
        float vf[4];
        HostVu0LoadQuadword(VU1_VF_WINDOW + i, (uint32_t *)vf);
        KhDebugMsgProlog(vu1man_path, __LINE__)("vf%02d:%f %f %f %f", i, vf[0], vf[1], vf[2], vf[3]);
    }
}

void VU1_DisplaySRegs(void)
{
    for (unsigned int i = 0; i < 16; i++) {
        uint32_t vi[4];
        HostVu0LoadQuadword(VU1_VI_WINDOW + i, vi);
        KhDebugMsgProlog(vu1man_path, __LINE__)("vs%02d : %08x %08x %08x %08x", i, vi[0], vi[1], vi[2], vi[3]);
    }
}
