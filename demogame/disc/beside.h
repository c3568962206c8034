// What stands beside a course for a person to look at: particle effects
// (the types every level may use and a level's own with its placed
// emitters), scene objects that move on their own, and the visibility data
// that hides what the camera has passed.
#pragma once

#include "demogame/disc/scenery.h"
#include "gamelib/edptl/edptl.h"
#include "writers/objwrite.h"

#include <string>
#include <vector>

// A fountain of sparks that rise and fall back ("sparks") and a slow
// column of grey smoke ("smoke").
EffectType SparkFountain(void);
EffectType RisingSmoke(void);
// The farm level's: a fireball where a craft or the glider's wreck blows
// up ("EXPLOSION2"), and a puff of flame and smoke from what is hit
// ("FLAME"), both seen from across the field.
EffectType FarmExplosion(void);
EffectType FarmFlame(void);

// The general effect types ("stuff\general.ptl"): a twinkle of bright
// specks, which scene objects carry.
std::string GeneralEffectFile(void);

// A level's effect file: its own types, then its placed emitters, each
// standing upright.
struct PlacedEffect {
    const char *type;
    KHVEC pos;
};
std::string LevelEffectFile(const std::vector<EffectType> &types, const std::vector<PlacedEffect> &emitters);

// A scene object that swings between where it rests and a place `away`
// from there, turning by `turn` on the way out and back, holding 30 frames
// at rest, and sheds twinkles (`rate` as the effect file counts it) from
// `specks_from` above its origin.
ObjectDesc SwayingTwinkler(const char *name, float anim_speed, KHVEC rest, KHVEC away, KHVEC turn, int rate,
                           KHVEC specks_from);

// The visibility file (its named form) for the camera line `camera` of the
// scene's pieces, in the order the scene holds them: a piece is seen from
// every knot but those where all of it lies more than `margin` behind the
// camera (against the line's direction there). Pieces named in `hidden`
// are in no zone, so never seen: scene objects that draw them elsewhere.
std::string VisibilityFile(const std::vector<ScenePiece> &pieces, const NamedSpline &camera, float margin,
                           const std::vector<std::string> &hidden);

// A level's visibility, effect and object files for the scene of all its
// pieces and splines: the pieces seen from the camera line "weecam_mid_00"
// but those its objects draw, its own effect types and placed emitters,
// its scene objects.
struct BesideFiles {
    std::vector<std::string> drawn_by_objects;
    std::vector<EffectType> effect_types;
    std::vector<PlacedEffect> emitters;
    std::vector<ObjectDesc> objects;
};
bool WriteBesideFiles(const std::string &disc, const std::string &level_path, const std::vector<ScenePiece> &pieces,
                      const std::vector<NamedSpline> &splines, const BesideFiles &files);

// The on-foot levels' things beside their runs, for the world scene (drawn
// with the given pictures of the level), and their files. Level 1's
// object file also carries its lift.
std::vector<ScenePiece> Level1BesidePieces(int stone_picture, int cloth_picture, int glow_picture);
bool WriteLevel1Beside(const std::string &disc, const std::string &level_path, const std::vector<ScenePiece> &pieces,
                       const std::vector<NamedSpline> &splines, const ObjectDesc &lift);
std::vector<ScenePiece> Level12BesidePieces(int stone_picture, int glow_picture);
bool WriteLevel12Beside(const std::string &disc, const std::string &level_path, const std::vector<ScenePiece> &pieces,
                        const std::vector<NamedSpline> &splines);
