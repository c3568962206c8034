// The effect type table, its template and built-in flame, the set-up at a
// level start, and the two lookups.
#include "gamelib/debris/tests/debristest.h"

#include <cstdint>

// Checks what SetupDebris derives from the type table and how it lays out the pools, first in a
// fresh process and then with effects already running. It also covers the particle materials, the
// lookup by name, the search for instances of a type, and the camera distance. Expected values are
// written as literal numbers, so a change to the template, the flame, the set size or the buffer
// layout shows up here. Tests that need a running set-up begin with StartEffects; the first one
// makes the same calls itself so it can look at the table and edit it before SetupDebris runs.
CONSOLE_TEST(SetupDebris, AtTheFirstLevelStartDerivesTheTypesAndFillsThePools)
{
    InFreshProcess([] {
        StartRenderer();
        KhFileInit(KHFILE_HOST);
        EXPECT_EQ(memcmp(&effecttypes[2], &effecttypes[0], sizeof(EffectType)), 0) << "free slots copy the template";
        EffectType &flame = effecttypes[1];
        // Written before the set-up because SetupDebris packs these three into aux_packed; later
        // changes would not reach it.
        flame.aux_count = 5, flame.aux_first = 3, flame.aux_rate = 2;
        SetupDebris();

        const EffectType &null = effecttypes[0];
        EXPECT_STREQ(null.name, "null");
        EXPECT_STREQ(flame.name, "flamet");
        EXPECT_EQ(effect_types_used, 2);
        EXPECT_EQ(debtab[0], &effecttypes[0]);
        EXPECT_EQ(debtab[1], &effecttypes[1]);
        EXPECT_EQ(debtab[2], nullptr);

        // One table serves integer and float fields alike, since double holds all of these values
        // exactly.
        const struct {
            const char *what;
            double got, want;
        } template_values[] = {
            {"gen_rate", (double)null.gen_rate, 1},
            {"max_particles", (double)null.max_particles, 100},
            {"on_time", (double)null.on_time, 1},
            {"off_time", (double)null.off_time, 0},
            {"aux_distance", null.aux_distance, 40000},
            {"cut_on_radius", null.cut_on_radius, 0},
            {"cut_off_radius", null.cut_off_radius, 25},
            {"draw_cut_off_radius", null.draw_cut_off_radius, 0},
            {"emit_velocity", null.emit_velocity, 1},
            {"life", null.life, 1},
            {"colour stage 0", null.colour_grad[0].g, 64},
            {"colour stage 1 time", null.colour_grad[1].time, 1},
            {"alpha stage 0 over life 1", null.alpha_grad[0].value, 64},
            {"width stage 1", null.width_grad[1].value, 500},
            {"max_size", null.max_size, 500},
            {"min_rotation", null.min_rotation, -360},
            {"max_rotation", null.max_rotation, 360},
            {"left corner, offset added", null.tex_rect[0], 524288},
            {"bottom corner, offset added", null.tex_rect[3], 524544},
            {"aux_rate forced to 1", (double)null.aux_rate, 1},
            {"shared_key", (float)null.shared_key, -1},
            {"flame alpha stage 0 over life 2", flame.alpha_grad[0].value, 32},
            {"flame particles", (double)flame.max_particles, 240},
        };
        for (const auto &v : template_values)
            EXPECT_EQ(v.got, v.want) << v.what;
        // (5 x 60) / 2 = 150.0, its low 11 bits replaced by (5 x (3 - 1)) & 0x3FF.
        EXPECT_EQ(FloatBits(flame.aux_packed), 0x4316000Au);

        EXPECT_EQ(freedebchkptr, 0);
        EXPECT_EQ(freedebkeyptr, 0);
        EXPECT_EQ(freechunkcontrolsptr, 0);
        // The free list starts as the plain sequence of indices, with freedebkeyptr counting how
        // many are taken.
        for (int i = 0; i < DEB_KEYS; i++)
            ASSERT_EQ(freedebkeys[i], i);
        // Skips 8 bytes and rounds up to 16, so the first set begins 8 to 23 bytes into the
        // buffer, on the quadword boundary that DMA needs.
        uintptr_t first = ((uintptr_t)debbuffer + 8 + 15) & ~(uintptr_t)15;
        EXPECT_EQ((uintptr_t)freedebchunks[0], first);
        // 1072 is 67 x 16, so each set keeps the alignment of the first.
        for (int i = 1; i < DEB_CHUNKS; i++)
            ASSERT_EQ((unsigned char *)freedebchunks[i] - (unsigned char *)freedebchunks[i - 1], 1072);
        // The 64 type tables follow the last set without a gap, 2160 = 135 x 16 bytes apart, and
        // so stay aligned too.
        EXPECT_EQ(DmaDebTypes[0], (unsigned char *)freedebchunks[DEB_CHUNKS - 1] + 1072);
        EXPECT_EQ(DmaDebTypes[63] - DmaDebTypes[0], 63 * 2160);
        EXPECT_EQ(freedebchunks[0]->slot[0].data[3], -1.0f) << "fresh birth time";
        EXPECT_EQ(freedebchunks[0]->slot[0].data[7], 128.0f) << "fresh age rate";
        EXPECT_EQ(EntriesInUse(), 0);
        for (int b = 0; b < DEB_WHEEL_BUCKETS; b++)
            ASSERT_TRUE(!debris_emitter_stack[b] && !debris_chunk_control_stack[b]);
        for (int m = 0; m < DEB_PARTICLE_MATERIALS; m++)
            EXPECT_NE(DebMat[m], nullptr) << m;
    });
}

