// The actor records: creatures with their object part, their movement,
// animation and rumble state, the AI's commands, types, movement and level
// placements, and the character roster and loaded models. Data only: the
// actor parts bring the behaviour and add no fields.
#pragma once

#include "kh3d/khgscn.h"
#include "khmath/khmtx.h"

typedef struct KHHGOBJ KHHGOBJ;
typedef struct KHANIMDATA KHANIMDATA;
typedef struct KHPOINTOFINTEREST KHPOINTOFINTEREST;
typedef struct SHADDATA SHADDATA;
typedef struct SHADHDR SHADHDR;
typedef struct MaskData MaskData;
typedef struct Creature Creature;

enum { MAXCHARACTERS = 100, MAXACTIONS = 67, MAXCREATURES = 9, MAXMODELS = 32, CREATURE_POIS = 16 };
enum { AI_PLACEMENTS = 64, AI_PATH_POINTS = 8, AI_TYPES = 30 };

// A place along the level's camera rails.
typedef struct RailPosition {
    signed char rail; // -1 none
    unsigned char vertical_next;
    short seg; // quad, -1 none
    short next, next2;
    float along, across;
    unsigned short angle;
    short view_angle;
    unsigned char view;
    KHVEC campos;
} RailPosition;

typedef struct AnimPacket {
    float time, blend_time1, blend_time2;
    short action, old_action, new_action;
    short blend_action1, blend_action2;
    short blend_frame, blend_frames;
    unsigned char blending, finished;
} AnimPacket;

// The pad rumble of the player.
struct Rumble {
    unsigned char buzz; // frames of small-motor buzz
    unsigned char rumble_strength, rumble_left, rumble_total;
};

typedef struct AnimList {
    const char *file; // below the character's folder
    short action;     // outside 0 to MAXACTIONS - 1 ends the list
    unsigned char blend_in_frames, blend_out_frames;
    float speed; // animation frames per 1/30 s
    unsigned short flags;
    unsigned char pad1, pad2;
    unsigned int levbits; // bit n: loaded on level n
} AnimList;

typedef struct CharacterData {
    const char *path, *file, *name;
    AnimList *anim; // null: none
    float y_bot, y_top, radius, scale, shadow_scale;
} CharacterData;

typedef struct CharacterModel {
    KHHGOBJ *obj; // null: slot empty
    KHANIMDATA *anmdata[MAXACTIONS];
    AnimList *animlist[MAXACTIONS];
    KHANIMDATA *fanmdata[MAXACTIONS];
    AnimList *fanimlist[MAXACTIONS];
    SHADDATA *shaddata[MAXACTIONS];
    SHADHDR *shadhdr;
    SHADDATA *shaddatarest;
    short character;
    unsigned char pad1, pad2;
    KHPOINTOFINTEREST *pLOCATOR[CREATURE_POIS];
} CharacterModel;

typedef struct MoveInfo {
    float move_min, tiptoe_speed, walk_speed, run_speed, sprint_speed, slide_speed, crawl_speed, hang_speed,
        wade_speed, jump_height;
    short jump_frames, flip_after, jump_frames_max, star_frames, somersault_frames, spin_frames, spin_recover,
        spin_chain, spin_window, getup_frames, slide_frames, crouch_frames, land_frames;
} MoveInfo;

typedef struct AICommand {
    short opcode; // 0 to 86
    short arg;
    float value;
} AICommand;

// Named by its tag: the table of types takes the plain name.
struct AIType {
    unsigned short character;
    short points; // path points a placement carries, 1 to 8
    AICommand *script;
    char name[16];
    float respawn; // seconds; 0: disabled once its creature died
};

typedef struct AIPlacement {
    unsigned char type; // into AIType
    signed char active;
    signed char rail;
    short along;
    float respawn_timer, respawn_delay;
    KHVEC points[AI_PATH_POINTS];
} AIPlacement;

typedef struct AIMovement {
    KHVEC oldpos, newpos;
    float time, duration, spins, speed, radius, distance, height, lateral, scale;
    unsigned short oldangle, angle, old_yrot, movflags, terflags, rotflags, rotspeed;
    signed char direction;
    signed char i0, i1;
    float event_distance[2];
    signed char event[2], event_branch[2], event_index[2];
    unsigned char event_flags[2], event_pending[2];
    unsigned short hazard_mask;
    float hazard_radius;
    KHSPECIALHANDLE gong;
} AIMovement;

// The part of a creature that the collision and hit code address as an
// object of their own.
typedef struct GameObject {
    Creature *owner;
    CharacterModel *model;
    MaskData *mask; // the player's only
    struct GameObject *touched_by;
    KHMTX *poi; // the owner's poi_mtx
    AnimPacket anim;
    short character;
    unsigned short flags;
    signed char vehicle;
    unsigned char dead, hidden, hang;
    KHVEC norm, liquid_norm, pos, vel, oldpos, startpos;
    float shadow_y, water_y, clearance;
    float fwd_speed, fwd_speed_abs, side_speed, side_speed_abs, ground_speed;
    float y_top, y_bot, radius, size, scale, radius_eff, old_scale;
    float bottom, top, cyl_bot, cyl_top, old_bottom, old_top;
    float die_time, die_duration;
    RailPosition railpos;
    float reflect_y, idle_secs, input_speed;
    unsigned short attack, defence;
    short death_action;
    unsigned char old_ground, frozen;
    unsigned short xrot, zrot, xrot_sample, zrot_sample;
    short turn;
    unsigned char platform, ground;
    signed char surface;
    unsigned char submerged, riding;
    signed char liquid;
    unsigned char ground_locked, bounce;
    unsigned short yaw, target_yaw;
    unsigned char flash;
    signed char obj_index;
    unsigned char touch_kind, pushed;
    signed char death_model, death_model2;
    unsigned char wading;
    signed char trail_b, trail_a;
} GameObject;

struct Creature {
    unsigned char used, on, off_wait;
    signed char ai_slot; // -1: none
    GameObject obj;
    AIMovement ai_move;
    AICommand *script, *pc;
    MoveInfo *moveinfo;
    KHMTX poi_mtx[CREATURE_POIS];
    KHVEC poi_delta[CREATURE_POIS];
    // random idles
    float idle_time, idle_duration;
    short idle_action, idle_prev;
    unsigned char idle_phase, idle_repeats;
    // the player's moves
    unsigned char jump, jump_kind, jump_button, slam, spin, crouch, crouch_latch, crouch_anim, tiptoe, sprint,
        somersault, land_lag, input_mode, jump_latch, coyote;
    short rise_frames, rise_count, getup, spin_end, spin_count, spin_window, slide, crouch_count, slam_count;
    unsigned short finish_bits;
    // what held the player back lately: the walls his last such step met
    // and the world's end it stopped at, their normals across the ground
    // added up, whether the world's end was among them, and the steps the
    // memory still holds (0: nothing holds him back)
    KHVEC held_back;
    unsigned char at_worlds_end, held_for;
    void *vehicle_data;
    Rumble rumble;
};

extern Creature Character[MAXCREATURES];
extern Creature *player; // Character[0]
extern int PLAYERCOUNT;  // 1 when the level has a player
extern CharacterModel CModel[MAXMODELS];
extern signed char CRemap[MAXCHARACTERS]; // character id to CModel slot, -1 not loaded
extern CharacterData CData[MAXCHARACTERS];
extern struct AIType AIType[AI_TYPES]; // the table shares its record's name: code names the record by its tag
extern AIPlacement AITab[AI_PLACEMENTS];
extern int LEVELAICOUNT; // placements in use, from AITab[0]
