// One frame of the farm level on the processor: the level's step and the
// drawing of its actors, with four craft firing at the glider from close
// by, six blimps with their tornadoes and both bullet pools full. The level
// is put back to the same state before every frame.
#include "demogame/camera.h"
#include "demogame/creature.h"
#include "demogame/game.h"
#include "demogame/level.h"
#include "demogame/mainloop.h"
#include "demogame/objtab.h"
#include "demogame/roster.h"
#include "demogame/tests/objscene.h"
#include "demogame/vehicle.h"
#include "demogame/vehicle_bullets.h"
#include "demogame/vehicle_farm.h"
#include "demogame/vehicle_glider.h"
#include "demogame/vehicle_hova.h"
#include "demogame/vehicle_plane.h"
#include "demogame/vehicle_zoffa.h"
#include "kh3d/khrndr.h"
#include "kh3d/tests/hgobjtest.h"
#include "khcore/tests/benchmain.h"

#include <benchmark/benchmark.h>


enum { FARM = 13, OBJ_AMMO = 21, OBJ_TORNADO = 66 };
static const int PILOTS[] = {93, 94, 95, 96};

// Everything a frame changes.
struct FarmState {
    Glider glider;
    Plane plane;
    Zoffa zoffas[ZOFFAS];
    Blimp blimps[HOVA_BLIMPS];
    Tornado tornadoes[HOVA_BLIMPS];
    Bullet bullets[FARM_BULLETS], enemy_bullets[ENEMY_FARM_BULLETS];
    Bullet *free_list[FARM_BULLETS], *used_list[FARM_BULLETS];
    Bullet *enemy_free_list[ENEMY_FARM_BULLETS], *enemy_used_list[ENEMY_FARM_BULLETS];
    int free_num, used_num, enemy_free_num, enemy_used_num;
    int firing, last_firing, teleport_index;
    int64_t rand;
};

template <typename T> static void Copy(T &to, const T &from) { memcpy(&to, &from, sizeof to); }

static void Save(FarmState *s)
{
    Copy(s->glider, PlayerGlider);
    Copy(s->plane, PlayerPlane);
    Copy(s->zoffas, EnemyZoffa);
    Copy(s->blimps, HovaBlimp);
    Copy(s->tornadoes, TornadoList);
    Copy(s->bullets, FarmBullet);
    Copy(s->enemy_bullets, EnemyFarmBullet);
    Copy(s->free_list, FreeFarmBulletList);
    Copy(s->used_list, UsedFarmBulletList);
    Copy(s->enemy_free_list, FreeEnemyFarmBulletList);
    Copy(s->enemy_used_list, UsedEnemyFarmBulletList);
    s->free_num = FreeFarmBulletNum;
    s->used_num = UsedFarmBulletNum;
    s->enemy_free_num = FreeEnemyFarmBulletNum;
    s->enemy_used_num = UsedEnemyFarmBulletNum;
    s->firing = NumZoffasFiring;
    s->last_firing = LastNumZoffasFiring;
    s->teleport_index = ZoffaTeleportIndx;
    s->rand = game_rand;
}

static void Restore(const FarmState *s)
{
    Copy(PlayerGlider, s->glider);
    Copy(PlayerPlane, s->plane);
    Copy(EnemyZoffa, s->zoffas);
    Copy(HovaBlimp, s->blimps);
    Copy(TornadoList, s->tornadoes);
    Copy(FarmBullet, s->bullets);
    Copy(EnemyFarmBullet, s->enemy_bullets);
    Copy(FreeFarmBulletList, s->free_list);
    Copy(UsedFarmBulletList, s->used_list);
    Copy(FreeEnemyFarmBulletList, s->enemy_free_list);
    Copy(UsedEnemyFarmBulletList, s->enemy_used_list);
    FreeFarmBulletNum = s->free_num;
    UsedFarmBulletNum = s->used_num;
    FreeEnemyFarmBulletNum = s->enemy_free_num;
    UsedEnemyFarmBulletNum = s->enemy_used_num;
    NumZoffasFiring = s->firing;
    LastNumZoffasFiring = s->last_firing;
    ZoffaTeleportIndx = s->teleport_index;
    game_rand = s->rand;
}