CONSOLE_TEST(SetupDebris, AtASecondLevelStartKeepsTheBufferAndTheTemplateCornersAndEmptiesThePools)
{
    InFreshProcess([] {
        StartEffects();
        // The address is compared after the second start, which has to reuse the buffer instead of
        // allocating another.
        unsigned char *buffer = debbuffer;
        int handle = -1;
        AddDebrisEffect(&handle, 1, 0, 0, 0);
        Steps(1);
        // The emitter fills the wheel and the burst creates a shared instance, so both kinds of
        // state are there to be cleared.
        AddVariableShotDebrisEffect(1, &khvec_zero, 40, 0, 0);
        // Without sets in use and a table pointer set, the checks after the second start would
        // pass on state that was empty anyway.
        ASSERT_GT(freedebchkptr, 0);
        ASSERT_NE(effecttypes[1].dma_type, nullptr);

        SetupDebris();
        EXPECT_EQ(debbuffer, buffer);
        // Adding the offset again would give 1048576.
        EXPECT_EQ(effecttypes[0].tex_rect[0], 524288.0f) << "added once only";
        EXPECT_EQ(effecttypes[0].tex_rect[2], 524544.0f);
        // The first start turns 64 into 32 with the flame's life of 2, and the second turns 32
        // into 16.
        EXPECT_EQ(effecttypes[1].alpha_grad[0].value, 16.0f) << "divided by life at every level start";
        EXPECT_EQ(freedebchkptr, 0);
        EXPECT_EQ(freedebkeyptr, 0);
        EXPECT_EQ(freechunkcontrolsptr, 0);
        EXPECT_EQ(EntriesInUse(), 0);
        // A shared_key kept across the start would name an instance the pool can hand to someone
        // else.
        EXPECT_EQ(effecttypes[1].shared_key, -1) << "its instance went back with the pool";
        EXPECT_EQ(effecttypes[1].dma_type, nullptr) << "its table was built again";
        for (int b = 0; b < DEB_WHEEL_BUCKETS; b++)
            ASSERT_TRUE(!debris_emitter_stack[b] && !debris_chunk_control_stack[b]);
    });
}

CONSOLE_TEST(SetupDebris, BuildsTheFiveParticleMaterialsFromOneTexture)
{
    InFreshProcess([] {
        StartEffects();
        const struct {
            // The clamp column is checked against both texture directions, utc and vtc.
            unsigned int alpha, zmode, filter, clamp, afail, uvcoords, gouraud;
        } want[DEB_PARTICLE_MATERIALS] = {
            {2, 0, 1, 0, 3, 1, 1}, {0, 3, 0, 1, 1, 0, 1}, {1, 1, 1, 1, 1, 1, 0},
            {3, 1, 1, 1, 1, 1, 0}, {1, 1, 1, 1, 1, 0, 1},
        };
        for (int i = 0; i < DEB_PARTICLE_MATERIALS; i++) {
            const KHMTL *m = DebMat[i];
            EXPECT_EQ(m->attrib.alpha, want[i].alpha) << i;
            EXPECT_EQ(m->attrib.zmode, want[i].zmode) << i;
            EXPECT_EQ(m->attrib.filter, want[i].filter) << i;
            EXPECT_EQ(m->attrib.utc, want[i].clamp) << i;
            EXPECT_EQ(m->attrib.vtc, want[i].clamp) << i;
            EXPECT_EQ(m->attrib.reserved_a, 2u) << i;
            EXPECT_EQ(m->attrib2.afail, want[i].afail) << i;
            EXPECT_EQ(m->attrib2.uvcoords, want[i].uvcoords) << i;
            EXPECT_EQ(m->attrib2.gouraud, want[i].gouraud) << i;
            EXPECT_EQ(m->tid, DebMat[0]->tid) << i;
            EXPECT_EQ(m->sortkey, 256) << i;
            EXPECT_FLOAT_EQ(m->alpha, 0.999f) << i;
        }
        // Equal ids alone would also hold if every material had 0, so the shared id must be a real
        // texture as well.
        EXPECT_GT(DebMat[0]->tid, 0);
    });
}

