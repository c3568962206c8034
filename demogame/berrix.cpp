// Fruit; see berrix.h.
#include "demogame/berrix.h"

#include "demogame/camera.h"
#include "demogame/crate.h"
#include "demogame/crate_query.h"
#include "demogame/game.h"
#include "demogame/game_obj.h"
#include "demogame/level.h"
#include "demogame/mainloop.h"
#include "demogame/objtab.h"
#include "demogame/panel.h"
#include "demogame/sfx.h"
#include "demogame/spline.h"
#include "demogame/surface.h"
#include "gamelib/steptime.h"
#include "gamelib/terrain/terrain.h"
#include "kh3d/khcamera.h"
#include "kh3d/khrndr.h"
#include "khcore/kherror.h"
#include "khcore/khfile.h"
#include "khmath/khtrig.h"

#include <cmath>
#include <cstdio>
#include <cstring>

// Runs the level's fruit from file to HUD. InitBerrix loads the home positions and hands over to
// ResetBerrix, which also serves restarts and decides from rail, checkpoint and old state which
// pieces rest. UpdateBerrix then advances the shared poses and the popping and knocked pieces, and
// DrawBerrix combines each piece's position with one of those poses. Fruit bound for the HUD takes
// a separate path: AddScreenBerrix queues world positions, and UpdateScreenBerrixs turns them into
// timed flights that raise a counter on arrival.
static const char berrix_path[] = "berrix";

enum {
    // Angles count 65536 to a full turn, so 1638 per update is one turn in about 40 updates.
    BERRIX_SPIN = 1638,
    // Eight poses times 8192 make 65536, which spreads them evenly over one full cycle.
    POSE_PHASE_STEP = 8192,
    FLY_PITCH = 1024,
    FLY_SOUND = 57,
    BERRIX_FILE_NAME_BYTES = LEVEL_NAME_BYTES + 8,
    BERRIX_FILE_PIECE_BYTES = 12,
};

// Phase advance per update for bob, pitch and roll in that order. At 546 a cycle takes about 120
// updates, at 853 about 77, so the three motions drift against each other.
static const unsigned short PHASE_SPEED[3] = {546, 640, 853};
#define STEP (1.0f / 60.0f)
#define POSE_SCALE 0.75f
#define BOB_HEIGHT 0.05f
// 2048 of 65536 is a tilt of at most 11.25 degrees to either side.
#define BERRIX_SWAY 2048.0f // the poses' roll and pitch
#define POP_SECONDS 0.75f
#define POP_ARC 1.0f
#define POP_SPREAD 0.25f
// Units per update, not per second: about 10 units a second, or some 20 over FLY_LIFE.
#define FLY_SPEED 0.1666667f
#define FLY_LIFE 2.0f
#define TOUCH_REACH 0.1f
#define PROBE_HALF_HEIGHT 0.1f
#define PROBE_RADIUS 0.1f
#define SCREEN_SECONDS 0.25f
#define SCREEN_SCALE 3.6363637f
#define SCREEN_SCALE_REACH 0.1f
#define DRAW_DISTANCE_CAP 25.0f

BerrixData Berrix[BERRIX_PIECES];
int BERRIXCOUNT, i_tempberrix;
BerrixPose WInfo[BERRIX_POSES];
unsigned short berrix_a[3];
ScreenBerrix WScr[SCREEN_BERRIXS];
int i_screenberrix;
KHVEC NewBerrixPos[NEW_BERRIXS];
int NEWBERRIXS;

// Empty when the name would not fit: a cut name would name another file.
static const char *BerrixFileName(char (&name)[BERRIX_FILE_NAME_BYTES])
{
    // snprintf returns the length the whole name needs, so a result equal to the buffer size
    // already means the last character was cut.
    if (snprintf(name, sizeof name, "%s.brx", LevelFileName) >= (int)sizeof name)
        name[0] = 0;
    return name;
}

