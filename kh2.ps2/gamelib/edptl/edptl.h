// The level's placed emitters, the effect files that store them with the
// effect types (and their memory-card form), and the upkeep of both tables.
#pragma once

#include "gamelib/debris/debris.h"
#include "host/hostmc.h"
#include "khcore/khfile.h"
#include "khmath/khvec.h"

#include <cstdint>

// EDPP_EMITTERS is the fixed size of edpp_ptls. The upkeep loops walk the whole table and skip
// free slots, so used slots may lie anywhere from 0 to 191 with gaps between them.
enum {
    EDPP_EMITTERS = 192,
    EDPP_FILE_VERSION = 10, // the version written; readers take 1 to 10
};

// A slot is in use exactly when key is not -1; the upkeep code tests nothing else, so the other
// fields of a free slot may hold leftovers. Slots are freed in place and not packed together. Gaps
// are closed only in the type table, so it is the type field that gets renumbered.
typedef struct PlacedEmitter {
    KHVEC position;
    // Indexes effecttypes and debtab. TidyAllEffects rewrites it when the type moves to a lower
    // index, and changes the type in the emitter's instance along with it, so the two stay in
    // agreement. Don't keep a copy of this index across a tidy.
    int type; // effect type index
    // Indexes debkeydata when it lies from 0 to DEB_KEYS - 1. Another value that isn't -1 still
    // marks the slot as used, but the upkeep code then treats the emitter as having no instance
    // and leaves debkeydata alone.
    int key;  // instance, -1 = free slot
    short grav_rot[2]; // draw orientation: z, then y
    short emit_rot[2]; // emit orientation: z, then y
    int start_phase;
    char effect_name[DEB_NAME_BYTES];
    int switch_type;
    int switch_id;
    float switch_value;
} PlacedEmitter;

// Starts out zero-filled, and a key of 0 reads as a used slot holding instance 0. ParticleReset
// therefore has to set the keys to -1 before other code scans the table.
extern PlacedEmitter edpp_ptls[EDPP_EMITTERS];
// Freeing emitters through the two table-wide calls below does not clear this.
// edppDetermineNearest checks the range and that the slot is still used before it keeps the old
// highlight.
extern int edpp_nearest;   // highlighted emitter, -1 none
// ParticleReset puts it back to 0; edppDestroyAllParticles leaves it where it was.
extern int edpp_nextalloc; // where the search for a free slot starts
// edppDetermineNearest measures from here. An emitter at exactly this position gives a squared
// distance of 0, which is what lets the current highlight stay put.
extern KHVEC edpp_cam_pos; // the positioner's cursor

// Effect files: list 0 general, 1 level, 2 all. 1 done, 0 failed.
int edppLoadEffects(const char *path, signed char list);
int edppMergeEffects(const char *path, signed char list);
int edppSaveEffects(const char *path, signed char list);
void FileLoadSingleEffectType(EffectType *type, KHFILE file, int version, signed char list);
void MemCardLoadSingleEffectType(EffectType *type, int card_file, int version);
void edppRestartAllEffectsInLevel(void);

// Upkeep.
void ParticleReset(void);
// Passes each used slot's instance to DebFreeInstantly and then sets the key to -1 itself, so the
// slot ends up free whatever the call leaves there. ParticleReset only writes the -1 and frees no
// instance, so it is no substitute while instances are live.
void edppDestroyAllParticles(void);
// Clears debtab from index 1 up and sets effect_types_used to 1. Entry 0 is kept because
// TidyAllEffects copies effecttypes[0] over each entry it vacates. Placed emitters are not touched
// and keep their type index, though its debtab entry is now null.
void edppDestroyAllEffects(void);
// Forwards the pointer itself to edmainRegisterLocVec, with no copy of the vector and no null
// check on the way.
void edppRegisterPointerToGameCharLocation(KHVEC *position);
// A highlight lying exactly on the cursor is kept without a scan, whatever the limit, so emitters
// sharing a spot don't steal it from each other. Otherwise the limit shrinks to each closer
// distance found. With limit 100 (10 units) and squared distances 150, 90, 90 and 40, slot 1 is
// taken, slot 2 fails the strict comparison and slot 3 wins. If nothing is closer than the limit,
// edpp_nearest becomes -1.
void edppDetermineNearest(float limit); // squared distance; negative: no limit
// Fills each gap with the next live type above it, so the order is kept: types at 1, 3 and 5 end
// at 1, 2 and 3. Placed emitters and their instances, the render stack, edpp_create_type and
// edptl_clipboard_entry are redirected along with the move. An EffectType pointer or index held
// anywhere else may name a different or blank type afterwards and must be fetched again.
// effect_types_used is read but not changed.
void TidyAllEffects(void);
// Recomputes max_particles from life, gen_rate and the on and off times, held between 1 and 32767,
// then reallocates the instances of placed emitters that use the type. A life of 2 seconds is 120
// frames, so a gen_rate of 3 with no off time gives 360. Instances are matched by address, so pass
// the entry in effecttypes and not a copy.
void UpdateTotalPtls(EffectType *type);

