// Mid-air contacts and predicted collisions on the glider level.
#include "demogame/vehicle_midair.h"

#include "demogame/vehicle.h"
#include "demogame/vehicle_glider.h"
#include "demogame/vehicle_hova.h"
#include "demogame/vehicle_zoffa.h"
#include "gamelib/terrain/terrain.h"
#include "khmath/khsatfloat.h"

float BigRad = 15.0f;
float PropRad = 8.0f, PropY = 0.1f, PropYOff = 4.0f;
KHVEC GliderCollPoints[GLIDER_COLL_POINTS] = {
    {1.6f, 0.3f, -0.3f}, {0.0f, 0.3f, -0.9f}, {-1.6f, 0.3f, -0.3f}, {-0.5f, 0.8f, 1.8f}, {0.5f, 0.8f, 1.8f},
};
int ZoffaCollisionCounter;

static const float CLOSING_AT_ONCE = 2.0f; // a pair this near collides whatever its course
static const float HEAD_ON_COSINE = 0.866f; // about 30 degrees off straight at B
static const float WARNING_TIME = 2.0f; // seconds ahead

int PossIntersect(const KHVEC *pos_a, const KHVEC *vel_a, const KHVEC *pos_b, const KHVEC *vel_b)
{
    KHVEC d, w;
    KhVecSub(&d, pos_a, pos_b);
    KhVecSub(&w, vel_b, vel_a);
    float n = KhVecMag(&d);
    if (n >= CLOSING_AT_ONCE) {
        // A craft standing still is flying at nothing.
        float speed = KhVecMag(vel_a);
        if (speed == 0.0f)
            return 0;
        if (KhSatDiv(-KhVecDot(&d, vel_a), n * speed) < HEAD_ON_COSINE)
            return 0;
        float t = KhSatDiv(KhVecDot(&d, &d), KhVecDot(&d, &w));
        if (!(t > 0.0f && t < WARNING_TIME))
            return 0;
    }
    return KhVecDot(vel_a, vel_b) <= 0.0f ? 1 : -1;
}

unsigned int LinesIntersectEllipse(const KHVEC *points, int n, const KHVEC *centre, float r, float h)
{
    if (n < 1 || n > ELLIPSE_MAX_POINTS)
        return 0;
    // Squash y so that the ellipsoid becomes the sphere of radius r.
    KHVEC p[ELLIPSE_MAX_POINTS + 1];
    for (int i = 0; i < n; i++) {
        p[i] = points[i];
        p[i].y = KhSatDiv(p[i].y - centre->y, h) + centre->y;
    }
    p[n] = p[0];
    unsigned int mask = 0;
    for (int i = 0; i < n; i++) {
        KHVEC e, ca, cb;
        KhVecSub(&e, &p[i + 1], &p[i]);
        KhVecSub(&ca, centre, &p[i]);
        KhVecSub(&cb, centre, &p[i + 1]);
        float s = KhVecDot(&ca, &e), dist_sqr;
        if (s < 0.0f)
            dist_sqr = KhVecMagSqr(&ca);
        else if (KhVecDot(&cb, &e) > 0.0f)
            dist_sqr = KhVecMagSqr(&cb);
        else // a point edge has no line: its distance is to the point
            dist_sqr = KhVecMagSqr(&ca) - KhSatDiv(s * s, KhVecMagSqr(&e));
        if (dist_sqr < r * r)
            mask |= 1u << i;
    }
    return mask;
}

static const float RAM_DISTANCE_SQR = 1.0f;
enum { RAM_DAMAGE = 25 }; // health
static const float GLIDER_DRAW_PITCH = 15.0f;
static const float TORNADO_REACH = 5.0f; // times its strength
static const float CRAFT_CLEARANCE = 0.5f; // added to the blimp's radius
static const float GROUND_PROBE_RADIUS = 0.8f, LOWEST_FLIGHT = 6.0f;

static void KillGlider(Glider *g)
{
    g->dead = 1;
    g->health = 0;
    g->smoke = Level_DeadTime;
}

// A falling craft that rams the glider explodes without hurting it.
static void RamGlider(Glider *g)
{
    for (Zoffa &z : EnemyZoffa) {
        if (z.state == ZOFFA_INACTIVE || KhVecDistSqr(&z.pos, &g->pos, nullptr) > RAM_DISTANCE_SQR)
            continue;
        z.explode = 1;
        if (z.falling)
            continue;
        g->health -= RAM_DAMAGE;
        if (g->health <= 0)
            KillGlider(g);
    }
}

