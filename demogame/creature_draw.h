// Drawing the creatures: culling, the world, mirror and shadow matrices,
// the model shown, and the shared step that poses, locates and renders a
// character model.
#pragma once

#include "demogame/creature.h"

extern int DRAWCREATURESHADOWS; // 0: no creature shadows
extern int SKELETALVROMP;       // hero 0 drawn as its skeleton

// Draws count records from first; draw 0 only poses and refreshes the
// locators; shadows 0 draws no shadows.
void DrawCreatures(Creature *first, int count, int draw, int shadows);
// Poses model from c's packet at world (null: nothing, result 0); locators
// nonzero refreshes c's poi_mtx and poi_delta. The render's result when draw
// is set.
int DrawCharacterModel(CharacterModel *model, Creature *c, const KHMTX *world, const KHMTX *shadow_mtx, int draw,
                       const KHMTX *mirror_mtx, int locators);
// The image of world in a mirror lying flat at height reflect_y.
void MirrorMatrix(KHMTX *mirror, const KHMTX *world, float reflect_y);
