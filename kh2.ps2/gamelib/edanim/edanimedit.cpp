// The anim editor: specials selected at the fly camera and given parameter
// slots, emitters placed around them, the drawing and the menus.
#include "gamelib/edanim/edanimedit.h"

#include "edtools/edcam/edcam.h"
#include "edtools/edui/edui.h"
#include "gamelib/edanim/edanim.h"
#include "gamelib/edbits/edbits.h"
#include "gamelib/edobj/edobjedit.h"
#include "kh3d/khfont.h"
#include "kh3d/khgscn.h"
#include "khcore/khfile.h"
#include "khps2/ps2ctl.h"

// Runs the editing session over the animation parameter slots. Each frame edanimProc either feeds
// the open menu or reads the pad, which moves the camera or the selection, and then selects again
// whatever is nearest the camera; edanimRender draws the result. The selection is three indices,
// for the special, its slot and the emitter, and SelectedParam and SelectedEmitter check them
// against the slot table. The particle mode decides whether the buttons act on specials or on
// emitters. The menus edit the selected slot through pointers from SwitchFields and EmitterFields.
// edanimInit has to run first, since it builds the options menu that Square opens.
EDDESC edanimdesc = {nullptr, nullptr, "Anim Editor", edanimInit, edanimClose, edanimEnter, nullptr, nullptr,
                     nullptr, {'a', 'n', 'i', 'm'}, edanimProc, edanimRender};

int edanim_nearest_particle = -1;
int edanim_particle_type = -1;
KHVEC edanim_cam_pos;
int edanim_cam_ax, edanim_cam_ay;
EDUIMENU *edanim_active_menu, *edanim_options_menu, *edanim_particle_menu, *edanim_particletype_menu,
    *edanim_localparticle_menu, *edanim_switch_menu, *edanim_switchtype_menu;
KHMTL *edanim_mtl, *edanim_mtl_zoff;

static int edanim_running; // between init and close: file reads re-select

enum : unsigned int { GREEN = 0xFF00FF00u, NO_SLOT_GREY = 0xFF808080u };
enum { FILE_NAME_BYTES = 512 };

// The selection.

static AnimParam *SelectedParam(void)
{
    // The remembered slot counts only while it still holds the selected special. If slot 5 was
    // remembered for special 3 and a file read puts special 7 there, the result is null. The test
    // for -1 keeps a free slot from matching when nothing is selected.
    int slot = edanim_nearest_param_id;
    return slot >= 0 && slot < EDANIM_PARAMS && AnimParams[slot].special != -1 &&
                   AnimParams[slot].special == edanim_nearest
               ? &AnimParams[slot]
               : nullptr;
}

static bool SelectedEmitter(void)
{
    // With two emitters only indices 0 and 1 pass. True also means SelectedParam() is not null,
    // which callers rely on when they use it untested.
    const AnimParam *param = SelectedParam();
    return param && edanim_nearest_particle >= 0 && edanim_nearest_particle < param->particle_count;
}

// Counts 0 without a scene, so the range test in SpecialName fails before the scene pointer is
// read.
static int SpecialCount(void) { return edanim_base_scene ? edanim_base_scene->special_count : 0; }

static const char *SpecialName(int special)
{
    return special >= 0 && special < SpecialCount() ? edanim_base_scene->specials[special].name : nullptr;
}

static KHVEC SelectedPosition(void)
{
    // Zeroed first because the result of edanimSpecialPosition is not tested here.
    KHVEC at = {};
    edanimSpecialPosition(edanim_nearest, &at);
    return at;
}

static EdEmitters Emitters(AnimParam *param)
{
    // These are pointers into the slot itself, so the shared emitter helpers work on its own count
    // and arrays, not on a copy.
    return {&param->particle_count, param->particle_name, param->particle_type, param->particle_rate,
            param->particle_switch, param->particle_offset};
}

