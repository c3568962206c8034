// Keyframe animation: channels of Hermite keys per animated node or joint,
// the time line cut into chunks of 32 frames so that a key is found by bit
// counts and never by a search; the .ani stream and the in-place library
// image of game scenes; and evaluation into values and joint matrices.
#pragma once

#include "kh3d/khhgobj.h"
#include "khcore/khfile.h"
#include "khmath/khmtx.h"

typedef struct KHNODE KHNODE;

typedef struct KHANIMKEY {
    float time; // absolute frame time
    float inv_dt; // 1 / (next key's time - time)
    float slope;  // value units per frame
    float value;
} KHANIMKEY;
static_assert(sizeof(KHANIMKEY) == 16, "four floats, as stored");

// The .ani stream stores this record as it stands, the keys word unused.
typedef struct KHANIMCURVE {
    unsigned int mask; // bit i: a key at local frame i + 1 of the chunk
    KHANIMKEY *keys;
    int key_count;
    unsigned int flags; // KHANIMCURVE_STEP
} KHANIMCURVE;
static_assert(sizeof(KHANIMCURVE) == 16, "the stream's and the image's curve record");

enum { KHANIMCURVE_STEP = 1 }; // hold the earlier key's value

// Channels: 0-2 translation, 3-5 rotation in radians about x, y, z, 6-8 scale.
enum { KHANIM_TRANSLATE = 0, KHANIM_ROTATE = 3, KHANIM_SCALE = 6, KHANIM_JOINT_CHANNELS = 9 };

typedef struct KHANIMCURVESET {
    unsigned int flags;
    float *constants;      // per channel; 0x7F7FFFFF marks an animated channel of read data
    KHANIMCURVE **curves;  // per channel, null for a constant one
    signed char curve_count; // channels
    unsigned char reserved[3];
} KHANIMCURVESET;
static_assert(sizeof(KHANIMCURVESET) == 16, "the library image's set record");

// KHANIMCURVESET flags
enum {
    KHANIMSET_ROTATE = 1,
    KHANIMSET_ANIMATED_TRANSLATION = 2, // else joints may take the translation from the constants
    KHANIMSET_SCALE = 8,
    KHANIMSET_COMPENSATE = 0x10, // undo the parent's accumulated scale
    KHANIMSET_ORIENT = 0x20,     // the rotation is followed by the joint's orientation
};

typedef struct KHANIMDATACHUNK {
    int set_count;   // slot i is node or joint i in hierarchy order
    int curve_count; // curves bound from curve_block by the reader
    KHANIMCURVESET **sets; // null: not animated in this chunk
    KHANIMKEY *key_block;     // read chunks own their keys here...
    KHANIMCURVE *curve_block; // ...and their curves here
} KHANIMDATACHUNK;
static_assert(sizeof(KHANIMDATACHUNK) == 20, "the library image's chunk record");

// Followed in the same allocation by the chunk table.
typedef struct KHANIMDATA {
    float end_time;  // frames count from 1.0; evaluation stays below this
    char *node_name; // the root node driven, for node-graph instances
    int chunk_count; // chunk c covers 1 + 32c up to 1 + 32(c + 1)
    KHANIMDATACHUNK **chunks;
} KHANIMDATA;
static_assert(sizeof(KHANIMDATA) == 16, "the library image's animation record");

enum { KHANIM_CHUNK_FRAMES = 32 };

// Set bits of each byte value; built by the first read or load.
extern unsigned char BitCountTable[256];
extern int isBitCountTable;
void buildBitCountTable(void);

KHANIMDATA *KhAnimDataCreate(int chunk_count);
KHANIMDATACHUNK *KhAnimDataChunkCreate(int set_count);
KHANIMCURVESET *KhAnimCurveSetCreate(int channel_count); // 0 gives null
KHANIMCURVE *KhAnimCurveCreate(int key_count);
void KhAnimCurveDestroy(KHANIMCURVE *curve);
void KhAnimCurveSetDestroy(KHANIMCURVESET *set, int free_curves);
void KhAnimDataChunkDestroy(KHANIMDATACHUNK *chunk);
void KhAnimDataDestroy(KHANIMDATA *data);

