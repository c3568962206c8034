// Level lights: the rig, its sweep and the level's light-set file.
#include "demogame/lights.h"

#include "demogame/level.h"
#include "demogame/mainloop.h"
#include "demogame/startup.h"
#include "kh3d/khlight.h"
#include "kh3d/khstream.h"
#include "khcore/kherror.h"
#include "khcore/khfile.h"

#include <cstdio>

// Feeds the renderer three directional lights and an ambient one, and keeps the level's separate
// list of light records in a file. The rig takes its main colour and ambient from LDATA and its
// directions from ldir, whose first entry the sweep rewrites before sending the rig again.
// LoadLights and SaveLights name their file from LevelFileName, which must be set first, and share
// one field order, so their record functions have to change together.
enum { SWEEP_UPDATES = 480, SWEEP_PITCH = -0x2000, TITLES_LIGHT_PITCH = -0x3000, MAIN_LIGHT_PITCH = 0xC000 };

// Divides by 256, so a colour value of 255 gives about 0.996 and not quite 1.
static const float COLOUR_SCALE = 1.0f / 256.0f;
static const char lights_path[] = "lights";

KHVEC ldir[3] = {{0.7f, -0.7f, 0.0f}, {-1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f}};
KHVEC lcol[3] = {{0.7f, 0.7f, 0.7f}, {0.7f, 0.7f, 0.7f}, {0.7f, 0.7f, 0.7f}};
KHVEC sh_lcol, sh_lamb;
KHVEC v001 = {0.0f, 0.0f, 1.0f};
LevelLight Lights[MAX_LIGHTS];
int LIGHTCOUNT, AMBIENTCOUNT, DIRECTCOUNT;

void SetLights(const KHVEC *colour0, const KHVEC *direction0, const KHVEC *colour1, const KHVEC *direction1,
               const KHVEC *colour2, const KHVEC *direction2, const KHVEC *ambient)
{
    // The renderer wants each direction before its colour, the reverse of this function's own
    // order.
    KhRndrSetDirectionalLights(direction0, colour0, direction1, colour1, direction2, colour2);
    KhRndrSetAmbientLight(ambient);
}

// The titles light their scene from one side and its back.
void SetLevelLights(void)
{
    const KHVEC *colour = &LDATA->light_col;
    if (Level != LEVEL_TITLES) {
        SetLights(colour, &ldir[0], &lcol[1], &ldir[1], &lcol[2], &ldir[2], &LDATA->ambient);
        return;
    }
    KHVEC d, back;
    // The turned direction goes to a local, so ldir[0] stays as it is. Two of the three lights
    // then share it and the third shines the opposite way.
    KhVecRotateX(&d, &ldir[0], TITLES_LIGHT_PITCH);
    KhVecScale(&back, &d, -1.0f);
    SetLights(colour, &d, colour, &d, colour, &back, &LDATA->ambient);
}

// Replaces the level's rig in the renderer, so SetLevelLights must be called again before anything
// that needs the level's own light.
void SetShadowLights(void) { SetLights(&sh_lcol, &ldir[0], &sh_lcol, &ldir[1], &sh_lcol, &ldir[2], &sh_lamb); }

void RotateDirectionalLight(KHVEC *out, int angle_x, int angle_y)
{
    KHVEC pitched;
    // Pitch comes first, so the turn about Y then swings the direction round without changing its
    // height.
    KhVecRotateX(&pitched, &v001, angle_x);
    KhVecRotateY(out, &pitched, angle_y);
}

void SweepMainLight(int frames)
{
    // One turn takes 480 frames: frame 120 gives 16384, a quarter turn, and so does frame 600. The
    // remainder is taken first to keep the product within an int, and the division comes last
    // because dividing first would give 0.
    RotateDirectionalLight(&ldir[0], SWEEP_PITCH, frames % SWEEP_UPDATES * 65536 / SWEEP_UPDATES);
    SetLevelLights();
}

// Shines along the rotation about X by a quarter turn down.
void InitLights(void)
{
    main_light = KhLightCreate();
    if (!main_light)
        return;
    main_light->game_words[0] = 0;
    main_light->game_words[1] = 1;
    for (float &value : main_light->game_colour)
        value = 0.0f;
    main_light->colour[0] = main_light->colour[1] = 0.0f;
    main_light->colour[2] = 1.0f;
    KhMtxSetRotationX(&main_light->mtx, MAIN_LIGHT_PITCH);
    KhLightUpdate(main_light);
}

enum { LIGHT_SET_NAME_BYTES = LEVEL_NAME_BYTES + 8 };

// Taking the array by reference keeps its size, so sizeof limits snprintf to the whole buffer.
static const char *LightSetName(char (&name)[LIGHT_SET_NAME_BYTES])
{
    snprintf(name, sizeof name, "%s.lgt", LevelFileName);
    return name;
}

