// The game camera: once per update it picks a mode from the level and the
// situation, computes that mode's goal and look point, eases towards them
// per axis and angle, blends across mode changes, shakes, and hands its
// matrix to the engine camera.
#include "demogame/camera.h"

#include "demogame/game.h"
#include "demogame/hub.h"
#include "demogame/level.h"
#include "demogame/spline.h"
#include "demogame/startup.h"
#include "demogame/vehicle_glider.h"
#include "demogame/vehicle_orvix.h"
#include "gamelib/steptime.h"
#include "gamelib/terrain/terrain.h"
#include "kh3d/khcamera.h"
#include "kh3d/khmtl.h"
#include "kh3d/khrndr3d.h"
#include "khmath/khmath.h"
#include "khmath/khtrig.h"

#include <cmath>
#include <cstdlib>

enum {
    RAIL_CAMERA_LEVEL = 6,
    MIXED_RAIL_LEVEL = 9,
    FLYING_LEVEL_A = 13,
    FLYING_LEVEL_B = 18,
    SPHERE_VEHICLE = 85,
    TITLE_CHARACTER = 97,
    TITLE_ACTION = 26,
    SPHERE_LOW_FRAMES = 120,
    PITCH_SHIFT = 3,
    YAW_SHIFT = 4,
    HUB_YAW_SHIFT = 2,
    LOOK_BACK_ANGLE = 0x5556,
};

static const float UPDATE_SECONDS = 1.0f / 60.0f;
static const float TARGET_SPEED = 0.125f, TRANSPORTER_SPEED = 0.1f, SPEED_STEP = 0.001f, BLEND_Y_SPEED = 0.25f;
static const float LOOKAHEAD_STEP = 1.0f / 30.0f, HUB_LOOKAHEAD = -1.0f, LOOK_BACK_AHEAD = -2.0f;
static const float MODE_BLEND_SECONDS = 1.0f;
static const float HUB_ORBIT_HEIGHT = 9.3f, HUB_ORBIT_DISTANCE = 5.0f;
static const float SPHERE_LOW = 2.5f, SPHERE_HIGH = 5.0f, SPHERE_STEP = 1.0f / 30.0f;
// A ball a unit below the ground it rolled on, over deadly ground, has
// fallen into a pit: the view then stands close over it, its heading kept.
static const float SPHERE_FALLEN = 1.0f, SPHERE_OVER_SIDE = 0.15f, SPHERE_OVER_RISE = 1.2f;
static const float TITLES_SECONDS = 30.0f;
static const float MIXED_BLEND_STEP = 0.025f, MIXED_SIDE_WALK = 3.0f, MIXED_SIDE_DISTANCE = 5.0f,
                   MIXED_SIDE_REACH = 2.0f, MIXED_BEHIND_WALK = 7.0f, MIXED_LOOK_RAISE = 0.5f;
static const float SHAKE_UNITS = 512.0f, SHAKE_PERIOD = 1.0f / 15.0f; // pitch units per second of shake left
static const float CAMERA_TARGET_HALF = 0.25f;
static const float LENS_FOV = 0.75f, LENS_ASPECT = 0.75f; // a new engine camera's, where none is made
// How far from the picture's middle the rail camera lets the player's middle
// and his feet and head stand (1 is the edge), and how its view over what
// hides him is sought.
static const float KEEP_ACROSS = 0.7f, KEEP_UP = 0.75f, KEEP_ENDS_UP = 0.82f;
static const float SIGHT_RADIUS = 0.05f, SIGHT_CLOSEST = 0.02f, SIGHT_ABOVE = 3.0f, SIGHT_RISE = 2.0f,
                   SIGHT_FRONT = 0.5f;
enum { KEEP_STEPS = 12, SIGHT_SCAN = 8, SIGHT_STEPS = 5 };
static const KHVEC gameover_goal = {0.0f, 0.5f, -1.0f};

GameCamera GameCam;
float CAMSTOPNEAR = 5.0f, CAMSTOPFAR = 7.0f, CAMTOVROMP2 = 5.0f, ORVIXCAMHEIGHT = SPHERE_LOW, LOGOCAMX = 0.0f,
      LOGOCAMY = 4.0f, LOGOCAMZ = -0.25f;
float Blend;
KHGSPLINE *pVIS;
int iVIS;
KHMTL *ctmtl;