static void Select(int special)
{
    // The two indices are set together so that the slot belongs to the special. A special without
    // a slot gets -1, which SelectedParam turns into null.
    edanim_nearest = special;
    edanim_nearest_param_id = edanimFindParam(special);
}

static bool SpecialPoint(int special, KHVEC *at)
{
    // Needs a scene and an index in range; the search is bounded by SpecialCount(). A special
    // without an instance has no point to offer.
    return edanim_base_scene->specials[special].instance && edanimSpecialPosition(special, at);
}

static bool EmitterPoint(int j, KHVEC *at)
{
    // Offsets are stored relative to the special: one at {4, 0, 0} with offset {1, 0, 1} has its
    // emitter at {5, 0, 1}. The slot is not tested here, so the caller must have found one.
    const KHVEC base = SelectedPosition();
    KhVecAdd(at, &base, &SelectedParam()->particle_offset[j]);
    return true;
}

void edanimDetermineNearestAnim(float limit)
{
    if (!edanim_base_scene)
        return;
    int kept = edanim_nearest;
    int nearest = edNearest(&edanim_cam_pos, limit, kept, SpecialCount(), SpecialPoint);
    // An unchanged selection returns early and keeps the emitter index. After a change that index
    // would point into another special's emitters, so it is cleared below.
    if (nearest == kept && nearest != -1)
        return;
    Select(nearest);
    edanim_nearest_particle = -1;
}

void edanimDetermineNearestParticle(float limit)
{
    const AnimParam *param = SelectedParam();
    // EmitterPoint depends on this test of param, as it uses the slot unchecked.
    edanim_nearest_particle =
        param ? edNearest(&edanim_cam_pos, limit, edanim_nearest_particle, param->particle_count, EmitterPoint) : -1;
}

void edanimReselect(void)
{
    if (!edanim_running)
        return;
    edanimDetermineNearestAnim(1.0f);
    // edanimDetermineNearestAnim returns early when the same special stays nearest, which would
    // keep a slot index from before the read, so the slot is looked up again.
    Select(edanim_nearest); // the slots were read anew
}

void edanimParticleCreate(const KHVEC *position)
{
    AnimParam *param = SelectedParam();
    if (!param)
        return;
    KHVEC offset;
    const KHVEC base = SelectedPosition();
    // The reverse of EmitterPoint: a position of {5, 1, 1} beside a special at {4, 0, 0} is stored
    // as {1, 1, 1}.
    KhVecSub(&offset, position, &base);
    const EdEmitters emitters = Emitters(param);
    edEmitterAdd(&emitters, edanim_particle_type, &offset);
}

void edanimParticleDestroy(int emitter)
{
    AnimParam *param = SelectedParam();
    if (!param)
        return;
    const EdEmitters emitters = Emitters(param);
    edEmitterRemove(&emitters, emitter);
    // After the removal the old index could name a different emitter or lie past the end.
    edanim_nearest_particle = -1;
}

// The module.

static void BuildOptionsMenu(void);

void edanimInit(void)
{
    // Empties the slot table, so parameters must be loaded after this call to be edited.
    edanimParamReset();
    // edanimClose leaves both materials alone, so a second session finds them set and uses them
    // again.
    if (!edanim_mtl)
        edanim_mtl = edbitsCreateLineMaterial(0);
    if (!edanim_mtl_zoff)
        edanim_mtl_zoff = edbitsCreateLineMaterial(1);
    edanim_active_menu = nullptr;
    BuildOptionsMenu();
    edanim_running = 1;
}

void edanimClose(void)
{
    // The options menu goes last, after the submenus opened from it.
    EDUIMENU **menus[] = {&edanim_localparticle_menu, &edanim_particletype_menu, &edanim_particle_menu,
                          &edanim_switchtype_menu, &edanim_switch_menu, &edanim_options_menu};
    for (EDUIMENU **menu : menus)
        edDropMenu(menu);
    // This may point to a menu that was just dropped, and edanimProc would go on processing it.
    edanim_active_menu = nullptr;
    edanim_running = 0;
}

