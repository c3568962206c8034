// Frames per second of the GS model, each frame drawn to its end on the
// HOST_GS_THREADS threads: a 640 x 224 frame of 2,000 textured
// triangles (1,000 quads tiling the frame once as triangle strips of PACKED
// ST, RGBAQ and XYZ2, a 256 x 256 PSMT8 texture with a CT32 palette,
// bilinear, MODULATE with Gouraud colour, depth GEQUAL with Z24 writes,
// every other strip blended), a full-screen flat sprite, and, given a file,
// a frame recorded from the game.
//
//   bench_hostdraw [benchmark options] [recorded frame]
#include "host/hostdraw.h"
#include "host/hostgif.h"
#include "host/hostgs.h"
#include "host/hostgsframe.h"
#include "host/hostvram.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <vector>

constexpr unsigned int WIDTH = 640, HEIGHT = 224, COLUMNS = 40, ROWS = 25;
constexpr unsigned int FBP = 0, ZBP = 70, TBP = 140 * 32, CBP = TBP + 256; // pages for FBP and ZBP, blocks else
constexpr unsigned int ORIGIN = 2048 - WIDTH / 2, TOP = 2048 - HEIGHT / 2;
enum { TRIANGLE_STRIP = 4, SPRITE = 6, IIP = 1 << 3, TME = 1 << 4, ABE = 1 << 6 };
enum { DESCRIPTOR_AD = 0xE, PACKED = 0, PRE = 1ull << 46 };

typedef std::vector<uint32_t> Packet;

static void PutQuadword(Packet *p, uint64_t low, uint64_t high)
{
    p->insert(p->end(), {(uint32_t)low, (uint32_t)(low >> 32), (uint32_t)high, (uint32_t)(high >> 32)});
}

static void PutTag(Packet *p, unsigned int nloop, bool eop, uint64_t prim, unsigned int nreg, uint64_t regs)
{
    uint64_t tag = nloop | (uint64_t)eop << 15 | (prim ? PRE | prim << 47 : 0) | (uint64_t)PACKED << 58 |
                   (uint64_t)nreg << 60;
    PutQuadword(p, tag, regs);
}

static void PutRegisters(Packet *p, const std::vector<std::pair<unsigned int, uint64_t>> &writes)
{
    PutTag(p, (unsigned int)writes.size(), true, 0, 1, DESCRIPTOR_AD);
    for (const auto &w : writes)
        PutQuadword(p, w.second, w.first);
}

static uint32_t Bits(float f)
{
    uint32_t bits;
    memcpy(&bits, &f, sizeof bits);
    return bits;
}

static void Send(const Packet &p) { HostGifSend(HOST_GIF_PATH2, p.data(), (unsigned int)p.size() / 4); }

// The frame buffer, Z24 buffer, texture and palette, and the context.
static void SetUpScene(void)
{
    for (unsigned int y = 0; y < 256; y++)
        for (unsigned int x = 0; x < 256; x++)
            HostVramWrite(TBP, 4, PSMT8, x, y, (x / 8 + y / 8) * 37 & 0xFF);
    for (unsigned int i = 0; i < 256; i++)
        HostVramWrite(CBP, 1, PSMCT32, i % 16, i / 16, i | (255 - i) << 8 | (i * 3 & 0xFF) << 16 | 0x80u << 24);
    Packet p;
    PutRegisters(&p, {
        {GS_FRAME_1, FBP | (uint64_t)(WIDTH / 64) << 16 | (uint64_t)PSMCT32 << 24},
        {GS_ZBUF_1, ZBP | (uint64_t)(PSMZ24 & 0xF) << 24},
        {GS_SCISSOR_1, (uint64_t)(WIDTH - 1) << 16 | (uint64_t)(HEIGHT - 1) << 48},
        {GS_XYOFFSET_1, (uint64_t)ORIGIN * 16 | (uint64_t)TOP * 16 << 32},
        {GS_TEST_1, 1 << 16 | 2 << 17},  // ZTE, GEQUAL
        {GS_ALPHA_1, 0x44},              // (Cs - Cd) × As + Cd
        {GS_COLCLAMP, 1},
        {GS_PRMODECONT, 1},
        {GS_TEX1_1, 1 << 5 | 1 << 6},    // bilinear both ways
        {GS_CLAMP_1, 0},
        {GS_TEX0_1, TBP | 4ull << 14 | (uint64_t)PSMT8 << 20 | 8ull << 26 | 8ull << 30 | 1ull << 34 |
                        (uint64_t)CBP << 37 | 1ull << 61},
    });
    Send(p);
}