// The particle positioner: the editor module that places emitters and edits
// effect types through its menus.
typedef struct EDDESC EDDESC;
// Left incomplete, as are its neighbours, so this header needs no user-interface includes.
// Pointers work as they are; code that reads a member or takes a size needs the full definition.
typedef struct EDUIMENU EDUIMENU;
typedef struct EDUIITEM EDUIITEM;
typedef struct KHMTL KHMTL;
typedef struct KHPAD KHPAD;

enum {
    EDPP_LEVEL_NAME_BYTES = 256,
    EDPP_MC_DIR_ENTRIES = 10,
    EDPP_MC_NAME_BYTES = 32, // 31 characters
};

// What the d-pad edits.
enum { EDPP_DPAD_EMIT_ROTATE, EDPP_DPAD_GRAV_ROTATE, EDPP_DPAD_OFFSET };

extern EDDESC edptldesc;
// A type index, so TidyAllEffects changes it when that type moves down. A value of -1 matches no
// type and passes through a tidy unchanged.
extern int edpp_create_type; // -1 none
extern int edpp_rotz, edpp_roty;         // gravity orientation
extern int edpp_emitrotz, edpp_emitroty; // emit orientation
extern int edpp_offset;                  // start phase
extern int edpp_dpad_mode;
// Uses the numbering of the effect file functions' list argument, but without their 2 for all.
extern signed char edpp_effect_list; // 0 general, 1 level
// The clipboard refers to an entry of the type table by index. TidyAllEffects follows it if the
// entry moves.
extern int edptl_clipboard_entry;    // -1 none
extern int superscale;               // 1 to 20, multiplies slider ranges
extern int edpp_snap_enabled;
extern EDUIMENU *edpp_active_menu; // 0: the 3D view has the pad
extern int edpp_cam_ax, edpp_cam_ay;
extern KHVEC entry_position;
extern int edpp_first_time_this_level;
extern KHMTL *edpp_mtl, *edpp_boxmtl;
extern char levelfilename[EDPP_LEVEL_NAME_BYTES];
extern signed char levelfilenametype; // 1 a level folder, 2 a base name

void edppRegisterLevel(const char *name, signed char kind);
// Check for -1 before using the result as an index into edpp_ptls.
int edppPtlCreate(const KHVEC *position, int type); // the slot, -1 none
int edppPtlPlace(int slot, const KHVEC *position);
void edppPtlDestroy(int slot);
int edppPtlChangeType(int slot, int type);
void edppInit(void);
void edppEnter(EDUIMENU *menu, EDUIITEM *item, unsigned int buttons);
void edppApply(void);
int edppProc(KHPAD *pad, float frame_time);
void edppRender(void);
void edppClose(void);
void edppWrite(KHFILE file);
void edppRead(KHFILE file);
void edppDrawSpheres(const EffectType *type, const DebrisKey *key);
float edppCollisionRadius(const EffectType *type, float age); // age over life
void edppDrawCube(int angle_z, int angle_y, unsigned int colour, float x, float y, float z, float scale_x,
                  float scale_y, float scale_z);

// The positioner's menus.
extern EDUIMENU *ptloptmenu, *ptlgcodemenu, *ptltypemenu, *ptldatamenu, *ptlgsortmenu, *effectlistmenu, *namemenu,
    *ptlclipmenu, *dpadmodemenu, *sscalemenu, *edptl_switch_menu, *edptl_switchtype_menu;
extern const unsigned int edpp_colours[4];