void InitBerrix(void)
{
    // Zero is BERRIX_GONE, so after this a placed piece appears only if RestartState restores it.
    memset(Berrix, 0, sizeof Berrix);
    i_tempberrix = 0;
    LoadBerrix();
    for (BerrixData &piece : Berrix)
        piece.rail = piece.along = -1;
    for (BerrixPose &pose : WInfo) {
        pose.yaw = 0;
        pose.spin = BERRIX_SPIN;
        pose.scale = POSE_SCALE;
    }
    // Must follow LoadBerrix, as it works on BERRIXCOUNT pieces and their loaded homes.
    ResetBerrix();
}

// A count beyond the pieces the file holds is cut to them, so a damaged file
// never reads past its end.
static void ReadBerrixFile(const char *name, KHFILE file, int size)
{
    int count = 0;
    if (size < 4 || KhMemFileRead(file, &count, 4) != 4) {
        KhDebugMsgProlog(berrix_path, __LINE__)("fruit file %s refused: %i bytes", name, size);
        return;
    }
    // The division drops a partial last piece: a file of 40 bytes holds (40 - 4) / 12 = 3 pieces,
    // and a count of 5 would be cut to 3.
    int held = (size - 4) / BERRIX_FILE_PIECE_BYTES;
    if (count > held) {
        KhDebugMsgProlog(berrix_path, __LINE__)("fruit file %s counts %i pieces, holds %i", name, count, held);
        count = held;
    }
    // Rows from PLACED_BERRIX on belong to the temporary pieces and must not be filled from the
    // file.
    if (count > PLACED_BERRIX)
        count = PLACED_BERRIX;
    for (int i = 0; i < count; i++) {
        if (KhMemFileRead(file, &Berrix[i].home, BERRIX_FILE_PIECE_BYTES) != BERRIX_FILE_PIECE_BYTES)
            break;
        // Raised piece by piece, so a short read keeps those already complete. A zero or negative
        // count never gets here and leaves the 0 set by LoadBerrix.
        BERRIXCOUNT = i + 1;
    }
}

void LoadBerrix(void)
{
    BERRIXCOUNT = 0;
    char name[BERRIX_FILE_NAME_BYTES];
    int size;
    KHFILE file = OpenLevelFile(BerrixFileName(name), &size);
    if (file)
        ReadBerrixFile(name, file, size);
    CloseLevelFile(file);
}

// Writes the layout ReadBerrixFile expects: a 4-byte count, then 12 bytes of home position per
// piece. The first short write ends the loop, and the file is still closed before the failure is
// returned.
int SaveBerrix(void)
{
    char name[BERRIX_FILE_NAME_BYTES];
    KHFILE file = KhFileOpen(BerrixFileName(name), KHFILE_WRITE);
    if (!file)
        return 0;
    bool written = KhFileWrite(file, &BERRIXCOUNT, 4) == 4;
    for (int i = 0; i < BERRIXCOUNT && written; i++)
        written = KhFileWrite(file, &Berrix[i].home, BERRIX_FILE_PIECE_BYTES) == BERRIX_FILE_PIECE_BYTES;
    KhFileClose(file);
    return written;
}

// The ground below the piece, and whether it mirrors.
static void FindBerrixGround(BerrixData *piece)
{
    piece->shadow_y = NewShadowMask(&piece->pos, -1);
    // ShadowInfo takes no piece, so it is read right after this piece's own query, and only when
    // that query found ground.
    piece->mirror = piece->shadow_y != TERR_NO_HEIGHT && TerSurfaceOf(ShadowInfo())->flags & SURF_MIRROR;
}

static bool OnBonusRail(const BerrixData *piece)
{
    // Rail is -1 for a piece without one, so the range is checked before it indexes the table.
    return piece->rail >= 0 && piece->rail < RAILS && Rail[piece->rail].kind == RAIL_BONUS;
}

// Pieces ahead of the checkpoint come back; behind it, and on a finished
// bonus rail, those collected stay collected and those in flight are dropped.
static unsigned char RestartState(const BerrixData *piece)
{
    bool restored = !(OnBonusRail(piece) && Bonus == BONUS_DONE) && AheadOfCheckpoint(piece->rail, piece->along);
    return restored || piece->state == BERRIX_RESTING ? BERRIX_RESTING : BERRIX_GONE;
}