// What a mode decides for one update.
typedef struct CameraAim {
    KHVEC goal, look, speed; // speed: the target easing per axis
    int fixed_pitch, fixed_yaw; // -1: none
    int yaw_shift;
    bool over; // moved over the player to see him: looks straight at him
} CameraAim;

static KHGSPLINE *Named(int row) { return SplTab[row].spline; }

static float Raised(const GameObject *obj, float by) { return obj->pos.y + by * obj->scale; }

static KHVEC Head(const GameObject *obj) { return KHVEC{obj->pos.x, Raised(obj, obj->y_top), obj->pos.z}; }

static KHVEC Middle(const GameObject *obj)
{
    return KHVEC{obj->pos.x, Raised(obj, (obj->y_top + obj->y_bot) * 0.5f), obj->pos.z};
}

static float Toward(float value, float target, float step)
{
    if (value < target)
        return value + step < target ? value + step : target;
    return value - step > target ? value - step : target;
}

static bool Blending(const GameCamera *cam) { return cam->blend_time < cam->blend_duration; }

static bool TitleCharacterAnimates(void)
{
    int slot = CRemap[TITLE_CHARACTER];
    return slot >= 0 && slot < MAXMODELS && CModel[slot].obj && CModel[slot].anmdata[TITLE_ACTION];
}

static int SelectMode(const GameObject *obj)
{
    int mode;
    bool rails = nRAILS > 0 && best_cRPos;
    if (Level == LEVEL_TITLES)
        mode = Named(SPL_CAMSPLINE) && Named(SPL_LOOKSPLINE) && TitleCharacterAnimates() ? CAM_TITLES : CAM_LOGO;
    else if (Level == LEVEL_GAMEOVER)
        mode = Named(SPL_PLOPCAM) ? CAM_PLOPCAM : CAM_GAMEOVER;
    else if (Level == LEVEL_HUB)
        mode = rails ? CAM_RAIL : CAM_HUB_ORBIT;
    else if (!PLAYERCOUNT)
        mode = CAM_DEFAULT;
    else if (Bonus == 1 || Bonus == 3)
        mode = CAM_TRANSPORTER;
    else if (Level == RAIL_CAMERA_LEVEL)
        mode = CAM_BEHIND;
    else if (LDATA->vehicle == SPHERE_VEHICLE)
        mode = CAM_SPHERE;
    else if (rails)
        mode = CAM_RAIL;
    else if (Named(SPL_PLOPCAM))
        mode = CAM_PLOPCAM;
    else
        mode = CAM_FOLLOW;
    if (Level == MIXED_RAIL_LEVEL)
        mode = CAM_RAIL_MIXED;
    if (Level == FLYING_LEVEL_A || Level == FLYING_LEVEL_B)
        mode = CAM_FLYING;
    if (Named(SPL_SMACKO_CAM) && InSmackoArea(&obj->pos))
        mode = CAM_SMACKO;
    return mode;
}

static void FollowAim(GameCamera *cam, const GameObject *obj, bool changed, CameraAim *aim)
{
    int a;
    if (!changed) {
        float d = VecXZDist(&cam->pos, &obj->pos);
        a = KhAtan2D(cam->pos.x - obj->pos.x, cam->pos.z - obj->pos.z);
        float factor = d < CAMSTOPNEAR  ? 2.0f * (CAMSTOPNEAR - d) / CAMSTOPNEAR
                       : d < CAMSTOPFAR ? (d - CAMSTOPNEAR) / (CAMSTOPFAR - CAMSTOPNEAR)
                                        : 1.0f;
        aim->speed.x *= factor;
        aim->speed.z *= factor;
    } else {
        a = obj->yaw - 0x8000;
    }
    KHVEC head = Head(obj);
    aim->goal = KHVEC{obj->pos.x + CAMSTOPNEAR * KhTrigSin(a), head.y, obj->pos.z + CAMSTOPNEAR * KhTrigCos(a)};
    KHVEC probe = changed ? aim->goal : KHVEC{cam->pos.x, cam->goal.y, cam->pos.z};
    float ground = NewShadowMask(&probe, -1);
    if (ground != TERR_NO_HEIGHT && aim->goal.y < ground + obj->y_top * obj->scale)
        aim->goal.y = ground + obj->y_top * obj->scale;
}