// The positioner's menus and callbacks work on the highlighted emitter's
// type; null without a highlight.
PlacedEmitter *edppHighlighted(void);
EffectType *edppHighlightedType(void);
// A submenu: made at (70, 70), filled, then shown below its parent moved by
// (10, 40). Closing detaches a menu and runs its cancel routine.
EDUIMENU *edppMenuCreate(int w, int h, void (*cancel)(EDUIMENU *, EDUIMENU *), const char *title);
void edppMenuShow(EDUIMENU *parent, EDUIMENU *menu);
EDUIITEM *edppAddItem(EDUIMENU *menu, EDUIITEM *item);
// Items with the positioner's colours; check items share group 1.
EDUIITEM *edppAddSel(EDUIMENU *menu, intptr_t value, void (*select)(EDUIMENU *, EDUIITEM *, unsigned int),
                     const char *text);
EDUIITEM *edppAddCheck(EDUIMENU *menu, intptr_t value, bool set, void (*select)(EDUIMENU *, EDUIITEM *, unsigned int),
                       const char *text);
float edppSliderValue(const EDUIITEM *item);
// A text entered into a name of the given size; longer text is cut.
void edppCopyName(char *name, int size, const char *text);
int edppSliderInt(const EDUIITEM *item);
void edppCloseMenu(EDUIMENU *menu);
void edppDestroyMenu(EDUIMENU **global);
void edppBuildOptionsMenu(void);
void edppBuildGenCodeMenu(void);

void cbPtlCancel(EDUIMENU *menu, EDUIMENU *former_parent);
// Item callbacks share this signature and cancel routines the one above. They have to match the
// function pointers taken by edppAddSel, edppAddCheck and edppMenuCreate exactly, even where a
// parameter goes unused.
void cbPtlSnapToggle(EDUIMENU *menu, EDUIITEM *item, unsigned int buttons);
void edptlcbJumpToGameLocation(EDUIMENU *menu, EDUIITEM *item, unsigned int buttons);
void cbPtlSelGCode(EDUIMENU *menu, EDUIITEM *item, unsigned int buttons);
void cbEffectListMenu(EDUIMENU *menu, EDUIITEM *item, unsigned int buttons);
void cbSelEffectList(EDUIMENU *menu, EDUIITEM *item, unsigned int buttons);
void cbCancelEffectListMenu(EDUIMENU *menu, EDUIMENU *former_parent);
void cbPtlTypeMenu(EDUIMENU *menu, EDUIITEM *item, unsigned int buttons);
void cbPtlSelType(EDUIMENU *menu, EDUIITEM *item, unsigned int buttons);
void cbPtlAddEffect(EDUIMENU *menu, EDUIITEM *item, unsigned int buttons);
void cbPtlCancelTypeMenu(EDUIMENU *menu, EDUIMENU *former_parent);
void cbPtlDataMenu(EDUIMENU *menu, EDUIITEM *item, unsigned int buttons);
void cbPtlDeleteEffect(EDUIMENU *menu, EDUIITEM *item, unsigned int buttons);
void cbPtlCopyEffect(EDUIMENU *menu, EDUIITEM *item, unsigned int buttons);
void cbPtlCancelDataMenu(EDUIMENU *menu, EDUIMENU *former_parent);
void cbChangeNameMenu(EDUIMENU *menu, EDUIITEM *item, unsigned int buttons);
void cbChangeName(EDUIMENU *menu, EDUIITEM *item, unsigned int buttons);
void cbCancelChangeNameMenu(EDUIMENU *menu, EDUIMENU *former_parent);
void edptlcbClipboardMenu(EDUIMENU *menu, EDUIITEM *item, unsigned int buttons);
void edptlcbCutClipboard(EDUIMENU *menu, EDUIITEM *item, unsigned int buttons);
void edptlcbPasteClipboard(EDUIMENU *menu, EDUIITEM *item, unsigned int buttons);
void edptlcbEmptyClipboard(EDUIMENU *menu, EDUIITEM *item, unsigned int buttons);
void edptlcbCancelClipboardMenu(EDUIMENU *menu, EDUIMENU *former_parent);
void cbPtlGSortMenu(EDUIMENU *menu, EDUIITEM *item, unsigned int buttons);
void cbPtlSelGSort(EDUIMENU *menu, EDUIITEM *item, unsigned int buttons);
void cbPtlCancelGSortMenu(EDUIMENU *menu, EDUIMENU *former_parent);
void cbPtlSScaleMenu(EDUIMENU *menu, EDUIITEM *item, unsigned int buttons);
void cbPtlChangeSScale(EDUIMENU *menu, EDUIITEM *item, unsigned int buttons);
void cbPtlCancelSScaleMenu(EDUIMENU *menu, EDUIMENU *former_parent);
void edptlcbDpadModeMenu(EDUIMENU *menu, EDUIITEM *item, unsigned int buttons);
void edptlcbSetDpadMode(EDUIMENU *menu, EDUIITEM *item, unsigned int buttons);
void edptlcbCancelDpadModeMenu(EDUIMENU *menu, EDUIMENU *former_parent);
void edptlcbSwitchMenu(EDUIMENU *menu, EDUIITEM *item, unsigned int buttons);
void edptlcbSetSwitchId(EDUIMENU *menu, EDUIITEM *item, unsigned int buttons);
void edptlcbSetSwitchVar(EDUIMENU *menu, EDUIITEM *item, unsigned int buttons);
void edptlcbCancelSwitchMenu(EDUIMENU *menu, EDUIMENU *former_parent);
void edptlcbSwitchTypeMenu(EDUIMENU *menu, EDUIITEM *item, unsigned int buttons);
void edptlcbSetSwitchType(EDUIMENU *menu, EDUIITEM *item, unsigned int buttons);
void edptlcbCancelSwitchTypeMenu(EDUIMENU *menu, EDUIMENU *former_parent);
// The current type's deletion, shared by "Delete Effect" and the clipboard.
void edppDeleteType(int type);