void ResetBerrix(void)
{
    for (int i = 0; i < BERRIXCOUNT; i++) {
        BerrixData *piece = &Berrix[i];
        GetALONG(&piece->home, nullptr, -1, -1, 0);
        // GetALONG leaves its answer in globals; they are copied before the next piece's call
        // replaces them.
        piece->rail = (signed char)temp_iRAIL;
        piece->along = (short)temp_iALONG;
        // A knocked piece has left its home, so the position is put back before the ground below
        // it is looked up.
        piece->target = piece->pos = piece->home;
        FindBerrixGround(piece);
        // Comes last because it needs the new rail and along as well as the state from before the
        // reset.
        piece->state = RestartState(piece);
    }
    // Clears the unused placed rows and all temporary pieces, so nothing popped out of a crate
    // outlasts a reset.
    for (int i = BERRIXCOUNT; i < BERRIX_PIECES; i++)
        Berrix[i].state = BERRIX_GONE;
}

static void UpdatePoses(void)
{
    // The cast wraps each phase at 65536, a whole cycle, so the motion has no jump there.
    for (int j = 0; j < 3; j++)
        berrix_a[j] = (unsigned short)(berrix_a[j] + PHASE_SPEED[j]);
    for (int k = 0; k < BERRIX_POSES; k++) {
        BerrixPose *pose = &WInfo[k];
        int p0 = berrix_a[0] + POSE_PHASE_STEP * k, p1 = berrix_a[1] + POSE_PHASE_STEP * k,
            p2 = berrix_a[2] + POSE_PHASE_STEP * k;
        // Kept out of the matrix, which holds only scale and rotation; DrawBerrix adds it to the
        // piece's height.
        pose->bob = KhTrigSin(p0) * BOB_HEIGHT;
        pose->yaw = (unsigned short)(pose->yaw - pose->spin);
        const KHVEC scales = {pose->scale, pose->scale, pose->scale};
        // Rebuilt from scratch each update, so rounding does not build up. InitBerrix gives the
        // poses equal yaw and spin; their phases are what set them apart.
        KhMtxSetScale(&pose->matrix, &scales);
        KhMtxRotateY(&pose->matrix, pose->yaw);
        KhMtxRotateZ(&pose->matrix, (int)(KhTrigSin(p2) * BERRIX_SWAY));
        KhMtxRotateX(&pose->matrix, (int)(KhTrigSin(p1) * BERRIX_SWAY));
    }
}

static void UpdatePopping(BerrixData *piece)
{
    piece->time += STEP;
    // Time is a sum of rounded steps, hence the tolerant compare. After 45 updates the piece is
    // set exactly on its target.
    if (StepTimeCompare(piece->time, POP_SECONDS) >= 0) {
        piece->time = POP_SECONDS;
        piece->pos = piece->target;
        piece->state = BERRIX_RESTING;
        return;
    }
    float t = piece->time / POP_SECONDS;
    piece->pos.x = piece->home.x + (piece->target.x - piece->home.x) * t;
    // 32768 is half a turn, so the sine rises from 0 to 1 and falls back to 0. At t = 0.5 the
    // piece is a full POP_ARC above the straight line.
    piece->pos.y = piece->home.y + (piece->target.y - piece->home.y) * t + KhTrigSin((int)(t * 32768)) * POP_ARC;
    piece->pos.z = piece->home.z + (piece->target.z - piece->home.z) * t;
}

