// The HUD panel: the counters and their slides, the player's crate and fruit
// totals, and everything drawn over the 3D view in camera space: counters,
// icons, game messages, checkpoint letters, the time trial, the glider
// read-outs, panel debris and the pause word.
#pragma once

#include "kh3d/khgscn.h"

#include <cstddef>

typedef struct Creature Creature;

typedef struct PanelItem {
    short count; // the real value
    short shown; // runs after count
    signed char slide; // 0 hidden to 30 shown
    signed char hold;  // frames left fully shown
    unsigned char tick; // frames before shown steps
} PanelItem;

extern PanelItem plr_berrixs, plr_crates, plr_lives, plr_crystal, plr_crategem, plr_bonusgem, plr_bonus_berrixs;
// frames the counters stay pulled into view
extern int force_panel_berrix_update, force_panel_crate_update, force_panel_lives_update, force_panel_items_update;

// this update's crate results
extern int crates_destroyed, bonus_crates_destroyed, old_bonus_crates, save_bonus_crates_destroyed;

// Layout: screen x from -1 at the left to 1 at the right, y from -1 at the
// bottom to 1 at the top; sizes are scale factors.
extern float DIVPANEL3D, PANELSY, BERRIXOBJSX, BERRIXTXTSX, CRATEOBJSX, CRATETXTSX, LIVESOBJSX, LIVESTXTSX;
extern float BONUSPANELSY, BONUSBERRIXOBJSX, BONUSBERRIXTXTSX, BONUSCRATEOBJSX, BONUSCRATETXTSX, BONUSLIVESOBJSX,
    BONUSLIVESTXTSX;
extern int GliderPanelOn;
extern float PANELBLIMPX, PANELBLIMPY, PANELBLIMPZ, PANELBLIMPSCALE;
extern float PANELCANVASX, PANELCANVASY, PANELCANVASZ, PANELCANVASSCALE;
extern float CHECKPOINT3DSCALE, CHECKPOINT3DSEPERATION, CHECKPOINT3DHEIGHT;
extern float PANEL3DMULX, PANEL3DMULY; // HUD units to camera space, set by each DrawPanel

// screendump: a screen dump runs, and the pause state it froze
extern int screendump, save_paused, PANELOFF;

enum { MESSAGE_BYTES = 32, PANEL_DEBRIS = 32 };
extern char message_txt[MESSAGE_BYTES];

typedef struct PanelDebrisInfo {
    int obj; // ObjTab row
    float life; // seconds
    float gravity; // per frame
} PanelDebrisInfo;

typedef struct PanelDebris {
    const PanelDebrisInfo *info;
    float x, y, xv, yv;
    float age; // seconds
    float scale;
    unsigned short xrot, yrot;
    unsigned char obj, kind, active;
} PanelDebris;

extern PanelDebrisInfo PDebInfo[2];
extern PanelDebris PDeb[PANEL_DEBRIS];
extern int i_pdeb;

void UpdatePanelItem(PanelItem *item, int force, int auto_show);
void UpdatePlayerStats(Creature *player);
void DrawPanel(void);
void DrawGameMessage(const char *text, int frame);
void Draw3DCheckpointLetters(void);
void ScreenMessage(const char *text, float seconds);
// "%.3i%%" with its leading zeros blank, the last digit kept: the glider's health.
void FormatPanelPercent(char *out, size_t size, int percent);
void DrawPanel3DObject(unsigned short xrot, unsigned short yrot, KHGSCENE *scene, KHSPECIAL *special, float x,
                       float y, float z, float sx, float sy, float sz);
void DrawPanel3DTempCharacter(unsigned short xrot, unsigned short yrot, float x, float y, float z, float scale);
void ResetPanelDebris(void);
void AddPanelDebris(int kind, float x, float y);
void UpdatePanelDebris(void);
void DrawPanelDebris(void);