// The glider's outline against each near blimp's body and rotor disc.
static void GliderAgainstBlimps(Glider *g)
{
    KHMTX m;
    KhMtxSetRotationZ(&m, DegreesToAngle(g->roll));
    KhMtxRotateX(&m, DegreesToAngle(g->pitch + GLIDER_DRAW_PITCH));
    KhMtxRotateY(&m, DegreesToAngle(g->yaw));
    KhMtxTranslate(&m, &g->pos);
    KHVEC outline[GLIDER_COLL_POINTS];
    for (int i = 0; i < GLIDER_COLL_POINTS; i++)
        KhVecMtxTransform(&outline[i], &GliderCollPoints[i], &m);
    for (Blimp &b : HovaBlimp) {
        if (!b.active || KhVecDistSqr(&g->pos, &b.pos, nullptr) > BigRad * BigRad)
            continue;
        KHVEC rotor = b.pos;
        rotor.y += PropYOff;
        if (LinesIntersectEllipse(outline, GLIDER_COLL_POINTS, &b.pos, HovaRad, HovaY) ||
            LinesIntersectEllipse(outline, GLIDER_COLL_POINTS, &rotor, PropRad, PropY)) {
            g->dead = 1;
            b.destroyed = 1;
        }
    }
}

// The knock itself is the glider's; the last tornado reaching it wins.
static void GliderInTornadoes(Glider *g)
{
    g->in_wind = 0;
    if (g->dead)
        return;
    for (const Tornado &t : TornadoList) {
        float reach = t.strength * TORNADO_REACH;
        if (t.active && KhVecDistSqr(&g->pos, &t.pos, nullptr) <= reach * reach) {
            g->in_wind = 1;
            g->wind = t.strength;
        }
    }
}

static void CraftAgainstCraft(void)
{
    for (int i = 0; i < ZOFFAS; i++)
        for (int j = i + 1; j < ZOFFAS; j++) {
            Zoffa *a = &EnemyZoffa[i], *b = &EnemyZoffa[j];
            if (a->state == ZOFFA_INACTIVE || b->state == ZOFFA_INACTIVE ||
                KhVecDistSqr(&a->pos, &b->pos, nullptr) > RAM_DISTANCE_SQR)
                continue;
            if (frand() < 0.5f) {
                a->falling = ZOFFA_FALL_UNCHOSEN;
                b->explode = 1;
            } else {
                a->explode = 1;
                b->falling = ZOFFA_FALL_UNCHOSEN;
            }
        }
}

static void CraftAgainstBlimps(void)
{
    float reach = HovaRad + CRAFT_CLEARANCE;
    for (Zoffa &z : EnemyZoffa) {
        if (z.state == ZOFFA_INACTIVE)
            continue;
        for (const Blimp &b : HovaBlimp) {
            if (!b.active)
                continue;
            float dx = z.pos.x - b.pos.x, dy = (z.pos.y - b.pos.y) / HovaY, dz = z.pos.z - b.pos.z;
            if (dx * dx + dy * dy + dz * dz <= reach * reach)
                z.explode = 1;
        }
    }
}

// One craft a frame: a cast each frame for all four would cost too much.
static void CraftAgainstGround(void)
{
    Zoffa *z = &EnemyZoffa[ZoffaCollisionCounter];
    if (z->state != ZOFFA_INACTIVE) {
        KHVEC still = {0, 0, 0};
        if (NewRayCast(&z->pos, &still, GROUND_PROBE_RADIUS) || z->pos.y < LOWEST_FLIGHT)
            z->explode = 1;
    }
    ZoffaCollisionCounter = (ZoffaCollisionCounter + 1) % ZOFFAS;
}

void CheckFarmCollisions(void)
{
    RamGlider(&PlayerGlider);
    GliderAgainstBlimps(&PlayerGlider);
    GliderInTornadoes(&PlayerGlider);
    CraftAgainstCraft();
    CraftAgainstBlimps();
    CraftAgainstGround();
}

static void Swerve(Zoffa *z, int result, int lower_index)
{
    z->state = ZOFFA_EVADE;
    z->target_yaw = z->yaw + (result == 1 || lower_index ? 90.0f : -90.0f);
}

static int SkipsPrediction(const Zoffa *z) { return z->state == ZOFFA_INACTIVE || z->state == ZOFFA_EVADE; }

void CheckForPotentialMidAirCollisions(void)
{
    for (int i = 0; i < ZOFFAS; i++) {
        Zoffa *z = &EnemyZoffa[i];
        if (SkipsPrediction(z))
            continue;
        // A later pair overrides an earlier one.
        for (int j = 0; j < ZOFFAS; j++) {
            const Zoffa *other = &EnemyZoffa[j];
            if (j == i || other->state == ZOFFA_INACTIVE)
                continue;
            int r = PossIntersect(&z->pos, &z->vel, &other->pos, &other->vel);
            if (r)
                Swerve(z, r, i < j);
        }
    }
    for (int i = 0; i < ZOFFAS; i++) {
        Zoffa *z = &EnemyZoffa[i];
        if (SkipsPrediction(z))
            continue;
        for (int j = 0; j < HOVA_BLIMPS; j++) {
            const Blimp *b = &HovaBlimp[j];
            if (!b->active)
                continue;
            int r = PossIntersect(&z->pos, &z->vel, &b->pos, &b->vel);
            if (r)
                Swerve(z, r, i < j);
        }
    }
}
