// A patch-program fixture: VU1 data memory filled by hand with a constant
// block whose screen transform is the identity, so the outputs read as the
// positions given, and one patch in frame 0; a run's leaves come back from
// the GS writes it made.
#pragma once

#include "host/hostgif.h"
#include "host/hostgs.h"
#include "host/hosttrace.h"
#include "host/tests/bustest.h"
#include "host/hostvu.h"
#include "khps2/vu1fpatch.h"

#include <cstring>
#include <vector>

// Sets up VU1 data memory for the patch program, runs it and sorts the GS writes it makes into
// leaves of three passes with ten vertices each. The FPATCHFIX constructor writes the constants
// and one depth threshold for all rows, but no corners, so Patch has to be called before Run;
// Depths can replace the thresholds in between. They all work on the one HOSTVU that HostVu(1)
// returns. A leaf keeps the raw register values: a position has X in bits 0 to 15, Y in bits 16 to
// 31 and Z in the upper 32.
struct FPATCHLEAF {
    uint64_t xyz[3][10]; // per pass, in fan order
    uint64_t st[3][10];
    unsigned int X(int pass, int v) const { return (unsigned int)(xyz[pass][v] & 0xFFFF); }
    unsigned int Y(int pass, int v) const { return (unsigned int)(xyz[pass][v] >> 16 & 0xFFFF); }
    unsigned int Z(int pass, int v) const { return (unsigned int)(xyz[pass][v] >> 32); }
    // Compares the positions in all three passes but not st, so vertices that differ only in
    // texture coordinates count as the same.
    bool Same(int a, int b) const
    {
        for (int pass = 0; pass < 3; pass++)
            if (xyz[pass][a] != xyz[pass][b])
                return false;
        return true;
    }
};

struct FPATCHFIX {
    HOSTVU *vu;

    static void Put(HOSTVU *vu, unsigned int address, float x, float y, float z, float w)
    {
        const float q[4] = {x, y, z, w};
        memcpy(vu->data[address], q, 16);
    }
    static void PutWords(HOSTVU *vu, unsigned int address, uint32_t a, uint32_t b, uint32_t c, uint32_t d)
    {
        vu->data[address][0] = a, vu->data[address][1] = b, vu->data[address][2] = c, vu->data[address][3] = d;
    }

    // Thresholds per depth; morph slope -1, relief scale 1, light scale 1.
    void Depths(const float *x, int n)
    {
        // Rows past n repeat the last threshold, so no row keeps an old value. n must be at least
        // 1, because x[n - 1] is read.
        for (int row = 0; row < 16; row++)
            Put(vu, FPATCH_DEPTHTABLE + row, row < n ? x[row] : x[n - 1], -1, 1, 1);
    }

    // A flat patch over screen x, y 1000..2000 at depth z 100, moved along
    // +z by its heights, with corner screen w given.
    void Patch(const float w[4], const float h[4])
    {
        // Slots of the four corners: i 2 has bit 0 clear and bit 1 set, so it goes to slot 3 at x
        // 1000, y 2000. Positions are stored multiplied by w, so that the divide by w gives back
        // the plain values.
        static const int grid[4] = {0, 1, 3, 4};
        for (int i = 0; i < 4; i++) {
            float x = 1000.0f + 1000.0f * (float)(i & 1), y = 1000.0f + 1000.0f * (float)(i >> 1);
            Put(vu, FPATCH_CORNERS + grid[i], x * w[i], y * w[i], 100 * w[i], w[i]);
            Put(vu, FPATCH_UVS + grid[i], (float)(i & 1), (float)(i >> 1), 1, 0.1f * (float)(i + 1));
            Put(vu, FPATCH_NORMALS + grid[i], 0, 0, w[i], 0);
        }
        // The zeros have to be written before the heights, which share rows 0 and 3 with them and
        // sit in words 1 and 3.
        for (int r = 0; r < 4; r++)
            Put(vu, FPATCH_PATCH + r, 0, 0, 0, 0);
        vu->data[FPATCH_PATCH][1] = 0, vu->data[FPATCH_HEIGHTFIELDFLAG][0] = 0;
        float *h0 = (float *)vu->data[FPATCH_PATCH], *h3 = (float *)vu->data[FPATCH_PATCH + 3];
        h0[1] = h[0], h0[3] = h[1], h3[1] = h[2], h3[3] = h[3];
    }