// Whether the terrain leaves the line from the camera to a point clear. The
// cast leaves what it met in the terrain's query globals, which the
// creatures read after their own queries: they are put back.
static bool SightClear(const KHVEC *from, const KHVEC *to)
{
    TerrainPoly *terr_poly = TerrPoly, terr_poly_info = TerrPolyInfo;
    KHVEC shad_norm = ShadNorm;
    int hit_id = plathitid, hit_flags = terrhitflags;
    KHVEC vector;
    KhVecSub(&vector, to, from);
    int kind = NewRayCast(from, &vector, SIGHT_RADIUS);
    TerrPoly = terr_poly;
    TerrPolyInfo = terr_poly_info;
    ShadNorm = shad_norm;
    plathitid = hit_id;
    terrhitflags = hit_flags;
    return kind == TERR_HIT_NONE;
}

// Along the way from the goal to a place high over the player, on the same
// side of him, so the view keeps its heading.
static KHVEC OverThePlayer(const KHVEC *goal, const KHVEC *head, float t)
{
    KHVEC off;
    KhVecSub(&off, goal, head);
    float keep = 1.0f - (1.0f - SIGHT_CLOSEST) * t;
    float rise = (off.y > SIGHT_ABOVE ? off.y : SIGHT_ABOVE) + SIGHT_RISE;
    return KHVEC{head->x + off.x * keep, head->y + off.y + (rise - off.y) * t, head->z + off.z * keep};
}

// His head, his middle and his middle's front towards the camera: just
// behind a wall the line to his middle's centre clears its top while the
// wall still hides the body in front of it. The front is taken half his
// radius out, which keeps the cast clear of a wall he stands against.
static bool SeesPlayer(const KHVEC *from, const GameObject *obj)
{
    KHVEC head = Head(obj), middle = Middle(obj);
    if (!SightClear(from, &head) || !SightClear(from, &middle))
        return false;
    float dx = from->x - middle.x, dz = from->z - middle.z, d = KhFsqrt(dx * dx + dz * dz);
    if (d <= 0.0f)
        return true;
    float out = obj->radius * obj->scale * SIGHT_FRONT / d;
    KHVEC front = {middle.x + dx * out, middle.y, middle.z + dz * out};
    return SightClear(from, &front);
}

// A wall, an edge or a pit's side between the camera and the player would
// leave the picture without him: the place then rises and comes closer over
// him, no further than it must, and moved is set. False when no place on
// that way sees him.
static bool KeepSightOfPlayer(const GameObject *obj, KHVEC *place, bool *moved)
{
    KHVEC head = Head(obj);
    if (SeesPlayer(place, obj))
        return true;
    float blocked = 0.0f, clear = -1.0f;
    for (int step = 1; step <= SIGHT_SCAN && clear < 0.0f; step++) {
        float t = (float)step / (float)SIGHT_SCAN;
        KHVEC at = OverThePlayer(place, &head, t);
        if (SeesPlayer(&at, obj))
            clear = t;
        else
            blocked = t;
    }
    if (clear < 0.0f)
        return false;
    for (int step = 0; step < SIGHT_STEPS; step++) {
        float t = (blocked + clear) * 0.5f;
        KHVEC at = OverThePlayer(place, &head, t);
        if (SeesPlayer(&at, obj))
            clear = t;
        else
            blocked = t;
    }
    *place = OverThePlayer(place, &head, clear);
    *moved = true;
    return true;
}

static float LookaheadTarget(const GameCamera *cam, const GameObject *obj, const RailPosition *best)
{
    if (Level == LEVEL_HUB)
        return HUB_LOOKAHEAD;
    const Creature *owner = obj->owner;
    if (owner && owner->slam == 2 && owner->getup == 0)
        return cam->lookahead;
    return best->vertical_next ? 0.0f : LookUpDownRail(obj, best->angle, best->view);
}

// A vertical section's camera stays level with the player's head between
// the heights of the camera line there.
static float VerticalSectionHeight(const RailPosition *q, float head_y)
{
    const KHGSPLINE *mid = Rail[q->rail].mid;
    float low = SplinePoint(mid, q->next)->y, high = SplinePoint(mid, q->next2)->y;
    if (head_y < low)
        return low;
    if (head_y > high)
        return high;
    return head_y;
}

