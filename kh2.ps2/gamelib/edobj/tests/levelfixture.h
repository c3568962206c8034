// What the scene-object and animation-parameter tests share: a world scene
// converted from a source scene of named meshes (each a special), effects
// with defined types, a sound table, and the bursts and sounds that came out.
#pragma once

#include "gamelib/debris/debris.h"
#include "gamelib/edbits/edbits.h"
#include "gamelib/sound/sound.h"
#include "gamelib/terrain/tests/terrtest.h"
#include "kh3d/khcamera.h"
#include "kh3d/khgscn.h"
#include "kh3d/tests/gscntest.h"
#include "kh3d/tests/scenetest.h"
#include "khcore/tests/filetest.h"
#include "writers/scenewrite.h"

#include <cstdio>
#include <string>
#include <vector>

struct FixtureMesh {
    std::string name;
    KHVEC pos;
};

// One mesh of one triangle per entry, under a transform to its place; the
// converter makes mesh k instance k and special k, its name lower-cased.
KHGSCENE *LoadFixtureScene(const std::vector<FixtureMesh> &meshes);
std::string FixtureSourceScene(const std::vector<FixtureMesh> &meshes); // what it converts

// The renderer, files, effects and the scene registered as a level start
// does; effect types "spark" (1) and "smoke" (2) defined.
void StartLevel(void);

enum { SPARK = 1, SMOKE = 2 };
int Shots(int type);       // particles burst into the type so far
KHVEC LastShotAt(int type); // where the latest burst started
void ForgetShots(void);

// A sound table of 24-byte rows: row r with pitch 900 + r and volume 100 + r.
extern unsigned char fixture_sfx_table[EDBITS_SFX_ROWS * EDBITS_SFX_ROW_BYTES];
void PlaceCamera(const KHVEC &at);
// The queued command words, and those one PlaySfx of the row would queue.
std::vector<unsigned short> QueuedSounds(void);
std::vector<unsigned short> ExpectedSound(int row, int volume, int pitch);
void ClearSounds(void);

// The collision world with one platform piece for each listed instance of
// the scene, built the way the level start builds it.
void LoadPlatformLevel(KHGSCENE *scene, const std::vector<int> &instances);