static FarmState start;
static NamedScene *objects;

// The small standard model stands in for the pilots, the blimps and the
// zeppelin, so that their drawing is in the figure.
static void LoadModels(void)
{
    CModel[0].obj = LoadModel(StandardModel());
    for (int pilot : PILOTS)
        CRemap[pilot] = 0;
    CRemap[HOVABLIMP] = CRemap[82] = 0;
}

static void Fill(int enemy, int count)
{
    for (int i = 0; i < count; i++) {
        const KHVEC at = {(float)(i % 10) * 8 - 40, 30, (float)(i / 10) * 8 - 40};
        const KHVEC far_away = {0, 0, 1}; // slow: they stay in flight
        AddFarmBullet(&khmtx_identity, &at, &far_away, enemy);
    }
}

// The glider flies level at 40; the craft stand in a ring of 12 round its
// aim point, facing it, on screen and attacking.
static bool StartLevel(void)
{
    StartDrawing();
    objects = new NamedScene({"berrix", "ammo", "tornado"});
    objects->Drawable();
    ObjTab[OBJ_BERRIX].handle = {&objects->scene, objects->Special("berrix")};
    ObjTab[OBJ_AMMO].handle = {&objects->scene, objects->Special("ammo")};
    ObjTab[OBJ_TORNADO].handle = {&objects->scene, objects->Special("tornado")};
    LoadModels();
    Level = FARM;
    new_level = new_mode = -1;
    player = &Character[0];
    game_rand = 99;
    AlreadyInitFarm = 1;
    FarmReset();
    PlayerGlider.carried = 0;
    PlayerPlane.state = PLANE_FLYING_OFF;
    PlayerPlane.timer = 100.0f;
    PlayerGlider.pos = PlayerGlider.aim_pos = {0, 40, 0};
    PlayerGlider.vel = PlayerGlider.aim_vel = {0, 0, -12};
    for (int k = 0; k < ZOFFAS; k++) {
        Zoffa *zoffa = &EnemyZoffa[k];
        float yaw = 45.0f + 90.0f * (float)k;
        zoffa->pos = {-Sin360f(yaw) * 12, 40, -Cos360f(yaw) * 12};
        zoffa->yaw = zoffa->target_yaw = yaw;
        zoffa->state = 2;
        zoffa->aggro = 12.0f;
        zoffa->drawn = 1;
        zoffa->in_cone = 1;
    }
    LastNumZoffasFiring = NumZoffasFiring = 4;
    Fill(0, FARM_BULLETS);
    Fill(1, ENEMY_FARM_BULLETS);
    Save(&start);
    // A few frames settle the craft on their targets, then that state is
    // the one every frame starts from.
    for (int frame = 0; frame < 4; frame++) {
        Restore(&start);
        ProcessFarmLevel(nullptr);
        for (Zoffa &zoffa : EnemyZoffa)
            zoffa.drawn = 1;
        NumZoffasFiring = 4;
        Copy(start.zoffas, EnemyZoffa);
    }
    Restore(&start);
    return FreeFarmBulletNum == 0 && FreeEnemyFarmBulletNum == 0;
}

static void BM_FarmFrame(benchmark::State &state)
{
    int firing = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Restore(&start);
        KhRndrSwapStreamBuffers();
        KhRndrBeginScene(-1);
        state.ResumeTiming();
        ProcessFarmLevel(nullptr);
        DrawFarmLevelExtra();
        firing = NumZoffasFiring;
    }
    state.counters["firing"] = firing;
    state.counters["blimps"] = GetCurrentHovaBlimp();
    state.counters["bullets"] = UsedFarmBulletNum + UsedEnemyFarmBulletNum;
}
BENCHMARK(BM_FarmFrame)->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv) { return RunBenchmarksInHostFolder(argc, argv, StartLevel); }