static void RailAim(GameCamera *cam, const GameObject *obj, CameraAim *aim)
{
    if (!best_cRPos || cRPosCOUNT == 0) {
        aim->goal = cam->pos;
        return;
    }
    if (best_cRPos->vertical_next != cam->vertical) {
        cam->vertical = (signed char)best_cRPos->vertical_next;
        BlendGameCamera(cam, MODE_BLEND_SECONDS);
    }
    cam->lookahead = Toward(cam->lookahead, LookaheadTarget(cam, obj, best_cRPos), LOOKAHEAD_STEP);
    KHVEC sum = {0.0f, 0.0f, 0.0f};
    float head_y = Head(obj).y;
    for (int i = 0; i < cRPosCOUNT; i++) {
        KHVEC point;
        MoveRailPosition(fabsf(cam->lookahead), &point, &cRPos[i], cam->lookahead <= 0.0f);
        if (cRPos[i].vertical_next)
            point.y = VerticalSectionHeight(&cRPos[i], head_y);
        if (&cRPos[i] == best_cRPos) {
            pVIS = Rail[TempRPos.rail].mid;
            iVIS = TempRPos.seg;
        }
        KhVecAdd(&sum, &sum, &point);
    }
    KhVecScale(&aim->goal, &sum, 1.0f / (float)cRPosCOUNT);
    aim->look = Middle(obj);
    KeepSightOfPlayer(obj, &aim->goal, &aim->over);
}

static void TransporterAim(const GameObject *obj, CameraAim *aim)
{
    aim->speed = KHVEC{TRANSPORTER_SPEED, TRANSPORTER_SPEED, TRANSPORTER_SPEED};
    aim->look = Middle(obj);
    float s = bonus_duration > 0.0f ? bonus_time / bonus_duration : 1.0f;
    float r = BonusRideEase(s);
    if (!bonus_pCAM)
        return;
    PointAlongSpline(bonus_pCAM, &aim->goal, 0, r);
    pVIS = bonus_pCAM;
    iVIS = iTEMP;
}

static void HubOrbitAim(const GameObject *obj, CameraAim *aim)
{
    aim->look = Middle(obj);
    aim->yaw_shift = HUB_YAW_SHIFT;
    float d = KhFsqrt(obj->pos.x * obj->pos.x + obj->pos.z * obj->pos.z);
    aim->goal = KHVEC{0.0f, HUB_ORBIT_HEIGHT, 0.0f};
    if (d > 0.0f) {
        aim->goal.x = obj->pos.x - obj->pos.x * HUB_ORBIT_DISTANCE / d;
        aim->goal.z = obj->pos.z - obj->pos.z * HUB_ORBIT_DISTANCE / d;
    }
}

// The side view looks across the rail from 5 units beside the player, kept
// within reach of the camera line; the behind view stands 7 units back.
static void MixedRailAim(GameCamera *cam, const GameObject *obj, CameraAim *aim)
{
    int d = RotDiff(-cam->yaw, obj->yaw);
    Blend = Toward(Blend, abs(d) > 0x4000 ? 1.0f : 0.0f, MIXED_BLEND_STEP);
    const RailPosition *q = &obj->railpos;
    aim->goal = cam->pos;
    if (q->rail < 0 || q->seg < 0)
        return;
    KHVEC raised_head = Head(obj);
    raised_head.y += MIXED_LOOK_RAISE;
    KHVEC goal1 = {}, look1 = {}, goal2 = {}, look2 = {};
    if (Blend != 1.0f) {
        KHVEC a, b, along;
        MoveRailPosition(MIXED_SIDE_WALK, &a, q, 1);
        MoveRailPosition(MIXED_SIDE_WALK, &b, q, 0);
        KhVecSub(&along, &a, &b);
        float length = KhVecMag(&along);
        if (length == 0.0f)
            return;
        look1 = raised_head;
        KhVecScale(&goal1, &along, MIXED_SIDE_DISTANCE / length);
        KhVecAdd(&goal1, &goal1, &look1);
        float e = VecXZDist(&goal1, &a);
        if (e > MIXED_SIDE_REACH) {
            float pull = (e - MIXED_SIDE_REACH) / e;
            float dx = (goal1.x - a.x) * pull, dz = (goal1.z - a.z) * pull;
            goal1.x -= dx;
            goal1.z -= dz;
            look1.x -= dx;
            look1.z -= dz;
        }
    }
    if (Blend != 0.0f) {
        look2 = raised_head;
        MoveRailPosition(MIXED_BEHIND_WALK, &goal2, q, 1);
    }
    KhVecLerp(&aim->goal, &goal2, &goal1, Blend);
    KhVecLerp(&aim->look, &look2, &look1, Blend);
}

