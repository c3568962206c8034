// Scene-object files of any version, written field by field from the
// version table: the demo disc writes version 10, and a test can hold any
// count or cut any record.
#pragma once

#include "khmath/khvec.h"

#include <string>
#include <vector>

struct ObjectEmitterDesc {
    std::string name;
    int rate = 0, on_switch = 0;
    KHVEC offset = {0, 0, 0};
};

struct WaypointDesc {
    KHVEC pos = {0, 0, 0};
    float speed = 0;
    KHVEC rot = {0, 0, 0};
    int time = 0;
};

struct ObjectSoundDesc {
    float id = -1;
    float trigger = 1.0f;
    KHVEC offset = {0, 0, 0};
};

struct ObjectDesc {
    std::string name; // from version 2
    int special_index = 0; // version 1
    float anim_speed = 1.0f;
    int oscillate = 0, loop = 0;
    float anim_pause = 0;
    int switch_type = 0, switch_id = -1;
    float switch_var = 0, switch_delay = 0;
    std::vector<ObjectEmitterDesc> emitters; // versions 7 and 8 store the first (or an empty one)
    int start_offset = 0;
    std::vector<WaypointDesc> waypoints;
    std::vector<ObjectSoundDesc> sounds;
};

std::string ObjectRecordBytes(const ObjectDesc &object, int version);
std::string ObjectFileBytes(int version, const std::vector<ObjectDesc> &objects);