// A knocked piece shrinks as it flies and ends on the first creature or crate.
static void UpdateKnocked(BerrixData *piece)
{
    piece->time += STEP;
    if (StepTimeCompare(piece->time, piece->life) >= 0) {
        piece->state = BERRIX_GONE;
        return;
    }
    // Velocity is per update and nothing changes it in flight, so the path is a straight line.
    piece->pos.x += piece->vel.x;
    piece->pos.y += piece->vel.y;
    piece->pos.z += piece->vel.z;
    // The hit tests take a GameObject, so a temporary one stands in for the piece, zeroed to leave
    // no field undefined.
    GameObject probe;
    memset(&probe, 0, sizeof probe);
    probe.pos = piece->pos;
    probe.y_top = PROBE_HALF_HEIGHT;
    probe.y_bot = -PROBE_HALF_HEIGHT;
    // Shrinks in step with the drawn piece: after 1 second the scale is 0.5 and the radius 0.05.
    // The life check above returns before it can reach 0.
    probe.scale = 1.0f - piece->time / FLY_LIFE;
    probe.radius_eff = PROBE_RADIUS * probe.scale;
    if (HitCreatures(&probe) || HitCrates(&probe))
        piece->state = BERRIX_GONE;
}

void UpdateBerrix(void)
{
    UpdatePoses();
    for (BerrixData &piece : Berrix) {
        if (piece.state == BERRIX_POPPING)
            UpdatePopping(&piece);
        else if (piece.state == BERRIX_KNOCKED)
            UpdateKnocked(&piece);
    }
}

// Takes at most one piece per call, the first match in row order. Pieces still popping out count
// as well as resting ones.
int HitBerrix(GameObject *body)
{
    float bottom = body->pos.y + body->y_bot * body->scale, top = body->pos.y + body->y_top * body->scale;
    // The effective radius already includes the body's scale, unlike y_bot and y_top, which are
    // scaled above.
    float reach = body->radius_eff + TOUCH_REACH;
    for (BerrixData &piece : Berrix) {
        if (piece.state != BERRIX_POPPING && piece.state != BERRIX_RESTING)
            continue;
        if (piece.pos.y < bottom - TOUCH_REACH || piece.pos.y > top + TOUCH_REACH ||
            VecXZDist2(&piece.pos, &body->pos) >= reach * reach)
            continue;
        FlyBerrix(&piece);
        return 1;
    }
    return 0;
}

void FlyBerrix(BerrixData *piece)
{
    int yaw = qrand();
    // The low pitch, under 6 degrees, splits the speed into a large horizontal part and a small
    // climb; the random yaw then turns the horizontal part.
    float ahead = FLY_SPEED * KhTrigCos(FLY_PITCH);
    piece->vel = {ahead * KhTrigSin(yaw), FLY_SPEED * KhTrigSin(FLY_PITCH), ahead * KhTrigCos(yaw)};
    piece->time = 0;
    piece->life = FLY_LIFE;
    piece->state = BERRIX_KNOCKED;
    GameSfx(FLY_SOUND, &piece->pos);
}

// Pops n pieces out at a point. The crate may be null, in which case the pieces get no rail.
void AddTempBerrix(CrateRecord *crate, int n, float x, float y, float z)
{
    if (TimeTrial || n < 1)
        return;
    for (int k = 0; k < n; k++) {
        BerrixData *piece = &Berrix[PLACED_BERRIX + i_tempberrix];
        // The temporary rows form a ring, so the 65th piece takes over the row of the first,
        // whatever its state.
        i_tempberrix = (i_tempberrix + 1) % TEMP_BERRIX;
        piece->home = piece->target = piece->pos = {x, y, z};
        // A single piece keeps target equal to home and so goes straight up and down; several are
        // scattered so that they do not land on one spot.
        if (n >= 2) {
            int direction = qrand();
            float r = qrand() / 65536.0f * POP_SPREAD;
            piece->target.x += KhTrigSin(direction) * r;
            piece->target.z += KhTrigCos(direction) * r;
        }
        // Measured below the target, where the piece comes to rest, not below the crate.
        piece->shadow_y = NewShadowMask(&piece->target, -1);
        piece->rail = crate ? crate->rail : -1;
        piece->along = crate ? crate->along : -1;
        piece->state = BERRIX_POPPING;
        piece->mirror = 0;
        piece->time = 0;
    }
}

void AddScreenBerrix(float x, float y, float z)
{
    if (NEWBERRIXS >= NEW_BERRIXS)
        return;
    NewBerrixPos[NEWBERRIXS++] = {x, y, z};
}

