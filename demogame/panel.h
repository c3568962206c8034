// The HUD's counters and their forced display. Data only until the HUD's
// code lands.
#pragma once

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