// 0 for a damaged stream, with a debug message and nothing left allocated.
KHANIMDATA *KhAnimDataRead(KHFILE file);
KHANIMDATA *KhAnimDataLoad(const char *name); // 0: missing, empty, too large or damaged
void KhAnimDataWrite(KHFILE file, const KHANIMDATA *data);
void KhAnimCurveScale(KHANIMCURVE *curve, float scale, float offset);

// One curve set or curve at a time, nine channels each.
void KhAnimCurveSetWrite(KHFILE file, const KHANIMCURVESET *set);
void KhAnimCurveWrite(KHFILE file, const KHANIMCURVE *curve);
KHANIMCURVE *KhAnimCurveRead(KHFILE file);
void KhAnimKeyWrite(KHFILE file, const KHANIMKEY *key);
int KhAnimKeyRead(KHFILE file, KHANIMKEY *key);

// The animation library image of a game scene, size bytes at image: turns
// its self-relative offsets into addresses and returns its slot table, or
// returns null and leaves the image as it was when an offset leads outside
// it, a count does not fit, or two records share bytes.
KHANIMDATA **KhAnimLibFixup(void *image, int size);

// Evaluation.

typedef struct KHANIMTIME {
    float time; // the time evaluated
    float local_time; // time - 32 chunk
    int chunk;        // -1: the data has no chunk, which evaluates to the identity
    int mask;         // bits 0 .. b of the frame's mask byte
    int byte_index;   // the mask byte (0-3) holding the frame
} KHANIMTIME;

typedef struct KHJOINTCTRL {
    KHVEC orient_offset; // radians added to the rotation
    KHVEC trans_offset;
    KHVEC scale_offset;
    short limit_max[3]; // angle units
    short limit_min[3];
    unsigned char joint_id;
    signed char flags;
} KHJOINTCTRL;

// KHJOINTCTRL flags
enum {
    KHJOINTCTRL_ORIENT = 1,
    KHJOINTCTRL_TRANS = 2,
    KHJOINTCTRL_SCALE = 4,
    KHJOINTCTRL_LIMIT_X = 8,
    KHJOINTCTRL_LIMIT_Y = 16,
    KHJOINTCTRL_LIMIT_Z = 32,
};

void KhAnimDataCalcTime(const KHANIMDATA *data, KHANIMTIME *t, float time);
float KhAnimCurveCalcVal2(const KHANIMCURVE *curve, const KHANIMTIME *t);
void KhAnimCurveSetApplyToMatrix(const KHANIMCURVESET *set, const KHANIMTIME *t, KHMTX *m);

// The joint paths: out is the joint's local matrix, scale the joint's
// accumulated scale, parent_scale its parent's ((1, 1, 1) for a root); ctrl
// may be null. The fast path suits sets without animated translation, scale
// or compensation on joints without a pivot.
void KhAnimCurveSetApplyToJointBasic(const KHANIMCURVESET *set, const KHANIMTIME *t, const KHJOINT *joint,
                                     KHVEC *scale, const KHVEC *parent_scale, KHMTX *out, const KHJOINTCTRL *ctrl);
void KhAnimCurveSetApplyToJoint2(const KHANIMCURVESET *set, const KHANIMTIME *t, const KHJOINT *joint,
                                 KHVEC *scale, const KHVEC *parent_scale, KHMTX *out, const KHJOINTCTRL *ctrl);
// a weighted by 1 - w, b by w.
void KhAnimCurveSetApplyBlendToJoint2(const KHANIMCURVESET *a, const KHANIMTIME *ta, const KHANIMCURVESET *b,
                                      const KHANIMTIME *tb, const KHJOINT *joint, KHVEC *scale,
                                      const KHVEC *parent_scale, KHMTX *out, const KHJOINTCTRL *ctrl, float w);

// A node-graph instance: an animation driving a joint hierarchy.
typedef struct KHANIM {
    KHANIMDATA *data;
    KHNODE *node; // the root joint
    void *blocks[2]; // owned, freed with the instance; nothing fills them
    int applied;     // cleared by every apply
} KHANIM;

KHANIM *KhAnimCreate(KHANIMDATA *data);
KHANIM *KhAnimCreateNode(KHANIMDATA *data, KHNODE *node);
void KhAnimDestroy(KHANIM *anim);
// Poses every joint with children, set after set from first; returns the
// index after the last set used.
int KhAnimApply(KHANIM *anim, int first, float time);
int KhAnimApplyBlend(KHANIM *a, KHANIM *b, int first, float time_a, float time_b, float w);