// Falling into a pit, or dying on its floor, the ball would drop behind the
// pit's near edge as the diagonal view sees it.
static bool SphereFallen(const GameObject *obj)
{
    const Creature *rider = obj->owner;
    const OrvixData *ball = &PlayerOrvix;
    if (!rider || rider->vehicle_data != ball || ball->run_y - ball->pos.y < SPHERE_FALLEN)
        return false;
    return obj->dead || ball->below == ORVIX_SURFACE_DEADLY;
}

static void SphereAim(const GameObject *obj, CameraAim *aim)
{
    ORVIXCAMHEIGHT = Toward(ORVIXCAMHEIGHT, GameTimer.frames < SPHERE_LOW_FRAMES ? SPHERE_LOW : SPHERE_HIGH,
                            SPHERE_STEP);
    float h = ORVIXCAMHEIGHT, side = h, rise = h;
    if (SphereFallen(obj)) {
        side = h * SPHERE_OVER_SIDE;
        rise = h * SPHERE_OVER_RISE;
    }
    aim->look = Middle(obj);
    aim->goal = KHVEC{aim->look.x + side, aim->look.y + rise, aim->look.z - side};
}

static void TitlesAim(CameraAim *aim)
{
    float t = TempAnim.time - 1.0f;
    t = (t < TITLES_SECONDS ? t : TITLES_SECONDS) / TITLES_SECONDS;
    PointAlongSpline(Named(SPL_CAMSPLINE), &aim->goal, 0, t);
    PointAlongSpline(Named(SPL_LOOKSPLINE), &aim->look, 0, t);
}

static void ModeAim(GameCamera *cam, const GameObject *obj, int mode, bool changed, CameraAim *aim)
{
    KHVEC head = Head(obj);
    switch (mode) {
    case CAM_FOLLOW:
        FollowAim(cam, obj, changed, aim);
        break;
    case CAM_RAIL:
        RailAim(cam, obj, aim);
        break;
    case CAM_TRANSPORTER:
        TransporterAim(obj, aim);
        break;
    case CAM_BEHIND:
        aim->goal = KHVEC{obj->pos.x, head.y + obj->y_top * obj->scale, obj->pos.z - CAMTOVROMP2};
        break;
    case CAM_LOGO:
        aim->goal = KHVEC{LOGOCAMX, LOGOCAMY, LOGOCAMZ};
        aim->fixed_pitch = 0x4000;
        aim->fixed_yaw = 0;
        break;
    case CAM_HUB_ORBIT:
        HubOrbitAim(obj, aim);
        break;
    case CAM_PLOPCAM:
        aim->goal = *SplinePoint(Named(SPL_PLOPCAM), 0);
        aim->look = *SplinePoint(Named(SPL_PLOPCAM), 1);
        break;
    case CAM_RAIL_MIXED:
        MixedRailAim(cam, obj, aim);
        break;
    case CAM_SPHERE:
        SphereAim(obj, aim);
        break;
    case CAM_SMACKO: {
        const KHGSPLINE *smacko = Named(SPL_SMACKO_CAM);
        KHVEC offset;
        KhVecSub(&offset, SplinePoint(smacko, 1), SplinePoint(smacko, 0));
        aim->look = Middle(obj);
        KhVecAdd(&aim->goal, &aim->look, &offset);
        break;
    }
    case CAM_TITLES:
        TitlesAim(aim);
        break;
    case CAM_GAMEOVER:
        aim->goal = gameover_goal;
        aim->fixed_pitch = 0;
        aim->fixed_yaw = 0;
        break;
    default:
        break;
    }
}

