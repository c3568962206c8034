#include "demogame/disc/levelfiles.h"

#include "demogame/surface.h"
#include "host/hostpad.h"
#include "writers/bytes.h"
#include "writers/terwrite.h"

#include <algorithm>
#include <cmath>

static Bytes &Vec(Bytes &b, const KHVEC &v) { return b.Float(v.x).Float(v.y).Float(v.z); }

std::vector<KHVEC> Level1Fruit(void)
{
    std::vector<KHVEC> fruit;
    for (int i = 0; i < LEVEL1_FRUIT; i++)
        fruit.push_back({LEVEL1_START.x, LEVEL1_START.y + LEVEL1_FRUIT_LIFT,
                         LEVEL1_FIRST_FRUIT_Z + (float)i * LEVEL1_FRUIT_STEP});
    // Rows further along the run, clear of the crates on it.
    for (float first_z : {-44.0f, 20.0f})
        for (int i = 0; i < LEVEL1_FRUIT; i++)
            fruit.push_back({LEVEL1_START.x, LEVEL1_START.y + LEVEL1_FRUIT_LIFT, first_z + (float)i * LEVEL1_FRUIT_STEP});
    return fruit;
}

std::vector<KHVEC> Level1BonusFruit(void)
{
    std::vector<KHVEC> fruit;
    for (float z : {15.5f, 16.5f, 19.5f, 22.5f})
        fruit.push_back({LEVEL1_BONUS_X, LEVEL1_BONUS_Y + LEVEL1_FRUIT_LIFT, z});
    return fruit;
}

// Points 0 and 1 the doorway, then pad and front point of the five slots
// (slot 0 level 1's, straight ahead), then the preview's path.
std::vector<KHVEC> HubSplinePoints(void)
{
    const float y = HUB_START.y, w = HUB_DOORWAY_HALF_WIDTH;
    std::vector<KHVEC> points = {{-w, y, HUB_DOORWAY_Z}, {w, y, HUB_DOORWAY_Z}};
    const KHVEC pads[5] = {HUB_LEVEL1_PAD, {-6, y, 12}, {6, y, 12}, {-6, y, 20}, {6, y, 20}};
    for (const KHVEC &pad : pads) {
        points.push_back(pad);
        points.push_back({pad.x, pad.y, pad.z - HUB_PAD_FRONT});
    }
    // The preview shows within 7 of the player: in front of level 1's pad,
    // which stands nearer the doorway than the others, its path comes in
    // closer, so that it shows over the whole way onto that pad.
    const float preview_y = y + 2.0f, preview_z = 16.0f, before_level1 = 13.0f;
    for (int i = 0; i < 5; i++)
        points.push_back({-8.0f + 4.0f * (float)i, preview_y, i == 2 ? before_level1 : preview_z});
    return points;
}

std::vector<NamedSpline> StraightRail(float x, float y, float near_z, float far_z, float half_width, float behind,
                                      float above, float step, const std::string &extension)
{
    NamedSpline left{"weecam_left_" + extension, {}}, mid{"weecam_mid_" + extension, {}},
        right{"weecam_right_" + extension, {}};
    int points = (int)std::floor((far_z - near_z) / step) + 1;
    for (int i = 0; i < points; i++) {
        float z = near_z + (float)i * step;
        left.points.push_back({x - half_width, y, z});
        mid.points.push_back({x, y + above, z - behind});
        right.points.push_back({x + half_width, y, z});
    }
    return {left, mid, right};
}

std::vector<NamedSpline> CameraLineFrom(std::vector<NamedSpline> rail, float from)
{
    // The line moves on by this part of the player's way along the rail, and
    // rises by this much for each unit it is kept forward: over a player
    // close in front of it, it looks down on him rather than into him.
    const float creep = 0.05f, rise = 0.4f;
    std::vector<KHVEC> &edge = rail[0].points, &mid = rail[1].points;
    for (size_t i = 0; i < mid.size(); i++) {
        float kept = from + (edge[i].z - edge[0].z) * creep;
        if (mid[i].z < kept) {
            mid[i].y += (kept - mid[i].z) * rise;
            mid[i].z = kept;
        }
    }
    return rail;
}

std::string FruitFile(const std::vector<KHVEC> &pieces)
{
    Bytes out;
    out.Int((int)pieces.size());
    for (const KHVEC &p : pieces)
        Vec(out, p);
    return out.data;
}

std::string LightFile(const std::vector<LightDesc> &lights)
{
    int directional = (int)std::count_if(lights.begin(), lights.end(), [](const LightDesc &l) { return l.type == 1; });
    Bytes out;
    out.Int((int)lights.size()).Int((int)lights.size() - directional).Int(directional);
    for (const LightDesc &light : lights) {
        KHVEC to_pos = {light.pos.x - light.target.x, light.pos.y - light.target.y, light.pos.z - light.target.z};
        float radius = std::sqrt(to_pos.x * to_pos.x + to_pos.y * to_pos.y + to_pos.z * to_pos.z);
        Vec(out.Int(light.type), light.pos);
        if (light.type == 1)
            Vec(out, light.target);
        out.Float(light.type == 1 ? radius : 0.0f).Byte(light.colour[0]).Byte(light.colour[1]).Byte(light.colour[2]);
        for (unsigned char c : light.colour)
            out.Float((float)c / 255.0f);
        if (light.type == 1)
            Vec(out, {to_pos.x / radius, to_pos.y / radius, to_pos.z / radius});
        const int local = 3, combine = 4;
        out.Int(local).Int(combine);
    }
    return out.data;
}

std::string PadRecord(unsigned buttons, int stick_x, int stick_y)
{
    auto byte = [](int v) { return (char)std::clamp(v, 0, 255); };
    std::string record(PAD_RECORD_SIZE, '\0');
    unsigned low_active = ~buttons & 0xFFFF;
    record[2] = (char)(low_active >> 8);
    record[3] = (char)low_active;
    record[4] = record[5] = (char)0x80;
    record[6] = byte(128 + stick_x);
    record[7] = byte(128 - stick_y);
    return record;
}

std::string DemoFile(const std::vector<std::string> &frames)
{
    // As the recorder saves after n updates: count n - 2 in the cursor and
    // count words, capacity that of the game's 3600-frame buffer, and n
    // records' room from the buffer's start, which holds the frames whole
    // when n is one more than their number.
    enum { PAD_FRAME_BYTES = 20, PAD_BUFFER_FRAMES = 3600 };
    int recorded = (int)frames.size() + 1, count = recorded - 2;
    Bytes out;
    out.Int(count).Int(1).Int(count).Int(PAD_BUFFER_FRAMES - 2);
    for (const std::string &frame : frames)
        out.data += frame;
    out.data.resize((size_t)recorded * PAD_FRAME_BYTES, '\0');
    return out.data;
}

std::string FloorCollision(const std::vector<FloorDesc> &floors)
{
    std::vector<TerPolyDesc> polys;
    for (const FloorDesc &f : floors)
        polys.push_back(GroundQuad(f.x0, f.z0, f.x1, f.z1, f.y));
    return TerFileBytes({TerPiece(polys)});
}

TerPolyDesc GroundQuad(float x0, float z0, float x1, float z1, float y)
{
    TerPolyDesc quad = TerFloorQuad(x0, z0, x1, z1, y);
    quad.surface = SURFACE_GROUND;
    return quad;
}