void edanimEnter(EDUIMENU *, EDUIITEM *, unsigned int)
{
    edanim_particle_mode = 0;
    edanim_particle_type = -1;
    // Starts with nothing selected; the search at the end of edanimProc then picks the special at
    // the camera.
    edanim_nearest = edanim_nearest_param_id = edanim_nearest_particle = -1;
}

// Input.


// Select held: the mode, the selection and the camera on it.
static void SelectInput(unsigned int pressed)
{
    // R1 wins when both are pressed in the same frame.
    int step = pressed & KHPAD_R1 ? 1 : pressed & KHPAD_R2 ? -1 : 0;
    if (edanim_particle_mode) {
        if (pressed & KHPAD_SQUARE) {
            edanim_particle_mode = 0;
            return;
        }
        // A step needs an emitter to start from. Without one the press only selects the nearest,
        // and stepping begins with the next press.
        if (SelectedEmitter() && step)
            edanim_nearest_particle = edStep(edanim_nearest_particle, step, SelectedParam()->particle_count);
        else if (!SelectedEmitter())
            edanimDetermineNearestParticle(-1.0f);
        // Tested again because the search finds nothing in a slot without emitters.
        if (SelectedEmitter()) {
            const AnimParam *param = SelectedParam();
            KHVEC at;
            const KHVEC base = SelectedPosition();
            KhVecAdd(&at, &base, &param->particle_offset[edanim_nearest_particle]);
            // Putting the camera on the emitter also lets the selection hold, since edanimProc
            // searches from the camera position right afterwards.
            edcamSetPos(&at);
            // Takes over the effect type, so that Cross can place another emitter of the same
            // kind.
            edanim_particle_type = param->particle_type[edanim_nearest_particle];
        }
        return;
    }
    // Emitter mode needs a slot to work on. Without one, Square is ignored and the code below runs
    // as usual.
    if (pressed & KHPAD_SQUARE && SelectedParam()) {
        edanim_particle_mode = 1;
        edanim_nearest_particle = -1;
        return;
    }
    if (edanim_nearest != -1 && step)
        Select(edStep(edanim_nearest, step, SpecialCount()));
    else if (edanim_nearest == -1)
        edanimDetermineNearestAnim(-1.0f);
    if (edanim_nearest != -1) {
        const KHVEC at = SelectedPosition();
        edcamSetPos(&at);
    }
}

static void Cross(void)
{
    if (edanim_particle_mode) {
        edanimParticleCreate(&edanim_cam_pos);
    } else if (edanim_nearest != -1 && edanimFindParam(edanim_nearest) == -1) {
        // The search above keeps a special from getting a second slot here. When all slots are
        // used this is -1, and the special simply stays without parameters.
        int slot = edanimParamCreate(edanim_nearest);
        edanim_nearest_param_id = slot;
    }
}

static void Triangle(void)
{
    if (edanim_particle_mode) {
        if (SelectedEmitter())
            edanimParticleDestroy(edanim_nearest_particle);
    } else if (SelectedParam()) {
        edanimParamDestroy(edanim_nearest_param_id);
        // The special itself stays selected, so Cross can give it a new slot.
        edanim_nearest_param_id = -1;
    }
}

static void DoInput(KHPAD *pad)
{
    bool select = pad->buttons & KHPAD_SELECT;
    if (select)
        SelectInput(pad->buttons_pressed);
    else
        edcamMove(pad);
    // Read after either kind of movement, so that placing and searching use this frame's position.
    edcamGetPosAng(&edanim_cam_pos, &edanim_cam_ax, &edanim_cam_ay);
    // With Select held, Square switches the mode; going on would open the options menu with the
    // same press.
    if (select)
        return;
    unsigned int pressed = pad->buttons_pressed;
    if (pressed & KHPAD_SQUARE)
        edanim_active_menu = edanim_options_menu;
    if (pressed & KHPAD_CROSS)
        Cross();
    // Tests the held button, not the press, so the emitter follows the camera until Circle is
    // released.
    if (pad->buttons & KHPAD_CIRCLE && edanim_particle_mode && SelectedEmitter())
        edanimParticlePlace(edanim_nearest_particle, &edanim_cam_pos);
    if (pressed & KHPAD_TRIANGLE)
        Triangle();
}

