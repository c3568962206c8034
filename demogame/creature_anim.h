// Character animation: the packet that plays a requested action with timed
// cross-fades, its evaluation into a pose, the heroes' choice of action
// from their moves, and the random idles.
#pragma once

#include "demogame/creature.h"

typedef struct KHANIMDATA KHANIMDATA;

extern int temp_action;  // the action EvalModelAnim last evaluated, -1 the rest pose
extern float temp_time;  // and its time
extern KHMTX mTEMP;      // the world matrix of the last model drawn

// Once per update step: step 0.5 plays speed 1 at 30 frames a second;
// speedval scales the clips that follow it.
void UpdateAnimPacket(CharacterModel *model, AnimPacket *packet, float step, float speedval);
// Moves time on by rate: a looping clip wraps by its length, another holds
// at its end; true in the step in which such a clip reaches its end.
bool StepClipTime(const KHANIMDATA *clip, bool loops, float rate, float *time);
// joints holds the model's joint count; poi_out, when given, 16 matrices.
void EvalModelAnim(CharacterModel *model, AnimPacket *packet, const KHMTX *world, KHMTX *joints,
                   unsigned int ***dwa_out, KHMTX *poi_out);
void AnimateVROMP(Creature *c);
void AnimatePELLA(Creature *c);
void UpdateCharacterIdle(Creature *c);
void NewCharacterIdle(Creature *c);