CONSOLE_TEST(LookupDebrisEffect, FindsTheLowestDefinedSlotOfAnExactName)
{
    InFreshProcess([] {
        StartEffects();
        DefineType(2, [](EffectType &t) { strcpy(t.name, "smoke"); });
        DefineType(3, [](EffectType &t) { strcpy(t.name, "smoke"); });
        DefineType(4, [](EffectType &t) { strcpy(t.name, "spark"); });
        DefineType(5, [](EffectType &t) { strcpy(t.name, "dust"); });
        // The type keeps its name in the table, but without a debtab entry the slot counts as
        // undefined and "dust" is not found.
        debtab[5] = nullptr;
        const struct {
            const char *name;
            int slot;
        } cases[] = {
            {"smoke", 2}, {"spark", 4}, {"Spark", -1}, {"dust", -1}, {"null", -1}, {"flamet", 1}, {"", -1},
        };
        for (const auto &c : cases)
            EXPECT_EQ(LookupDebrisEffect(c.name), c.slot) << c.name;
        // Earlier "null" gave -1 although slot 0 bears that name, so the template is passed over
        // by its slot and not by its name.
        DefineType(6, [](EffectType &t) { strcpy(t.name, "null"); });
        EXPECT_EQ(LookupDebrisEffect("null"), 6) << "a type may be named like the template";
    });
}

CONSOLE_TEST(DebrisFindAllOfType, SkipsThenStoresUpToMaxAndCountsOnlyInstancesWithSets)
{
    InFreshProcess([] {
        StartEffects();
        int type = DefineType(2, [](EffectType &) {});
        int handles[5];
        for (int i = 0; i < 5; i++) {
            handles[i] = -1;
            AddDebrisEffect(&handles[i], type, (float)i, 0, 0);
            // Stepping right after the second start gives instances 0 and 1 their sets; the other
            // three never run and stay without.
            if (i == 1)
                Steps(1); // the first two take their sets
        }
        // The result is the number stored. Skipping 3 of five leaves instances 3 and 4, while
        // skipping 3 of only two leaves nothing and gives -1.
        const struct {
            const char *what;
            int matching, max, skip, with_particles, result;
            int stored[2];
        } cases[] = {
            {"five, skip 3, max 2", 5, 2, 3, 0, 2, {3, 4}},
            {"two, skip 3", 2, 2, 3, 0, -1, {-1, -1}},
            {"five, max 2", 5, 2, 0, 0, 2, {0, 1}},
            {"with particles: two of five", 5, 5, 0, 1, 2, {0, 1}},
        };
        for (const auto &c : cases) {
            // Rewrites the types in place, so each row gets its number of matches without starting
            // or freeing anything.
            for (int i = 0; i < 5; i++)
                debkeydata[handles[i]].type = (short)(i < c.matching ? type : 3);
            // Cleared for each row, so an entry the search did not write reads as null.
            KHVEC *out[8] = {};
            EXPECT_EQ(DebrisFindAllOfType((short)type, out, c.max, c.skip, c.with_particles), c.result) << c.what;
            for (int k = 0; k < 2; k++)
                EXPECT_EQ(out[k], c.stored[k] < 0 ? nullptr : &debkeydata[handles[c.stored[k]]].position)
                    << c.what << ", entry " << k;
        }
    });
}

CONSOLE_TEST(CameraEmitterDistance, IsZeroWithoutACameraAndTheDistanceWithOne)
{
    InFreshProcess([] {
        StartEffects();
        KHVEC p = {3, 4, 0};
        // Without a camera an emitter counts as standing right at it, inside any positive cut
        // radius.
        EXPECT_EQ(CameraEmitterDistance(&p), 0.0f);
        KHVEC camera = {0, 0, 0};
        DebrisRegisterCutoffCameraVec(&camera);
        EXPECT_FLOAT_EQ(CameraEmitterDistance(&p), 5.0f);
    });
}