int edanimProc(KHPAD *pad, float frame_time)
{
    // Input and selection stand still while a menu is open, so the field pointers handed to it
    // keep referring to the selected slot.
    if (edanim_active_menu) {
        eduiMenuProcess(edanim_active_menu, pad, frame_time);
        return 0;
    }
    DoInput(pad);
    if (edanim_particle_mode)
        edanimDetermineNearestParticle(1.0f);
    else
        edanimDetermineNearestAnim(1.0f);
    if (pad->buttons_pressed & KHPAD_START) {
        // Emitter mode holds animations back in edanimUpdateObjects, so it must not outlast the
        // session.
        edanim_particle_mode = 0;
        return 1;
    }
    return 0;
}

// Drawing.

static void DrawInfoBox(void)
{
    edbitsDrawInfoBox(edanim_mtl_zoff, ed_fnt);
    const char *name = SpecialName(edanim_nearest);
    KhFntPrintEx(EDBITS_INFO_X, EDBITS_INFO_LINE_Y, 0, "Curr Spcl: %s", name ? name : "<none>");
    const AnimParam *param = SelectedParam();
    int line = EDBITS_INFO_LINE_Y + EDBITS_INFO_STEP;
    KhFntPrintEx(EDBITS_INFO_X, line, 0, param ? "Params: Yes" : "Params: No");
    if (edanim_particle_mode && param) {
        int type = edanim_particle_type;
        // The range is tested before debtab is indexed, and an empty table entry also shows as
        // none.
        const char *effect = type > 0 && type < DEB_TYPES && debtab[type] ? debtab[type]->name : "<none>";
        KhFntPrintEx(EDBITS_INFO_INDENT_X, line + EDBITS_INFO_STEP, 0, "Particles: %d (Max %d)",
                     param->particle_count, (int)EDANIM_EMITTERS);
        KhFntPrintEx(EDBITS_INFO_INDENT_X, line + 2 * EDBITS_INFO_STEP, 0, "Select Type: %s", effect);
    }
    edbitsPrintCameraPos(&edanim_cam_pos);
}

void edanimRender(void)
{
    edcamSet();
    edbitsDrawAxisCursor(&edanim_cam_pos, edanim_mtl);
    DrawInfoBox();
    if (edanim_nearest != -1) {
        AnimParam *param = SelectedParam();
        // Green marks emitter mode, white a special with a slot, grey one without.
        unsigned int colour = edanim_particle_mode ? GREEN : param ? EDBITS_WHITE : NO_SLOT_GREY;
        const KHVEC at = SelectedPosition();
        edbitsDrawCube(0, 0, colour, edanim_mtl_zoff, at.x, at.y, at.z, 0.5f, 0.5f, 0.5f);
        if (edanim_particle_mode && param) {
            const EdEmitters emitters = Emitters(param);
            edDrawEmitters(&emitters, &at, edanim_nearest_particle, edanim_mtl_zoff);
        }
    }
    if (edanim_active_menu) {
        KhFntScale(12, 12);
        eduiMenuRender(edanim_active_menu);
    }
}

// Menus.

static bool SwitchFields(EdSwitchFields *fields)
{
    // The menus get the addresses of the slot's own fields, so a change takes effect without a
    // copy back.
    AnimParam *param = SelectedParam();
    if (!param)
        return false;
    *fields = {&param->switch_type, &param->switch_id, &param->switch_delay, &param->switch_var};
    return true;
}