static void EasePosition(GameCamera *cam, bool changed, CameraAim *aim)
{
    bool blending = Blending(cam);
    if (changed && !blending) {
        cam->pos = aim->goal;
        cam->speed = aim->speed;
    } else {
        if (blending)
            aim->speed.y *= BLEND_Y_SPEED;
        cam->speed.x = Toward(cam->speed.x, aim->speed.x, SPEED_STEP);
        cam->speed.y = Toward(cam->speed.y, aim->speed.y, SPEED_STEP);
        cam->speed.z = Toward(cam->speed.z, aim->speed.z, SPEED_STEP);
        if (blending)
            KhVecLerp(&aim->goal, &aim->goal, &cam->blend_from, cam->blend_time / cam->blend_duration);
        cam->pos.x += (aim->goal.x - cam->pos.x) * cam->speed.x;
        cam->pos.y += (aim->goal.y - cam->pos.y) * cam->speed.y;
        cam->pos.z += (aim->goal.z - cam->pos.z) * cam->speed.z;
    }
    cam->goal = aim->goal;
}

static int BlendAngle(const GameCamera *cam, unsigned short from, int goal)
{
    return from + (int)((float)RotDiff(from, goal) * cam->blend_time / cam->blend_duration);
}

static void AimAngles(GameCamera *cam, int mode, const CameraAim *aim)
{
    const KHVEC *look = &aim->look, *pos = &cam->pos;
    int pitch = aim->fixed_pitch;
    if (pitch < 0) {
        pitch = -KhAtan2D(look->y - pos->y, VecXZDist(pos, look));
        // Over the player the view looks down at him, not ahead.
        bool halved = (mode == CAM_RAIL && !aim->over) || mode == CAM_HUB_ORBIT || mode == CAM_TRANSPORTER;
        if (halved && Level != 0 && Level != 11 && Level != 16)
            pitch /= 2;
    }
    int yaw = aim->fixed_yaw;
    if (yaw < 0) {
        yaw = KhAtan2D(look->x - pos->x, look->z - pos->z);
        if (mode == CAM_RAIL && cRPosCOUNT == 1 && best_cRPos)
            yaw = best_cRPos->view_angle + RotDiff(best_cRPos->view_angle, yaw) / 2;
    }
    int roll = 0;
    if (Blending(cam)) {
        pitch = BlendAngle(cam, cam->blend_from_pitch, pitch);
        yaw = BlendAngle(cam, cam->blend_from_yaw, yaw);
        roll = BlendAngle(cam, cam->blend_from_roll, roll);
    }
    cam->pitch_goal = (unsigned short)pitch;
    cam->yaw_goal = (unsigned short)yaw;
    cam->roll_goal = (unsigned short)roll;
}

static void TurnAngles(GameCamera *cam, bool changed, const CameraAim *aim)
{
    if (changed && !Blending(cam)) {
        cam->pitch = cam->pitch_goal;
        cam->yaw = cam->yaw_goal;
        cam->roll = cam->roll_goal;
        return;
    }
    cam->pitch = aim->fixed_pitch >= 0 ? aim->fixed_pitch : SeekRot(cam->pitch, cam->pitch_goal, PITCH_SHIFT);
    cam->yaw = aim->fixed_yaw >= 0 ? aim->fixed_yaw : SeekRot(cam->yaw, cam->yaw_goal, aim->yaw_shift);
    cam->roll = 0;
}

// Where a point lands in the picture of a camera at pos turned by yaw and
// pitch: -1 to 1 from the middle to the edges; false behind the camera.
static bool InPicture(const KHVEC *pos, int yaw, int pitch, const KHVEC *p, float *across, float *up)
{
    KHMTX m;
    KhMtxSetIdentity(&m);
    KhMtxPreRotateY(&m, yaw);
    KhMtxPreRotateX(&m, pitch);
    const float v[3] = {p->x - pos->x, p->y - pos->y, p->z - pos->z};
    float view[3];
    for (int axis = 0; axis < 3; axis++)
        view[axis] = v[0] * m.m[axis][0] + v[1] * m.m[axis][1] + v[2] * m.m[axis][2];
    if (view[2] <= 0.0f)
        return false;
    float fov = pNuCam ? pNuCam->fov : LENS_FOV, aspect = pNuCam ? pNuCam->aspect : LENS_ASPECT;
    float cot = 1.0f / tanf(fov * 0.5f);
    *across = view[0] / view[2] * aspect * cot;
    *up = view[1] / view[2] * cot;
    return true;
}

