// The editor shell: editor modules register a descriptor; the shell lists
// them in its main menu, runs the chosen one's input and drawing, reads and
// writes the level editor file in which every module keeps a block, owns
// the editor camera and its configuration menu. In play only its hold of
// the game character's position is used.
#pragma once

#include "khcore/khfile.h"
#include "khmath/khvec.h"

typedef struct KHFONT KHFONT;
typedef struct KHMTX KHMTX;
typedef struct KHPAD KHPAD;
typedef struct KHCAMERA KHCAMERA;
typedef struct EDUIMENU EDUIMENU;
typedef struct EDUIITEM EDUIITEM;

enum { EDMAIN_FILE_NAME_BYTES = 256 };

// A module's descriptor, one static record in each module.
typedef struct EDDESC {
    struct EDDESC *next, *prev;
    const char *name; // shown in the main menu
    void (*init)(void);
    void (*close)(void);
    // When chosen in the main menu, with that item's select arguments.
    void (*enter)(EDUIMENU *menu, EDUIITEM *item, unsigned int buttons);
    void (*apply)(void);        // kept for the module; the shell never calls it
    void (*write)(KHFILE file); // its block's content; 0: no block
    void (*read)(KHFILE file);  // inside a block of its id; 0: none
    char id[4];                 // the block id, four characters
    // Per frame while the module has control; non-zero gives it back.
    int (*proc)(KHPAD *pad, float frame_time);
    void (*render)(void);
} EDDESC;

extern KHFONT *ed_fnt; // the editor font the modules draw with

// The shell's state.
extern int ed_init;          // 1 between edmainInit and edmainClose
extern EDDESC *ed_list;      // the registry's head
extern EDDESC *ed_curr;      // the current module
extern int ed_module_active; // a module has control
extern EDUIMENU *ed_main_menu, *ed_cfg_menu;
extern KHCAMERA *edmaincam;
extern int editor_return;                         // 1 asks the game to leave the editor
extern char ed_levelfile[EDMAIN_FILE_NAME_BYTES]; // empty: no file

int edmainRegister(EDDESC *desc); // closes a running shell first
int edmainInit(KHFONT *font, const char *level_file);
void edmainClose(void);
int edmainProcess(KHPAD *pad, float frame_time); // editor_return
void edmainRender(void);
void edmainSetCamera(const KHMTX *matrix);
void edmainSetReturn(int value);
void edmainReadLevelFile(void);
void edmainCreateMainMenu(void);
void edmainMainMenuProc(KHPAD *pad, float frame_time);
void edmainMainMenuRender(void);

void edmainRegisterLocVec(KHVEC *position);
KHVEC *edmainQueryLocVec(void); // null when none was registered

// The menus' routines.
void cbMMRegSel(EDUIMENU *menu, EDUIITEM *item, unsigned int buttons);
void cbMMReloadAll(EDUIMENU *menu, EDUIITEM *item, unsigned int buttons);
void cbMMReloadCurr(EDUIMENU *menu, EDUIITEM *item, unsigned int buttons);
void cbMMSaveAll(EDUIMENU *menu, EDUIITEM *item, unsigned int buttons);
void cbMMEditorConfig(EDUIMENU *menu, EDUIITEM *item, unsigned int buttons);
void cbMMReturnToApp(EDUIMENU *menu, EDUIITEM *item, unsigned int buttons);
void cbMMCancel(EDUIMENU *menu, EDUIMENU *former_parent);
void cbmcfgCancel(EDUIMENU *menu, EDUIMENU *former_parent);
void cbmcfgCameraSpeed(EDUIMENU *menu, EDUIITEM *item, unsigned int buttons);
void popmcbOkay(EDUIMENU *menu, EDUIITEM *item, unsigned int buttons);
void popmcbCancel(EDUIMENU *menu, EDUIMENU *former_parent);