static bool EmitterFields(EdEmitterFields *fields)
{
    AnimParam *param = SelectedParam();
    // This also covers a null param, which is why the pointers below need no test of their own.
    if (!SelectedEmitter())
        return false;
    *fields = {&param->particle_rate[edanim_nearest_particle], &param->particle_switch[edanim_nearest_particle]};
    return true;
}

static const EdMenus edanim_menus = {&edanim_switch_menu, &edanim_switchtype_menu, &edanim_particletype_menu,
                                     &edanim_localparticle_menu, 13, SwitchFields, EmitterFields,
                                     &edanim_particle_type};

// The options menu is only deactivated, not dropped, so Square can open it again.
static void CloseChain(EDUIMENU *, EDUIMENU *) { edanim_active_menu = nullptr; }

static void DropParticleMenu(EDUIMENU *, EDUIMENU *) { edDropMenu(&edanim_particle_menu); }

static void OpenParticleTypeMenu(EDUIMENU *menu, EDUIITEM *, unsigned int)
{
    edOpenParticleTypeMenu(&edanim_menus, menu);
}

static void OpenEmitterMenu(EDUIMENU *menu, EDUIITEM *, unsigned int) { edOpenEmitterMenu(&edanim_menus, menu); }

static void OpenParticleMenu(EDUIMENU *menu, EDUIITEM *, unsigned int)
{
    if (!SelectedParam())
        return;
    EDUIMENU *particles =
        edSubMenu(menu, &edanim_particle_menu, 250, 300, DropParticleMenu, "Attached Particles");
    const unsigned int *colours = edui_standard_colours;
    edAdd(particles, eduiItemSelCreate(0, colours, 0, 0, OpenParticleTypeMenu, "Particle Type..."));
    // Decided when the menu opens; the selection cannot change while it is shown.
    if (SelectedEmitter())
        edAdd(particles, eduiItemSelCreate(0, colours, 0, 0, OpenEmitterMenu, "Current Particle Settings..."));
}

static void OpenSwitchMenu(EDUIMENU *menu, EDUIITEM *, unsigned int) { edOpenSwitchMenu(&edanim_menus, menu); }

static void SaveParams(EDUIMENU *menu, EDUIITEM *, unsigned int)
{
    char name[FILE_NAME_BYTES];
    // If no name can be formed, nothing is written and the report is an error.
    bool saved = edbitsFileName(name, sizeof name, "%s\\Anims.dat", "%s.anm") && edanimFileSave(name);
    edReport(menu, saved ? "Saved OK" : "File Save Error", saved);
}

// A missing or empty file loads nothing and leaves the slots, which is no
// error; a file that is there and cannot be read is one.
static void LoadParams(EDUIMENU *menu, EDUIITEM *, unsigned int)
{
    char name[FILE_NAME_BYTES];
    // The order matters: the size is asked for only once the name is formed, and the file is read
    // only if it has content.
    bool loaded = edbitsFileName(name, sizeof name, "%s\\Anims.dat", "%s.anm") &&
                  (KhFileSize(name) <= 0 || edanimFileLoad(name));
    edReport(menu, loaded ? "Loaded OK" : "File Load Error", loaded);
}

static void BuildOptionsMenu(void)
{
    edDropMenu(&edanim_options_menu);
    EDUIMENU *menu = eduiMenuCreate(70, 70, 220, 300, ed_fnt, CloseChain, "Options");
    edanim_options_menu = menu;
    const unsigned int *colours = edui_standard_colours;
    edAdd(menu, eduiItemSelCreate(0, colours, 0, 0, OpenParticleMenu, "Attached Particles..."));
    edAdd(menu, eduiItemSelCreate(0, colours, 0, 0, OpenSwitchMenu, "Switch Properties..."));
    edAdd(menu, eduiItemSelCreate(0, colours, 0, 0, SaveParams, "Save Params"));
    edAdd(menu, eduiItemSelCreate(0, colours, 0, 0, LoadParams, "Load Params"));
}