// File and memory-card commands.
extern McDirEntry mcdir[EDPP_MC_DIR_ENTRIES];
extern int mcresult;
extern char mcfilename[EDPP_MC_NAME_BYTES];
extern EDUIMENU *memcardmenu, *loadeffectsmenu, *mergeeffectsmenu, *deleteeffectsmenu, *filenamemenu, *confirmmenu,
    *messagemenu;
void CreateMessageMenu(EDUIMENU *chain, const char *text, int success);
void cbCancelMessageMenu(EDUIMENU *menu, EDUIMENU *former_parent);
void cbFileSaveEffects(EDUIMENU *menu, EDUIITEM *item, unsigned int buttons);
void cbFileLoadEffects(EDUIMENU *menu, EDUIITEM *item, unsigned int buttons);
void cbMemCardMenu(EDUIMENU *menu, EDUIITEM *item, unsigned int buttons);
void cbCancelMemCardMenu(EDUIMENU *menu, EDUIMENU *former_parent);
void cbMemCardSaveEffects(EDUIMENU *menu, EDUIITEM *item, unsigned int buttons);
void cbMemCardLoadEffects(EDUIMENU *menu, EDUIITEM *item, unsigned int buttons);
void cbMemCardMergeEffects(EDUIMENU *menu, EDUIITEM *item, unsigned int buttons);
void cbMemCardDeleteEffects(EDUIMENU *menu, EDUIITEM *item, unsigned int buttons);
void cbMemCardLoadEffectsMenu(EDUIMENU *menu, EDUIITEM *item, unsigned int buttons);
void cbMemCardMergeEffectsMenu(EDUIMENU *menu, EDUIITEM *item, unsigned int buttons);
void cbMemCardDeleteEffectsMenu(EDUIMENU *menu, EDUIITEM *item, unsigned int buttons);
void cbMemCardCancelLoadEffectsMenu(EDUIMENU *menu, EDUIMENU *former_parent);
void cbMemCardCancelMergeEffectsMenu(EDUIMENU *menu, EDUIMENU *former_parent);
void cbMemCardCancelDeleteEffectsMenu(EDUIMENU *menu, EDUIMENU *former_parent);
void cbChangeFileNameMenu(EDUIMENU *menu, EDUIITEM *item, unsigned int buttons);
void cbChangeFileName(EDUIMENU *menu, EDUIITEM *item, unsigned int buttons);
void cbCancelChangeFileNameMenu(EDUIMENU *menu, EDUIMENU *former_parent);
void cbMemCardEraseConfirm(EDUIMENU *menu, EDUIITEM *item, unsigned int buttons);
void cbConfirmMenuNo(EDUIMENU *menu, EDUIITEM *item, unsigned int buttons);
void cbMemCardErase(EDUIMENU *menu, EDUIITEM *item, unsigned int buttons);
void cbCancelConfirmMenu(EDUIMENU *menu, EDUIMENU *former_parent);

