// The game's start-up: the fixed level buffers, then the engine, the I/O
// processor, sound, video, the renderer and the pads, in the game's order.
#pragma once

typedef struct KHLIGHT KHLIGHT;
typedef struct KHCAMERA KHCAMERA;
typedef struct KHPAD KHPAD;
typedef struct TBSET TBSET;

enum {
    SCENE_BUFFER_BYTES = 0x880000,
    TERRAIN_BUFFER_BYTES = 0x140000,
    BERRIX_BUFFER_BYTES = 409600,
    CRATE_BUFFER_BYTES = 0x78000,
    FONT3D_BUFFER_BYTES = 0x60000,
};

extern unsigned char *scene_buffer, *terrain_buffer, *terrain_buffer_ptr, *berrix_buffer, *crate_buffer,
    *font3d_buffer;
extern int SWIDTH, SHEIGHT;
extern KHLIGHT *main_light;
extern KHCAMERA *pNuCam;
extern TBSET *app_tbset;
extern KHPAD *Pad[2]; // ports 0 and 1; null when a port did not open

void OnceOnlyInit(void); // halts when a buffer cannot be had
// Everything before the level loop; ends on the titles level.
void StartUp(void);