// The player's middle, then his feet and head.
static bool WellInPicture(const KHVEC *pos, int yaw, int pitch, const KHVEC points[3])
{
    for (int i = 0; i < 3; i++) {
        float across, up;
        if (!InPicture(pos, yaw, pitch, &points[i], &across, &up) || fabsf(across) > KEEP_ACROSS ||
            fabsf(up) > (i ? KEEP_ENDS_UP : KEEP_UP))
            return false;
    }
    return true;
}

// The rail camera turns only part of the way towards the player; beside a
// wall or looking down on him that part would leave him at the picture's
// edge or out of it. It turns on towards his middle, no further than it
// must, to keep him well inside.
static void KeepPlayerInPicture(GameCamera *cam, const GameObject *obj, const KHVEC *look)
{
    const KHVEC *pos = &cam->pos;
    // His feet at the edge of his round towards the camera, which shows
    // lowest when it looks down on him.
    KHVEC feet = obj->pos;
    float reach = obj->radius * obj->scale;
    feet.x -= KhTrigSin(cam->yaw) * reach;
    feet.z -= KhTrigCos(cam->yaw) * reach;
    const KHVEC points[3] = {*look, feet, Head(obj)};
    if (WellInPicture(pos, cam->yaw, cam->pitch, points))
        return;
    int yaw_to = KhAtan2D(look->x - pos->x, look->z - pos->z);
    int pitch_to = -KhAtan2D(look->y - pos->y, VecXZDist(pos, look));
    int turn_yaw = RotDiff(cam->yaw, yaw_to), turn_pitch = RotDiff(cam->pitch, pitch_to);
    float lo = 0.0f, hi = 1.0f;
    for (int step = 0; step < KEEP_STEPS; step++) {
        float t = (lo + hi) * 0.5f;
        if (WellInPicture(pos, cam->yaw + (int)(turn_yaw * t), cam->pitch + (int)(turn_pitch * t), points))
            hi = t;
        else
            lo = t;
    }
    cam->yaw = (unsigned short)(cam->yaw + (int)(turn_yaw * hi));
    cam->pitch = (unsigned short)(cam->pitch + (int)(turn_pitch * hi));
}

// The shake's sign flips every half period; the phase is read with the step
// timers' tolerance, as the shake left is a sum of steps.
static int ShakenPitch(GameCamera *cam)
{
    if (cam->judder <= 0.0f)
        return cam->pitch;
    cam->judder = StepTimeCountDown(cam->judder, UPDATE_SECONDS);
    if (cam->judder <= 0.0f)
        return cam->pitch;
    int amount = (int)(cam->judder * SHAKE_UNITS);
    float phase = fmodf(cam->judder + STEPTIME_TOLERANCE, SHAKE_PERIOD) - STEPTIME_TOLERANCE;
    return cam->pitch + (phase < SHAKE_PERIOD * 0.5f - STEPTIME_TOLERANCE ? -amount : amount);
}

static void BuildMatrix(GameCamera *cam, int pitch)
{
    KhMtxSetIdentity(&cam->mtx);
    KhMtxTranslate(&cam->mtx, &cam->pos);
    KhMtxPreRotateY(&cam->mtx, cam->yaw);
    KhMtxPreRotateX(&cam->mtx, pitch);
    KhMtxPreRotateZ(&cam->mtx, cam->roll);
    for (int row = 0; row < 3; row++)
        for (int column = 0; column < 3; column++)
            cam->axes[row * 3 + column] = cam->mtx.m[row][column];
}

static void ApplyToEngine(const GameCamera *cam)
{
    if (!pNuCam)
        return;
    pNuCam->mtx = cam->mtx;
    KhCameraSet(pNuCam);
}

