// Particle effects: effect types (how particles are born, move and look),
// effect instances (running emitters and the types' shared burst
// instances), the particle memory with its pools and timing wheels, and the
// particle tables the VU1 particle program reads. Everything lives in fixed
// tables; the game keeps type indices and s32 instance handles (-1 = none).
#pragma once

#include "khmath/khmtx.h"
#include "khmath/khvec.h"
#include "khps2/ptl.h"

typedef struct KHMTL KHMTL;

enum {
    DEB_TYPES = 64,
    DEB_KEYS = 192,
    DEB_KEY_CHUNKS = 128, // sets one instance holds
    DEB_KEY_PARTICLES = DEB_KEY_CHUNKS * 32,
    DEB_CHUNKS = 256,
    DEB_EMITTER_CHUNKS = 192, // sets emitters may hold together
    DEB_BURST_CHUNKS = 128,   // bursts are dropped once the sets in use would reach this
    DEB_CHUNK_CONTROLS = 256,
    DEB_WHEEL_BUCKETS = 32,
    DEB_RENDER_ENTRIES = 128,
    DEB_STAGES = 8,
    DEB_SPHERES = 8,
    DEB_MATERIALS = 8,
    DEB_PARTICLE_MATERIALS = 5,
    DEB_NAME_BYTES = 16,
    DEB_SWITCHES = 128,
    DEB_BUFFER_BYTES = 1048576,
    DEB_GEN_ORDERS = 8,
    DEB_MOM_ADJUSTERS = 7,
};

// Texture corners are stored with 2^19 added; times 16 it is bit 23 of the
// GS's texel coordinates.
#define DEB_TEX_OFFSET 524288.0f

// Particle table offsets (the effect header the particle program reads).
enum {
    PTT_GRAVITY = 20,
    PTT_CORNER_UV = 48, // four (u, v) pairs of s32: left top, right top, left bottom, right bottom
    PTT_ROWS = 96,      // row i at PTT_ROWS + 32 i, words 0 to 5 written
    PTT_ROW_BYTES = 32,
};

typedef struct DebStage {
    float time, value;
} DebStage;

typedef struct DebColourStage {
    float time, r, g, b;
} DebColourStage;

typedef struct EffectType {
    char name[DEB_NAME_BYTES];
    signed char list; // 0 general, 1 level, 4 on the positioner's clipboard
    short gen_rate;   // > 0: per emitting frame; < 0: one in every -gen_rate frames
    short max_particles;
    short time_offset;
    short on_time;
    short rand_on_time;
    short off_time;
    short rand_off_time;
    signed char gen_sort; // gensorttab index
    signed char gen_code; // gencodetab index, 0 none
    signed char blend;    // DebMat index
    signed char aux_byte;
    float aux_distance;
    float cut_on_radius;  // emits only from at least this far
    float cut_off_radius; // and at most this far
    float draw_cut_off_radius; // drawn only within this distance; 0 always
    float emit_velocity;
    KHVEC rand_emit, rand_emit_scale, rand_start, rand_start_scale;
    KHVEC pos_scale, pos_base, vel_scale, vel_base;
    float gravity;
    float life; // seconds
    short aux_count;
    signed char aux_first;
    signed char aux_rate;
    float aux_packed;
    float jib_x_freq, jib_x_amp, jib_y_freq, jib_y_amp;
    DebColourStage colour_grad[DEB_STAGES];
    DebStage alpha_grad[DEB_STAGES];
    float min_size, max_size;
    DebStage width_grad[DEB_STAGES];
    DebStage height_grad[DEB_STAGES];
    float min_rotation, max_rotation;
    DebStage rotation_grad[DEB_STAGES];
    DebStage aux_grad_a[DEB_STAGES];
    DebStage aux_grad_b[DEB_STAGES];
    float tex_rect[4]; // left, top, right, bottom
    unsigned char *dma_type; // the particle table, null until needed
    DebStage coll_grad[DEB_STAGES];
    signed char num_spheres;
    int shared_key; // the type's burst instance, -1 none
} EffectType;

struct DebrisKey;
typedef int (*DEBGENFN)(struct DebrisKey *key, EffectType *type);
typedef void (*DEBMOMFN)(struct DebrisKey *key, EffectType *type, KHDMAPTL *particle);

typedef struct DebSphere {
    KHVEC velocity;
    float age; // seconds, -1.0 idle
} DebSphere;

typedef struct DebrisKey {
    KHDMAPTLSET *chunks[DEB_KEY_CHUNKS]; // oldest first
    KHMTX draw_matrix;
    KHMTX emit_matrix;
    short chunk_count;
    short type; // 0 when free
    short active;
    short capacity;
    int next_particle;
    KHVEC position;
    KHVEC start_offset;
    DEBGENFN gen_fn;
    DEBMOMFN mom_fn;
    struct DebrisKey *next_in_wheel;
    short rotor_y, rotor_z;
    int shots_left; // 0 endless
    short on_timer;
    short sleep;
    DebSphere spheres[DEB_SPHERES];
    short next_sphere;
    short sphere_timer;
    int switch_type; // 1 follows object_switches[switch_id]
    int switch_id;   // -1 none
    float switch_value;
} DebrisKey;

// States: 0 released, 1 expiring burst set, 2 detached, 3 ready to return.
typedef struct ChunkControl {
    KHDMAPTLSET *set;
    int delay; // frames
    int state;
    DebrisKey *owner;
    struct ChunkControl *next;
} ChunkControl;

typedef struct RenderEntry {
    KHDMAPTLSET *first; // null: free
    EffectType *type;
    DebrisKey *owner;   // null: drawn with the copies
    KHMTX matrix;
    KHVEC position;
} RenderEntry;

