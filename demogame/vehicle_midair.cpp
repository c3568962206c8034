// Mid-air contacts and predicted collisions on the glider level.
#include "demogame/vehicle_midair.h"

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