static bool ReadVec(KHFILE file, KHVEC *v) { return KhFileRead(file, v, sizeof *v) == (int)sizeof *v; }

// Directional records carry a target and a direction that others lack, so records vary in length
// and must be read in sequence. False means that the data ran out.
static bool ReadLight(KHFILE file, LevelLight *light)
{
    int type, scope, blend;
    if (KhFileRead(file, &type, 4) != 4 || !ReadVec(file, &light->pos))
        return false;
    light->type = type;
    if (type == LIGHT_DIRECTIONAL && !ReadVec(file, &light->target))
        return false;
    if (KhFileRead(file, &light->radius, 4) != 4 || KhFileRead(file, light->colour, 3) != 3 ||
        KhFileRead(file, light->colour_f, sizeof light->colour_f) != (int)sizeof light->colour_f)
        return false;
    if (type == LIGHT_DIRECTIONAL && !ReadVec(file, &light->dir))
        return false;
    if (KhFileRead(file, &scope, 4) != 4 || KhFileRead(file, &blend, 4) != 4)
        return false;
    // The file holds scope and blend as four-byte integers; just the low byte is kept.
    light->scope = (unsigned char)scope;
    light->blend = (unsigned char)blend;
    return true;
}

// A file shorter than its count gives the records it holds.
void LoadLights(void)
{
    // Cleared before opening, so a missing file leaves no lights from the previous level.
    LIGHTCOUNT = AMBIENTCOUNT = DIRECTCOUNT = 0;
    char name[LIGHT_SET_NAME_BYTES];
    KHFILE file = KhFileOpen(LightSetName(name), KHFILE_READ);
    if (!file)
        return;
    int count = 0, ambient = 0, direct = 0;
    if (KhFileRead(file, &count, 4) == 4 && KhFileRead(file, &ambient, 4) == 4 && KhFileRead(file, &direct, 4) == 4) {
        AMBIENTCOUNT = ambient;
        DIRECTCOUNT = direct;
        // Records beyond the table's size are not read, and the message below does not mention
        // them.
        if (count > MAX_LIGHTS)
            count = MAX_LIGHTS;
        // The count rises after a complete record: if the third of five is cut short, two are
        // kept.
        while (LIGHTCOUNT < count && ReadLight(file, &Lights[LIGHTCOUNT]))
            LIGHTCOUNT++;
        if (LIGHTCOUNT < count)
            KhDebugMsgProlog(lights_path, __LINE__)("light set %s ends early: %i lights kept", name, LIGHTCOUNT);
    } else {
        KhDebugMsgProlog(lights_path, __LINE__)("light set %s refused: no counts", name);
    }
    KhFileClose(file);
}

static bool Write(KHFILE file, const void *data, int size) { return KhFileWrite(file, data, size) == size; }

static bool WriteInt(KHFILE file, int value) { return Write(file, &value, 4); }

// The && chain fixes the field order and stops at the first failed write.
static bool WriteLight(KHFILE file, const LevelLight *light)
{
    bool directional = light->type == LIGHT_DIRECTIONAL;
    return WriteInt(file, light->type) && Write(file, &light->pos, sizeof light->pos) &&
           (!directional || Write(file, &light->target, sizeof light->target)) &&
           Write(file, &light->radius, 4) && Write(file, light->colour, 3) &&
           Write(file, light->colour_f, sizeof light->colour_f) &&
           (!directional || Write(file, &light->dir, sizeof light->dir)) && WriteInt(file, light->scope) &&
           WriteInt(file, light->blend);
}

int SaveLights(void)
{
    // Recounted from the records, so the saved totals match the list even after lights were
    // changed or a load was cut short.
    AMBIENTCOUNT = DIRECTCOUNT = 0;
    for (int i = 0; i < LIGHTCOUNT; i++) {
        if (Lights[i].type == LIGHT_AMBIENT)
            AMBIENTCOUNT++;
        else if (Lights[i].type == LIGHT_DIRECTIONAL)
            DIRECTCOUNT++;
    }
    char name[LIGHT_SET_NAME_BYTES];
    KHFILE file = KhFileOpen(LightSetName(name), KHFILE_WRITE);
    if (!file)
        return 0;
    bool whole = WriteInt(file, LIGHTCOUNT) && WriteInt(file, AMBIENTCOUNT) && WriteInt(file, DIRECTCOUNT);
    // A failed write ends the loop, but the file is still closed and 0 returned.
    for (int i = 0; whole && i < LIGHTCOUNT; i++)
        whole = WriteLight(file, &Lights[i]);
    KhFileClose(file);
    return whole ? 1 : 0;
}

void ScaleColour(KHVEC *out, int red, int green, int blue)
{
    out->x = (float)red * COLOUR_SCALE;
    out->y = (float)green * COLOUR_SCALE;
    out->z = (float)blue * COLOUR_SCALE;
}