void MoveGameCamera(GameCamera *cam, GameObject *obj)
{
    pVIS = nullptr;
    iVIS = 0;
    int prev = cam->mode;
    int mode = SelectMode(obj);
    if (mode != prev && (mode == CAM_SMACKO || prev == CAM_SMACKO))
        BlendGameCamera(cam, MODE_BLEND_SECONDS);
    cam->mode = (signed char)mode;
    if (mode == CAM_FLYING) {
        GliderCam(cam);
        ApplyToEngine(cam);
        return;
    }
    bool changed = mode != prev;
    CameraAim aim = {};
    aim.speed = KHVEC{TARGET_SPEED, TARGET_SPEED, TARGET_SPEED};
    aim.goal = pos_START ? *pos_START : KHVEC{0.0f, 0.0f, 0.0f};
    aim.look = Head(obj);
    aim.fixed_pitch = aim.fixed_yaw = -1;
    aim.yaw_shift = YAW_SHIFT;
    ModeAim(cam, obj, mode, changed, &aim);
    if (Blending(cam)) {
        cam->blend_time += UPDATE_SECONDS;
        if (StepTimeCompare(cam->blend_time, cam->blend_duration) >= 0)
            cam->blend_time = cam->blend_duration;
    }
    EasePosition(cam, changed, &aim);
    // The eased place trails the goal: it may not wait behind a wall either,
    // nor over one he has passed under; then it goes where the goal is.
    if (mode == CAM_RAIL && best_cRPos && cRPosCOUNT > 0 && !KeepSightOfPlayer(obj, &cam->pos, &aim.over))
        cam->pos = cam->goal;
    AimAngles(cam, mode, &aim);
    TurnAngles(cam, changed, &aim);
    if (mode == CAM_RAIL && best_cRPos && cRPosCOUNT > 0)
        KeepPlayerInPicture(cam, obj, &aim.look);
    BuildMatrix(cam, ShakenPitch(cam));
    ApplyToEngine(cam);
}

void ResetGameCameras(GameCamera *first, int count)
{
    for (GameCamera *cam = first; cam < first + count; cam++) {
        cam->mode = CAM_NONE;
        cam->lookahead = cam->judder = cam->blend_time = cam->blend_duration = 0.0f;
        cam->vertical = 0;
    }
}

void JudderGameCamera(GameCamera *camera, float seconds)
{
    if (seconds > camera->judder)
        camera->judder = seconds;
}

void BlendGameCamera(GameCamera *camera, float seconds)
{
    camera->blend_from = camera->goal;
    camera->blend_duration = seconds;
    camera->blend_time = 0.0f;
    camera->blend_from_pitch = camera->pitch_goal;
    camera->blend_from_yaw = camera->yaw_goal;
    camera->blend_from_roll = camera->roll_goal;
}

int InSmackoArea(const KHVEC *point)
{
    const KHGSPLINE *smacko = Named(SPL_SMACKO_CAM);
    if (!smacko)
        return 0;
    for (int i = 1; i <= 4; i++) {
        const KHVEC *u = SplinePoint(smacko, i), *v = SplinePoint(smacko, i < 4 ? i + 1 : 1);
        if (LineSide(point->x, point->z, u->x, u->z, v->x, v->z) < 0.0f)
            return 0;
    }
    return 1;
}

void InitCameraTargetMaterial(void)
{
    ctmtl = KhMtlCreate(1);
    if (!ctmtl)
        return;
    ctmtl->tid = -1;
    ctmtl->attrib.alpha = 1;
    ctmtl->attrib.lighting = 2;
    ctmtl->alpha = 0.5f;
    KhMtlUpdate(ctmtl);
}

static void AxisEnds(const KHVEC *point, int axis, float half, KHVEC *a, KHVEC *b)
{
    float *from = &a->x, *to = &b->x;
    *a = *b = *point;
    from[axis] -= half;
    to[axis] += half;
}

void DrawMtlLine3D(KHMTL *material, const KHVEC *a, const KHVEC *b)
{
    KHVTX ends[2] = {};
    ends[0].x = a->x;
    ends[0].y = a->y;
    ends[0].z = a->z;
    ends[1].x = b->x;
    ends[1].y = b->y;
    ends[1].z = b->z;
    for (KHVTX &end : ends)
        end.rgba[0] = end.rgba[1] = end.rgba[2] = end.rgba[3] = 0x80;
    KhRndrLine3d(ends, material, nullptr);
}

void DrawCameraTarget(const KHVEC *point)
{
    for (int axis = 0; axis < 3; axis++) {
        KHVEC a, b;
        AxisEnds(point, axis, CAMERA_TARGET_HALF, &a, &b);
        DrawMtlLine3D(ctmtl, &a, &b);
    }
}

void AddCross(const KHVEC *point, float size)
{
    for (int axis = 0; axis < 3; axis++) {
        KHVEC a, b;
        AxisEnds(point, axis, size * 0.5f, &a, &b);
        KhRndrLine3dDbg(0xFFFFFFFF, a.x, a.y, a.z, b.x, b.y, b.z);
    }
}