static void CreditScreenBerrixs(void)
{
    for (ScreenBerrix &fruit : WScr) {
        if (fruit.time <= 0)
            continue;
        fruit.time = StepTimeCountDown(fruit.time, STEP);
        // Credited on the one update in which the time runs out; from then on the check above
        // skips the slot.
        if (fruit.time > 0)
            continue;
        // Uses the flag stored at the start, so fruit reaches the counter it set out for even if
        // the bonus state changes on the way.
        PanelItem *counter = fruit.bonus ? &plr_bonus_berrixs : &plr_berrixs;
        counter->count++;
    }
}

// Where the position shows on screen, and how large a piece there looks.
static void StartScreenBerrix(ScreenBerrix *fruit, const KHVEC *at)
{
    const float *axis = GameCam.axes;
    // The second point lies 0.1 units along the camera's sideways axis. The gap between the two on
    // screen shrinks with distance and so gives the size: a gap of 0.02 yields a scale of about
    // 0.073.
    const KHVEC points[2] = {*at, {at->x + axis[0] * SCREEN_SCALE_REACH, at->y + axis[1] * SCREEN_SCALE_REACH,
                                   at->z + axis[2] * SCREEN_SCALE_REACH}};
    KHVEC screen[2];
    KhCameraTransformScreenClip(screen, points, 2, nullptr);
    fruit->x = screen[0].x;
    fruit->y = screen[0].y;
    fruit->scale = SCREEN_SCALE * fabsf(screen[1].x - screen[0].x);
    fruit->time = SCREEN_SECONDS;
    fruit->bonus = Bonus == BONUS_PLAYING;
    if (fruit->bonus) {
        fruit->end_x = BONUSBERRIXOBJSX;
        fruit->end_y = BONUSPANELSY;
    } else {
        fruit->end_x = BERRIXOBJSX;
        fruit->end_y = PANELSY;
        force_panel_berrix_update = 60;
    }
}

void UpdateScreenBerrixs(void)
{
    // Runs before new flights start, so those keep their full SCREEN_SECONDS on their first
    // update.
    CreditScreenBerrixs();
    for (int i = 0; i < NEWBERRIXS && i < NEW_BERRIXS; i++) {
        StartScreenBerrix(&WScr[i_screenberrix], &NewBerrixPos[i]);
        i_screenberrix = (i_screenberrix + 1) % SCREEN_BERRIXS;
    }
}

void DrawBerrix(void)
{
    const KHSPECIALHANDLE &handle = ObjTab[OBJ_BERRIX].handle;
    const KHGOBJ *object = handle.special ? SpecialObject(handle.scene, handle.special) : nullptr;
    if (TimeTrial || !object)
        return;
    float reach = fminf((float)LDATA->draw_distance, DRAW_DISTANCE_CAP);
    KHVEC camera;
    KhCameraGetTrans(&camera);
    for (int i = 0; i < BERRIX_PIECES; i++) {
        const BerrixData *piece = &Berrix[i];
        // The editor shows pieces at any distance. Elsewhere squared horizontal distances are
        // compared, which needs no square root.
        if (piece->state == BERRIX_GONE || (!editor_active && VecXZDist2(&piece->pos, &camera) > reach * reach))
            continue;
        const BerrixPose *pose = &WInfo[i % BERRIX_POSES];
        // A copy, because the pose is shared by every eighth piece and must not take on this one's
        // shrinking or position.
        KHMTX m = pose->matrix;
        if (piece->state == BERRIX_KNOCKED) {
            float shrink = 1.0f - piece->time / FLY_LIFE;
            const KHVEC scales = {shrink, shrink, shrink};
            KhMtxPreScale(&m, &scales);
        }
        const KHVEC at = {piece->pos.x, piece->pos.y + pose->bob, piece->pos.z};
        // Placed after scaling and turning, so neither of them moves the piece away from its
        // position.
        KhMtxTranslate(&m, &at);
        KhRndrGScnObj(object, &m);
        if (piece->mirror) {
            KHMTX mirrored;
            MirrorMatrix(&mirrored, &m, piece->shadow_y);
            KhRndrGScnObj(object, &mirrored);
        }
    }
}
