// Vertices per second of the lit strip renderer without clipping: batches of
// 42 lit, textured vertices in upload buffer A run through the host "tric"
// program, its kick included. The GS's scissor lies away from the strip, so
// its rasteriser sets each triangle up and draws no pixel.
#include "host/hostgif.h"
#include "host/hostgs.h"
#include "host/hostvu.h"
#include "khps2/vu1.h"
#include "khps2/vu1rndr.h"

#include <benchmark/benchmark.h>

#include <cstring>

enum { VERTICES = 42 };

static uint32_t Bits(float f)
{
    uint32_t bits;
    memcpy(&bits, &f, 4);
    return bits;
}

// The register file as the lit set-up leaves it: a perspective view, three
// lights in object space, their colours and the ambient.
static void SetUpRegisters(HOSTVU *vu)
{
    static const float screen[4][4] = {{1600, 0, 0, 0}, {0, 1600, 0, 0}, {32768, 32768, 0, 1}, {0, 0, 1e6f, 0}};
    static const float lights[3][4] = {{0, 1, 0.6f, 0}, {0, 0, 0.8f, 0}, {-1, 0, 0, 0}};
    static const float colours[4][4] = {{0.5f, 0.25f, 1, 0}, {1, 1, 1, 0}, {0.2f, 0.3f, 0.4f, 0}, {0.25f, 0.25f, 0.25f, 1}};
    memcpy(vu->vf[VU1_VF_OBJSCREEN], screen, sizeof screen);
    memcpy(vu->vf[VU1_VF_OBJLIGHTS], lights, sizeof lights);
    memcpy(vu->vf[VU1_VF_LIGHTCOLS], colours, sizeof colours);
    vu->vi[VU1_VI_CLIPMODE] = 0;
    const float material[4] = {128, 128, 128, 128};
    memcpy(vu->data[VU_AMBMTL], material, 16);
}

// One strip of 42 as the geometry converter lays it out in the buffer.
static void PutStrip(HOSTVU *vu)
{
    unsigned int top = UPLOAD_BASE;
    const uint64_t tag = VERTICES | 1ull << 15 | 1ull << 46 | (4ull | 8 | 16) << 47 | 3ull << 60;
    const uint32_t tag_words[4] = {(uint32_t)tag, (uint32_t)(tag >> 32), 0x512, 0};
    memcpy(vu->data[top + GIFPKTBASE], tag_words, 16);
    vu->data[top + IDX_HDR][0] = 3 * VERTICES;
    vu->data[top + IDX_HDR][1] = 0;
    for (unsigned int i = 0; i < VERTICES; i++) {
        float x = (float)(i / 2) * 0.1f, y = (float)(i % 2) * 0.2f, z = 2 + 0.01f * (float)i;
        uint32_t *q = vu->data[top + IDX_DATA + 3 * i];
        const uint32_t position[4] = {Bits(x), Bits(y), Bits(z), (Bits(0.3f) & ~0xFFFFu) | (i < 2 ? 0x8001 : 0)};
        const uint32_t texture[4] = {i * 400, i % 2 * 4096, (uint32_t)(-0.5f * 4096), (uint32_t)(-0.8f * 4096)};
        const uint32_t colour[4] = {40, 50, 60, 128};
        memcpy(q, position, 16);
        memcpy(q + 4, texture, 16);
        memcpy(q + 8, colour, 16);
    }
}

static void TricStrips(benchmark::State &state)
{
    HOSTVU *vu = HostVu(1);
    HostVuRegisterProgram("tric", VU1_Tric);
    for (unsigned int pair = 0; pair <= MPG_DUMMY - MPG_DYNBASE; pair++)
        vu->code[MPG_DYNBASE + pair] = HostVuProgramCode("tric", pair);
    // Scissor the top-left pixel; the strip lies right of and below the centre.
    HostGsWrite(HOST_GIF_PATH2, GS_FRAME_1, 10ull << 16);
    HostGsWrite(HOST_GIF_PATH2, GS_SCISSOR_1, 0);
    SetUpRegisters(vu);
    PutStrip(vu);
    vu->top = UPLOAD_BASE;
    for (auto _ : state)
        HostVuRun(vu, MPG_TRIRNDR);
    state.SetItemsProcessed(state.iterations() * VERTICES);
}
BENCHMARK(TricStrips);

BENCHMARK_MAIN();
