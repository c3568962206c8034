// The HUD's counters.
#include "demogame/panel.h"

PanelItem plr_berrixs, plr_crates, plr_lives, plr_crystal, plr_crategem, plr_bonusgem, plr_bonus_berrixs;
int force_panel_berrix_update, force_panel_crate_update, force_panel_lives_update, force_panel_items_update;
