// Start-up and the fixed level buffers.
#include "demogame/startup.h"

#include "demogame/level.h"
#include "demogame/game.h"
#include "demogame/lights.h"
#include "demogame/mainloop.h"
#include "gamelib/sound/sound.h"
#include "host/hostgraph.h"
#include "host/hostsettings.h"
#include "kh3d/khcamera.h"
#include "kh3d/khcvtskn.h"
#include "kh3d/khfont.h"
#include "kh3d/khgobj.h"
#include "kh3d/khlight.h"
#include "kh3d/khmtl.h"
#include "kh3d/khrndr.h"
#include "kh3d/khtex.h"
#include "kh3d/khvport.h"
#include "khcore/kherror.h"
#include "khcore/khfile.h"
#include "khcore/khmem.h"
#include "khmath/khtrig.h"
#include "khps2/ps2ctl.h"
#include "khps2/ps2video.h"
#include "khps2/vu1man.h"

// Brings the game from power-on to the titles level. StartUp runs the steps in a fixed order:
// level buffers first, then files, sound, video and renderer, and last the pads. The buffers are
// taken once and kept in globals for the levels to fill.
enum { PAD_SETTLE_BLANKS = 60, RENDER_STREAM_BYTES = 0x200000, SKINNING_BYTES = 0x400000 };

static const char main_path[] = "main";

unsigned char *scene_buffer, *terrain_buffer, *terrain_buffer_ptr, *berrix_buffer, *crate_buffer, *font3d_buffer;
int SWIDTH, SHEIGHT;
KHLIGHT *main_light;
KHCAMERA *pNuCam;
TBSET *app_tbset;
KHPAD *Pad[2];

// Takes the caller's line, so that a failure is reported at the buffer that could not be had.
static unsigned char *Buffer(int size, int line, const char *what)
{
    unsigned char *buffer = (unsigned char *)KhMemAllocFn(size, main_path, line);
    if (!buffer)
        KhErrorProlog(main_path, line)("unable to allocate %s buffer", what);
    return buffer;
}

void OnceOnlyInit(void)
{
    scene_buffer = Buffer(SCENE_BUFFER_BYTES, __LINE__, "scene");
    terrain_buffer = Buffer(TERRAIN_BUFFER_BYTES, __LINE__, "terrain");
    terrain_buffer_ptr = terrain_buffer;
    berrix_buffer = Buffer(BERRIX_BUFFER_BYTES, __LINE__, "berrix");
    crate_buffer = Buffer(CRATE_BUFFER_BYTES, __LINE__, "crate");
    font3d_buffer = Buffer(FONT3D_BUFFER_BYTES, __LINE__, "3D font");
}

static void StartSound(void)
{
    init_adpcm();
    // Flushed between the two calls, so the commands queued by the sound set-up go out before the
    // effects are transferred.
    FlushIOPCommand(HOST_SIF_WAIT);
    TransferAllSpotFX();
}

// The renderer's start-up leaves its built-in font loaded; a level's font
// set-up loads it again.
static void StartRenderer(void)
{
    KhVpInit();
    KhTexInit();
    KhGobjInit();
    KhMtlInit();
    KhRndrInitEx(RENDER_STREAM_BYTES);
    KhFntClose();
    KhLightInit();
}

// A pad's set-up takes a step per read; pad 0 gets one read a blank.
static void SettlePads(void)
{
    for (int blank = 0; blank < PAD_SETTLE_BLANKS; blank++) {
        // The wait spaces the reads one blank apart; without it all 60 would pass at once and the
        // pads would have no time to settle.
        HostGsSyncV(0);
        DoInput();
    }
}

void StartUp(void)
{
    no_default_font = 0;
    OnceOnlyInit();
    ResetGame();
    KhPs2Init();
    KhFileInit(KHFILE_CDROM);
    // No level or hub is chosen until the last line of StartUp sets the titles.
    Level = -1;
    Hub = -1;
    KhPs2InitIOP();
    // The editors read and write the level files in the host's folder.
    if (HostEditorModules())
        KhFileInitEx(KHFILE_HOST, 0);
    StartSound();
    // The screen size counts 448 lines, twice the 224 given to the video set-up.
    SWIDTH = 640;
    SHEIGHT = 448;
    KhPs2InitVideo(640, 224, 0, 0x31, 2);
    KhPs2InitVU();
    KhTrigInit();
    StartRenderer();
    InitLights();
    InitSkinning(SKINNING_BYTES);
    pNuCam = KhCameraCreate();
    Pad[0] = KhPs2OpenPad(0, 0);
    Pad[1] = KhPs2OpenPad(1, 0);
    // Needs both pads opened first, as its reads are what carry their set-up forward.
    SettlePads();
    app_tbset = tbsetCreate(nullptr);
    Level = LEVEL_TITLES;
}
