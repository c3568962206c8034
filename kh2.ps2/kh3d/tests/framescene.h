// The whole-frame scene that the frame test and bench_khrndr share: a lit,
// textured floor of 2,000 triangles drawn from game-scene records, a shadow
// caster with its mask, a spot light, fog with blur and both hazes, a water
// pool and a line of HUD text, started and drawn in the game's order.
#pragma once

#include "khmath/khvec.h"

#include <vector>

// Which after-scene effects the frame sets up. With passes set the
// after-scene passes run, as the game runs them, and draw nothing without
// their input; without, they are skipped as while an editor is active.
// The underwater view is not part of the scene's every-effect frame: the
// camera stands above the water unless a frame sets the level over it.
typedef struct FRAMEEFFECTS {
    bool passes, shadow, spot, fog, haze, polyhaze, water, underwater;
} FRAMEEFFECTS;

extern const FRAMEEFFECTS frame_all, frame_none, frame_world;

// Where the effects sit, in world units: the camera stands 3 above the
// floor at the origin, looking along +z and down.
extern const KHVEC frame_caster, frame_spot, frame_water_min, frame_water_max;
extern const float frame_fog_near, frame_fog_far;
extern const float frame_underwater_level; // just above the camera
extern const KHVEC frame_flames[3];        // the poly haze's points
extern const unsigned int frame_fog_colour, frame_haze_colour;
extern const int frame_fog_blur;
extern const int frame_text_x, frame_text_y; // the HUD line's left end and baseline, pixels

// Video, VU1, the renderer, lights and camera as the game starts them, then
// the world: the scene, its water, the shadow tables and the light surfaces.
void StartFrameScene(void);

// One frame up to the swap: the scene cycle, the after-scene passes, the
// water and the HUD.
void BuildFrame(const FRAMEEFFECTS &effects);
// Its first part, from the scene's begin to its end, for timing the passes
// that follow one by one.
void BuildWorld(const FRAMEEFFECTS &effects);

// The frames bench_khrndr records and the replay test checks: the whole
// frame without the after-scene passes, with them but no effect, and with
// each effect alone (the hazes with the fog, which draws them).
typedef struct FRAMECASE {
    const char *name;
    FRAMEEFFECTS effects;
} FRAMECASE;
extern const std::vector<FRAMECASE> frame_cases;

// One whole frame through the host VU1 programs and GS, up to the swap and
// the GS's last packet.
void DrawWholeFrame(const FRAMEEFFECTS &effects);

// The after-scene passes in the frame's order, each alone; the hazes run
// inside the fog's pass in a frame.
typedef struct FRAMEPASS {
    const char *name;
    void (*run)(void);
    bool inside_fog;
} FRAMEPASS;
extern const std::vector<FRAMEPASS> frame_passes;

// Where the camera puts a world point, in pixels from the screen's top left.
void FramePixel(const KHVEC &point, int *x, int *y);