// Effect files on the memory card (the card file open): 1 done, 0 failed.
// A load or merge reads and checks the whole file before the tables change.
int edppCardSaveEffects(int card_file);
int edppCardLoadEffects(int card_file);
// The third result means a plain nonzero test would take a version that is too low for success;
// compare with 1.
int edppCardMergeEffects(int card_file); // -1 when the version is too low

// The effect editors, on the highlighted emitter's type.
extern EDUIITEM *grad_item, *grad_alpha_item, *grad_size_w_item, *grad_size_h_item, *grad_size_min_item,
    *grad_size_max_item, *grad_rot_item, *grad_rot_min_item, *grad_rot_max_item, *grad_jib_x_freq_item,
    *grad_jib_x_amp_item, *grad_jib_y_freq_item, *grad_jib_y_amp_item, *coll_env_item;
extern EDUIMENU *ptlcolmenu, *texturemenu, *textureselectmenu, *ptlemitmenu, *ptlemitvelmenu, *ptlgravmenu,
    *ptlvarstartmenu, *ptlvaremitmenu, *changegenratemenu, *etimemenu, *emittimemenu, *ptlcutoffmenu, *ptlsizemenu,
    *ptlrotmenu, *ptljibmenu, *collmenu;
// A full turn is 65536 units, so 90 degrees is 16384 and a 16-bit angle wraps exactly once per
// turn. The parentheses keep the quotient whole when a caller divides by the macro.
#define EDPP_DEGREE (65536.0f / 360.0f) // angle units
// This is 2 to the power 31, which a float holds exactly. The largest 31-bit integer rounds up to
// the same value as a float, so a quotient can reach 1.0 itself.
#define EDPP_RANDOM_RANGE 2147483648.0f // of the raw random number

