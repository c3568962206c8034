// Crate types and behaviour; see crate_type.h.
#include "demogame/crate_type.h"

CrateType crate_list[CRATE_TYPES] = {
    {{}, 0, "wireframe_crate", -1},
    {{}, 1, "crate", -1},
    {{}, 2, "vromp_crate", -1},
    {{}, 3, "oru_oru_crate", 74},
    {{}, 4, "uparrow_crate", 72},
    {{}, 5, "question_crate", -1},
    {{}, 6, "bouncy_crate", 71},
    {{}, 7, "checkpoint_crate", 75},
    {{}, 8, "changer_crate", -1},
    {{}, 9, "tnt_crate", -1},
    {{}, 10, "time1_crate", -1},
    {{}, 11, "time2_crate", -1},
    {{}, 12, "time3_crate", -1},
    {{}, 13, "uparrow_steel_crate", 73},
    {{}, 14, "exclamation_crate", 76},
    {{}, 15, "steel_crate", -1},
    {{}, 16, "nitro_crate", -1},
    {{}, 17, "nitro_exploder_crate", 77},
    {{}, 18, "proximity_crate", -1},
    {{}, 19, "reinforced_crate", 78},
    {{}, 20, "crate_open", -1},
    {{}, 21, "tnt3_crate", -1},
    {{}, 22, "tnt2_crate", -1},
    {{}, 23, "tnt1_crate", -1},
    {{}, 24, "pella_crate", -1},
    {{}, 25, "construction1", -1},
    {{}, 26, "construction3", -1},
    {{}, 27, "construction2", -1},
};

int extra_life_crates, mask_crates;
int DESTRUCTIBLEBONUSCRATECOUNT;
int temp_crate_bounce;
float CRATEGRAVITY = -0.005f, CRATEHOPSPEED = 0.045f, METALCRATEBOUNCESPEED = 0.14f, JUMPONCRATEBREAKSPEED = 0.0f,
      FALLONCRATEBREAKSPEED = 1.0f / 12;