extern EffectType effecttypes[DEB_TYPES];
extern EffectType *debtab[DEB_TYPES];
extern int effect_types_used; // slot 0 included

extern DebrisKey debkeydata[DEB_KEYS];
extern short freedebkeys[DEB_KEYS];
extern int freedebkeyptr; // handed out

extern unsigned char *debbuffer;
extern KHDMAPTLSET *freedebchunks[DEB_CHUNKS];
extern int freedebchkptr; // handed out
extern unsigned char *DmaDebTypes[DEB_TYPES];
extern int freeDmaDebType;

extern ChunkControl debris_chunk_controls[DEB_CHUNK_CONTROLS];
extern ChunkControl *freechunkcontrols[DEB_CHUNK_CONTROLS];
extern int freechunkcontrolsptr; // in use

extern DebrisKey *debris_emitter_stack[DEB_WHEEL_BUCKETS];
extern int debris_emitter_stack_index;
extern ChunkControl *debris_chunk_control_stack[DEB_WHEEL_BUCKETS];
extern int debris_chunk_control_stack_index;

extern RenderEntry ParticleChunkRenderStack[DEB_RENDER_ENTRIES];
extern KHMTL *DebMat[DEB_MATERIALS];
extern float globaltime; // seconds
extern int globalframes;
extern KHVEC *CutoffCameraVec;
extern int render_debris_enabled;
extern unsigned char object_switches[DEB_SWITCHES];

extern const DEBGENFN gensorttab[DEB_GEN_ORDERS];
extern const DEBMOMFN gencodetab[DEB_MOM_ADJUSTERS];

// Set-up at every level start.
void DebrisSetup(void);
void SetupDebris(void);

// Type index by exact name, 1 to 63; -1 when none.
int LookupDebrisEffect(const char *name);
int DebrisFindAllOfType(short type, KHVEC **out, int max, int skip, int only_with_particles);

// Emitters.
void AddDebrisEffect(int *handle, int type, float x, float y, float z);
void AddFiniteShotDebrisEffect(int *handle, int type, const KHVEC *position, int shots);
void DebrisOrientation(int handle, short rot_z, short rot_y);
void DebrisOrientationMtx(int handle, const KHMTX *m);
void DebrisPosOrientationMtx(int handle, const KHMTX *m);
void DebrisEmitterOrientation(int handle, short rot_z, short rot_y);
void DebrisEmitterOrientationMtx(int handle, const KHMTX *m);
void DebrisEmiterPos(int handle, float x, float y, float z);
void DebrisStartOffset(int handle, int phase);
void DebrisSetTrigger(int handle, int switch_type, int switch_id, float value);
void DebrisOn(int *handle);
void DebrisOff(int *handle);
void AddDebEff(int handle, void *unused, int count);

// Bursts into the type's shared instance.
void AddVariableShotDebrisEffect(int type, const KHVEC *position, int count, short rot_z, short rot_y);
void AddVariableShotDebrisEffectMtx(int type, const KHVEC *position, int count, short rot_z, short rot_y,
                                    const KHMTX *draw);
void AddVariableShotDebrisEffectMtx2(int type, const KHVEC *position, int count, const KHMTX *emit,
                                     const KHMTX *draw);

// The camera that distances are measured from; null: every distance is 0.
void DebrisRegisterCutoffCameraVec(KHVEC *camera);
float CameraEmitterDistance(const KHVEC *p);

// Sets and instances.
int DebAlloc(void);
int DebReAlloc(DebrisKey *key, int particles); // particles, or -1 when refused
void DebFree(int *handle);
void DebFreeInstantly(int *handle);
void DebFreeWithoutKey(DebrisKey *key);

void Debris(int paused);
void DebrisDraw(void);

// A switch id read from outside: within object_switches, else -1.
int DebrisSwitchId(int id);

// The timing wheels.
DebrisKey **FindDebrisEffectStack(DebrisKey *key);
void RemoveDebrisEffectFromStack(DebrisKey **bucket, DebrisKey *key);
void AddDebrisEffectToStack(DebrisKey **bucket, DebrisKey *key);
void AddChunkControlToStack(ChunkControl **bucket, ChunkControl *control);
void RemoveChunkControlFromStack(ChunkControl **bucket, ChunkControl *control);

// Particle generation and tables.
int GenDebIndex(DebrisKey *key, EffectType *type);
int GenDebIndexSort(DebrisKey *key, EffectType *type);
int GenDebIndexPos(DebrisKey *key, EffectType *type);
int GenDebIndexWaterFall(DebrisKey *key, EffectType *type);
int GenDebIndexWaterFallSplash(DebrisKey *key, EffectType *type);
int GenDebIndexPosRandTime(DebrisKey *key, EffectType *type);
int GenDebIndexRadial(DebrisKey *key, EffectType *type);
int GenDebIndexRadialRotor(DebrisKey *key, EffectType *type);
void GenDebMomAdjFromPos(DebrisKey *key, EffectType *type, KHDMAPTL *particle);
void GenDebMomAdjFromPosRev(DebrisKey *key, EffectType *type, KHDMAPTL *particle);
void GenDebMomAdjFromSplash(DebrisKey *key, EffectType *type, KHDMAPTL *particle);
void GenDebMomAdjFromAshRock(DebrisKey *key, EffectType *type, KHDMAPTL *particle);
void GenDebMomAdjFromPosRevTree(DebrisKey *key, EffectType *type, KHDMAPTL *particle);
void GenDebMomAdjFromPosAll(DebrisKey *key, EffectType *type, KHDMAPTL *particle);
void GenericDebinfoDmaTypeUpdate(EffectType *type);
void SplashEffect(unsigned char *table);
void SplashBodyEffect(unsigned char *table);