    FPATCHFIX()
    {
        vu = HostVu(1);
        static const uint32_t stitchtable[16][4] = {
            {2, 2, 2, 2},   {6, 8, 16, 2}, {8, 4, 2, 12},   {8, 8, 2, 2},   {2, 12, 18, 10}, {2, 2, 2, 2},
            {2, 12, 2, 12}, {2, 2, 2, 2},  {16, 2, 14, 18}, {16, 2, 16, 2}, {2, 2, 2, 2},    {2, 2, 2, 2},
            {2, 2, 18, 18}, {2, 2, 2, 2},  {2, 2, 2, 2},    {2, 2, 2, 2},
        };
        for (int i = 0; i < 128; i++)
            PutWords(vu, FPATCH_GIFPKT + i, 128, 128, 128, 128);
        Put(vu, FPATCH_SCALES, 1, 0.125f, 1, 0);
        // Both tags announce 10 vertices of ST, RGBAQ and XYZ2 as a triangle fan, which is the
        // shape FPATCHLEAF stores; only the second has the end-of-packet bit, 0x8000.
        PutWords(vu, FPATCH_GIFTAG, 0x0000000A, 0x3002C000, 0x512, 0);
        PutWords(vu, FPATCH_GIFTAG2, 0x0000800A, 0x3002C000, 0x512, 0);
        PutWords(vu, FPATCH_NOPGIFTAG, 0x8000, 0x0002C000, 0, 0);
        static const float sub[12][4] = {{0.5f, 0, -0.125f, 0.125f}, {0, 1, -0.75f, 0.5f}, {0, 0, -0.125f, -0.125f},
                                         {0, 0, 0.75f, 0.5f}, {-0.75f, -0.125f, -0.125f, 0.75f}, {0.5f, 0.125f, -0.125f, 0.5f},
                                         {-0.125f, 0.125f, 0, 0}, {-0.75f, 0.5f, 0, 0}, {-0.125f, -0.125f, 0.5f, 0},
                                         {0.75f, 0.5f, 0, 1}, {-0.75f, -0.125f, -0.125f, 0.75f}, {0.5f, 0.125f, -0.125f, 0.5f}};
        memcpy(vu->data[FPATCH_SUBDIVMTX], sub, sizeof sub);
        for (int i = 0; i < 4; i++) {
            Put(vu, FPATCH_VPSC + i, i == 0, i == 1, i == 2, i == 3);
            Put(vu, FPATCH_INV_PCSMTX + i, i == 0, i == 1, i == 2, i == 3);
            Put(vu, FPATCH_CLIPPINGMTX + i, 0, 0, 0, 0); // every side plane passes
        }
        // Memory holds each table entry plus 2, so row 1 is stored as 8, 10, 18, 4.
        for (int row = 0; row < 16; row++)
            for (int c = 0; c < 4; c++)
                vu->data[FPATCH_STITCHFLAGS + row][c] = stitchtable[row][c] + 2;
        Put(vu, FPATCH_NEARFARCLIP, -1e30f, 1e30f, 1, 1);
        PutWords(vu, FPATCH_CONTEXT1, 1, 0x20000000, 0xEE, 0);
        PutWords(vu, FPATCH_CONTEXT1 + 1, 0x18, 0, GS_PRMODE, 0);
        PutWords(vu, FPATCH_CONTEXT1 + 2, 0x18, 0, GS_PRMODE, 0);
        for (unsigned int context : {FPATCH_CONTEXT2, FPATCH_CONTEXT3}) {
            PutWords(vu, context, 1, 0x30000000, 0xEEE, 0);
            PutWords(vu, context + 1, 0x258, 0, GS_PRMODE, 0);
            PutWords(vu, context + 2, 0, 0, 0x07, 0);
            PutWords(vu, context + 3, 0x60, 0, 0x15, 0);
        }
        // Each row is 0, s, 9s, 10s, with s being 4, 2 and then 1.
        static const uint32_t heights[3][4] = {{0, 4, 36, 40}, {0, 2, 18, 20}, {0, 1, 9, 10}};
        for (int row = 0; row < 3; row++)
            PutWords(vu, FPATCH_HEIGHTTABLE + 1 + row, heights[row][0], heights[row][1], heights[row][2],
                     heights[row][3]);
        for (int i = 0; i < 256; i++)
            Put(vu, FPATCH_RANDOM + i, 0, 0, 0.25f, 0);
        const float far_depths[1] = {0.5f};
        Depths(far_depths, 1);
    }

    // Runs entry 0 and returns the leaves sent.
    std::vector<FPATCHLEAF> Run(unsigned int entry = 0)
    {
        // The trace starts right before the run, so that writes made earlier are not taken for
        // leaves.
        HostTraceStart();
        HostVuRun(vu, entry);
        std::vector<FPATCHLEAF> leaves;
        int n = 0, st = 0;
        for (const HOSTTRACEENTRY &e : Traced(HOST_TRACE_GS_WRITE)) {
            if (e.unit != HOST_GIF_PATH1)
                continue;
            if (e.address == GS_ST) {
                // Thirty ST writes make a leaf, and the first of them creates it. The write with
                // st 47 goes to the second leaf, pass 1, vertex 7. An ST has to come before its
                // XYZ2, because positions are stored in the newest leaf.
                if (st % 30 == 0)
                    leaves.emplace_back();
                leaves.back().st[st % 30 / 10][st % 10] = e.value;
                st++;
            } else if (e.address == GS_XYZ2) {
                leaves.back().xyz[n % 30 / 10][n % 10] = e.value;
                n++;
            }
        }
        return leaves;
    }
};
