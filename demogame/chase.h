// Chases: scripted pursuits in which chaser characters run along their own
// paths of the world scene behind the player once the player crosses a
// trigger line, kill the player on reaching or passing them, and start
// scene animations as the lead chaser crosses event lines. Chases may be
// chained, each waiting for the one before it to finish.
#pragma once

#include "demogame/creature.h"
#include "kh3d/khgscn.h"

enum { CHASES = 4, CHASERS = 8, CHASE_EVENTS = 8, CHASE_EVENT_OBJECTS = 24, CHASE_MISC_LINES = 4 };

// ChaseRecord state
enum { CHASE_UNUSED = 0, CHASE_ARMED = 1, CHASE_RUNNING = 2, CHASE_FINISHED = 3 };

// A chase's prev or next as the record holds it: -1 of the table.
enum { CHASE_NONE = 0xFF };

// One entry of a level's chase table; an entry whose index is -1 ends it.
typedef struct ChaseDef {
    signed char index; // the ChaseRecord it sets up
    signed char prev;  // must have finished before this one runs, -1 none
    signed char next;  // follows this one, -1 none, 99 after the last of a chain
    short char_id[CHASERS]; // -1 empty
    short action[CHASERS];
    float duration; // seconds at normal speed
} ChaseDef;

extern ChaseDef Level08Chases[]; // two chases of their own
extern ChaseDef Level17Chases[]; // three in a chain

typedef struct ChaseEvent {
    KHGSPLINE *line; // null: none
    KHSPECIALHANDLE objects[CHASE_EVENT_OBJECTS]; // special null: unused
} ChaseEvent;

typedef struct ChaseRecord {
    KHGSPLINE *trigger; // null: none
    KHGSPLINE *path[CHASERS];
    KHVEC cpos[CHASERS];
    RailPosition crail[CHASERS];
    AnimPacket canim[CHASERS];
    short char_id[CHASERS]; // -1: no chaser in the slot
    short action[CHASERS];
    float time, duration; // seconds
    unsigned short cxrot[CHASERS], cyaw[CHASERS], czrot[CHASERS];
    unsigned char state; // CHASE_*
    signed char rail;    // of the trigger's middle
    short along;
    unsigned char index, prev, next; // CHASE_NONE: none
    unsigned char misc;              // 1 to 4: the last misc line the lead chaser crossed, 0 none
    ChaseEvent events[CHASE_EVENTS];
    KHGSPLINE *misc_lines[CHASE_MISC_LINES];
} ChaseRecord;

extern ChaseRecord Chase[CHASES];

void InitChases(void);
void ResetChases(void);
void UpdateChases(void);
void InitChase(ChaseRecord *chase);
void UpdateChase(ChaseRecord *chase, GameObject *body);
void DrawChases(int render); // 0: posed only
// The horizontal distance from body to the nearest chaser, at most 10.0;
// 0.0 when a chaser has passed body along the rails.
float NearestChaserDistance(const ChaseRecord *chase, const GameObject *body);