void cbPtlColMenu(EDUIMENU *menu, EDUIITEM *item, unsigned int buttons);
void cbPtlApplyGrad(EDUIMENU *menu, EDUIITEM *item, unsigned int buttons);
void cbPtlCancelColMenu(EDUIMENU *menu, EDUIMENU *former_parent);
void cbPtlTextureMenu(EDUIMENU *menu, EDUIITEM *item, unsigned int buttons);
void cbPtlSelTextureType(EDUIMENU *menu, EDUIITEM *item, unsigned int buttons);
void cbPtlCancelTextureMenu(EDUIMENU *menu, EDUIMENU *former_parent);
void cbPtlTextureSelectMenu(EDUIMENU *menu, EDUIITEM *item, unsigned int buttons);
void cbPtlChangeTextureSelect(EDUIMENU *menu, EDUIITEM *item, unsigned int buttons);
void cbPtlEmitMenu(EDUIMENU *menu, EDUIITEM *item, unsigned int buttons);
void cbPtlCancelEmitMenu(EDUIMENU *menu, EDUIMENU *former_parent);
void cbPtlEmitVelMenu(EDUIMENU *menu, EDUIITEM *item, unsigned int buttons);
void cbPtlChangeEmitVel(EDUIMENU *menu, EDUIITEM *item, unsigned int buttons);
void cbPtlCancelEmitVelMenu(EDUIMENU *menu, EDUIMENU *former_parent);
void cbPtlGravMenu(EDUIMENU *menu, EDUIITEM *item, unsigned int buttons);
void cbPtlChangeGrav(EDUIMENU *menu, EDUIITEM *item, unsigned int buttons);
void cbPtlCancelGravMenu(EDUIMENU *menu, EDUIMENU *former_parent);
void cbPtlVarStartMenu(EDUIMENU *menu, EDUIITEM *item, unsigned int buttons);
void cbPtlCancelVarStartMenu(EDUIMENU *menu, EDUIMENU *former_parent);
void cbPtlVarEmitMenu(EDUIMENU *menu, EDUIITEM *item, unsigned int buttons);
void cbPtlCancelVarEmitMenu(EDUIMENU *menu, EDUIMENU *former_parent);
void cbPtlChangeX(EDUIMENU *menu, EDUIITEM *item, unsigned int buttons);
void cbPtlChangeY(EDUIMENU *menu, EDUIITEM *item, unsigned int buttons);
void cbPtlChangeZ(EDUIMENU *menu, EDUIITEM *item, unsigned int buttons);
void cbChangeGenRateMenu(EDUIMENU *menu, EDUIITEM *item, unsigned int buttons);
// The budget depends on the sign of gen_rate: positive is particles per frame, negative is one
// particle every that many frames, starting at frame 0. Over 60 frames, 2 gives 120 and -2 gives
// (60 + 2 - 1) / 2 = 30. A rate of 0 gives none, which UpdateTotalPtls raises to 1. max_particles
// follows a new rate only once UpdateTotalPtls has run.
void cbPtlChangeGenRate(EDUIMENU *menu, EDUIITEM *item, unsigned int buttons);
void cbCancelChangeGenRateMenu(EDUIMENU *menu, EDUIMENU *former_parent);
void cbChangeETimeMenu(EDUIMENU *menu, EDUIITEM *item, unsigned int buttons);
void cbPtlChangeETime(EDUIMENU *menu, EDUIITEM *item, unsigned int buttons);
void cbCancelChangeETimeMenu(EDUIMENU *menu, EDUIMENU *former_parent);
void cbPtlEmitTimeMenu(EDUIMENU *menu, EDUIITEM *item, unsigned int buttons);
void cbPtlChangeIvalOn(EDUIMENU *menu, EDUIITEM *item, unsigned int buttons);
// The budget adds the whole random on time to the on time, to cover the longest window: 10 plus 5
// random counts as 15 frames.
void cbPtlChangeIvalOnRan(EDUIMENU *menu, EDUIITEM *item, unsigned int buttons);
// The sign of off_time picks how the budget is counted. For a life of 100 frames, one particle per
// frame and a window of 10, an off time of 0 emits throughout and gives 100, and a negative one
// allows a single window and gives 10. An off time of 20 makes a cycle of 30: three whole cycles
// give 30, and the 10 frames left over add 10, so 40.
void cbPtlChangeIvalOff(EDUIMENU *menu, EDUIITEM *item, unsigned int buttons);
void cbPtlChangeIvalOffRan(EDUIMENU *menu, EDUIITEM *item, unsigned int buttons);
void cbPtlCancelEmitTimeMenu(EDUIMENU *menu, EDUIMENU *former_parent);
void cbPtlCutOffMenu(EDUIMENU *menu, EDUIITEM *item, unsigned int buttons);
void cbPtlChangeCutOff(EDUIMENU *menu, EDUIITEM *item, unsigned int buttons);
void cbPtlChangeCutOn(EDUIMENU *menu, EDUIITEM *item, unsigned int buttons);
void cbPtlChangeDrawCutOff(EDUIMENU *menu, EDUIITEM *item, unsigned int buttons);
void cbPtlCancelCutOffMenu(EDUIMENU *menu, EDUIMENU *former_parent);
void cbPtlSizeMenu(EDUIMENU *menu, EDUIITEM *item, unsigned int buttons);
void cbPtlApplySize(EDUIMENU *menu, EDUIITEM *item, unsigned int buttons);
void cbPtlCopySize(EDUIMENU *menu, EDUIITEM *item, unsigned int buttons);
void cbPtlCancelSizeMenu(EDUIMENU *menu, EDUIMENU *former_parent);
void cbPtlRotMenu(EDUIMENU *menu, EDUIITEM *item, unsigned int buttons);
void cbPtlApplyRot(EDUIMENU *menu, EDUIITEM *item, unsigned int buttons);
void cbPtlCancelRotMenu(EDUIMENU *menu, EDUIMENU *former_parent);
void cbPtlJibMenu(EDUIMENU *menu, EDUIITEM *item, unsigned int buttons);
void cbPtlApplyJib(EDUIMENU *menu, EDUIITEM *item, unsigned int buttons);
void cbPtlCancelJibMenu(EDUIMENU *menu, EDUIMENU *former_parent);
void cbPtlCollMenu(EDUIMENU *menu, EDUIITEM *item, unsigned int buttons);
void cbPtlApplyCollEnv(EDUIMENU *menu, EDUIITEM *item, unsigned int buttons);
void cbChangeNumCollSpheres(EDUIMENU *menu, EDUIITEM *item, unsigned int buttons);
void cbPtlDefaultCollEnv(EDUIMENU *menu, EDUIITEM *item, unsigned int buttons);
void cbPtlCancelCollMenu(EDUIMENU *menu, EDUIMENU *former_parent);