// Each row of quads one strip, top and bottom vertices in turn.
static Packet TriangleFrame(void)
{
    Packet p;
    for (unsigned int row = 0; row < ROWS; row++) {
        uint64_t prim = TRIANGLE_STRIP | IIP | TME | (row % 2 ? ABE : 0);
        PutTag(&p, 2 * (COLUMNS + 1), row == ROWS - 1, prim, 3,
               GS_ST | GS_RGBAQ << 4 | GS_XYZ2 << 8);
        for (unsigned int column = 0; column <= COLUMNS; column++)
            for (unsigned int edge = 0; edge < 2; edge++) {
                unsigned int x = column * WIDTH * 16 / COLUMNS, y = (row + edge) * HEIGHT * 16 / ROWS;
                float q = 1.0f + (float)y / (HEIGHT * 16);
                PutQuadword(&p, Bits(2.0f * x / (WIDTH * 16) * q) | (uint64_t)Bits((float)y / (HEIGHT * 16) * q) << 32,
                            Bits(q));
                PutQuadword(&p, (0x80 + column * 3) | (uint64_t)(0x40 + row * 5) << 32, 0x60 | 0x80ull << 32);
                PutQuadword(&p, (ORIGIN * 16 + x) | (uint64_t)(TOP * 16 + y) << 32, 0x400000 + x * 64);
            }
    }
    return p;
}

static Packet SpriteFrame(void)
{
    Packet p;
    PutRegisters(&p, {{GS_TEST_1, 1 << 16 | 1 << 17}}); // ZTE, ALWAYS, as a clear
    PutTag(&p, 1, false, SPRITE, 4, GS_RGBAQ | GS_XYZ2 << 4 | GS_RGBAQ << 8 | GS_XYZ2 << 12);
    PutQuadword(&p, 0x20 | 0x30ull << 32, 0x40 | 0x80ull << 32);
    PutQuadword(&p, ORIGIN * 16 | (uint64_t)TOP * 16 << 32, 0);
    PutQuadword(&p, 0x20 | 0x30ull << 32, 0x40 | 0x80ull << 32);
    PutQuadword(&p, (ORIGIN + WIDTH) * 16 | (uint64_t)(TOP + HEIGHT) * 16 << 32, 0);
    PutRegisters(&p, {{GS_TEST_1, 1 << 16 | 2 << 17}});
    return p;
}

static void Frames(benchmark::State &state, const Packet &frame)
{
    SetUpScene();
    for (auto _ : state) {
        Send(frame);
        HostDrawWait(); // the frame is done when its picture can be read
    }
    state.counters["frames_per_second"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
}

static void TriangleFrame(benchmark::State &state) { Frames(state, TriangleFrame()); }
BENCHMARK(TriangleFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

static void FullScreenSprite(benchmark::State &state) { Frames(state, SpriteFrame()); }
BENCHMARK(FullScreenSprite)->Unit(benchmark::kMillisecond)->UseRealTime();

static HOSTGSFRAME recorded;

static void RecordedFrame(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        HostGsFrameRestore(&recorded);
        state.ResumeTiming();
        HostGsFramePlay(&recorded);
        HostDrawWait();
    }
    state.counters["frames_per_second"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
}

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (argc > 2) {
        fprintf(stderr, "usage: %s [benchmark options] [recorded frame]\n", argv[0]);
        return 2;
    }
    if (argc == 2) {
        std::string refused = HostGsFrameRead(argv[1], &recorded);
        if (!refused.empty()) {
            fprintf(stderr, "%s\n", refused.c_str());
            return 1;
        }
        benchmark::RegisterBenchmark("RecordedFrame", RecordedFrame)->Unit(benchmark::kMillisecond)->UseRealTime();
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
