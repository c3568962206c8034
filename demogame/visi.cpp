// The zone table: the scene's "vis" splines as zones, each with the
// instances inside it; the camera's zones decide what is drawn.
#include "demogame/visi.h"

#include "khcore/kherror.h"
#include "khcore/khmem.h"

// Turns the scene's zone splines into a table and marks instances visible from it. BuildVisiTable
// tests the origins of each instance's parts against the zone outlines and packs zone records and
// instance lists into one block; ApplyVisiTable then sets the visible flags from the zones that
// hold the camera. The table points into the scene, so it serves only while that scene is loaded.
static const char visi_path[] = "visi";

int vscnt;
VISIZONE *visidat[MAX_VISI_ZONES];
unsigned char *vsdata;

int VisiPointInZone(const KHVEC *p, const KHVEC *points, int stride, int count)
{
    auto point = [&](int i) { return (const KHVEC *)((const unsigned char *)points + i * stride); };
    int crossings = 0;
    for (int i = 0, j = count - 1; i < count; j = i++) {
        const KHVEC *a = point(j), *b = point(i);
        // The uneven test keeps a corner shared by two crossing edges from counting twice, and it
        // skips edges level in z, so the division below never has a zero divisor. On a square from
        // 0 to 10, (5, 5) meets only the edge at x = 10 and is inside; (-5, 5) meets two and is
        // outside.
        if ((a->z > p->z) == (b->z > p->z))
            continue;
        float x = a->x + (p->z - a->z) * (b->x - a->x) / (b->z - a->z);
        if (x >= p->x)
            crossings++;
    }
    return crossings & 1;
}

int VisiInstanceInZone(const KHGSCENE *scene, const KHINSTANCE *instance, const KHVEC *points, int stride,
                       int count)
{
    if (instance->obj_index < 0 || instance->obj_index >= scene->obj_count)
        return 0;
    const KHGOBJ *parts = scene->objs[instance->obj_index];
    // One part's origin inside is enough; the extent of the parts is not considered.
    for (int i = 0; i < parts->part_count; i++) {
        KHVEC origin;
        KhVecMtxTransform(&origin, &parts[i].origin, &instance->mtx);
        if (VisiPointInZone(&origin, points, stride, count))
            return 1;
    }
    return 0;
}

int VSAddObjs(KHINSTANCE **out, const KHGSCENE *scene, const KHGSPLINE *spline)
{
    int found = 0;
    for (int i = 0; i < scene->inst_count; i++) {
        KHINSTANCE *instance = &scene->insts[i];
        if (!VisiInstanceInZone(scene, instance, spline->points, spline->point_size, spline->point_count))
            continue;
        if (out)
            out[found] = instance;
        found++;
    }
    return found;
}

// Scenes with more "vis" splines than the table holds keep the first ones.
// A table left from an earlier scene is let go first.
void BuildVisiTable(KHGSCENE *scene)
{
    ReleaseVisiTable();
    KHGSPLINE *zones[MAX_VISI_ZONES + 1];
    int zone_count = KhSplineFindAllSub(scene, "vis", zones, MAX_VISI_ZONES + 1);
    if (zone_count > MAX_VISI_ZONES) {
        KhDebugMsgProlog(visi_path, __LINE__)("only the first %d vis splines are zones", MAX_VISI_ZONES);
        zone_count = MAX_VISI_ZONES;
    }
    int total = 0;
    for (int i = 0; i < zone_count; i++)
        total += VSAddObjs(nullptr, scene, zones[i]);
    if (total == 0)
        return;
    int size = zone_count * (int)sizeof(VISIZONE) + total * (int)sizeof(KHINSTANCE *);
    vsdata = (unsigned char *)KhMemAllocFn(size, visi_path, __LINE__);
    if (!vsdata)
        return;
    VISIZONE *zone = (VISIZONE *)vsdata;
    // The lists follow the records back to back: with 3 and 5 instances in two zones, the second
    // list starts at entry 3. An instance in both zones is listed twice.
    KHINSTANCE **instances = (KHINSTANCE **)(zone + zone_count);
    for (int i = 0; i < zone_count; i++, zone++) {
        zone->spline = zones[i];
        zone->instances = instances;
        zone->count = VSAddObjs(instances, scene, zones[i]);
        instances += zone->count;
        visidat[i] = zone;
    }
    vscnt = zone_count;
}

void ApplyVisiTable(KHGSCENE *scene, const KHVEC *camera)
{
    if (vscnt == 0 || !scene)
        return;
    // With a camera everything is hidden first, so overlapping zones add up and a camera in no
    // zone leaves nothing visible.
    for (int i = 0; i < scene->inst_count; i++) {
        if (camera)
            scene->insts[i].flags &= ~KHINSTANCE_VISIBLE;
        else
            scene->insts[i].flags |= KHINSTANCE_VISIBLE;
    }
    if (!camera)
        return;
    for (int z = 0; z < vscnt; z++) {
        const VISIZONE *zone = visidat[z];
        const KHGSPLINE *spline = zone->spline;
        if (!VisiPointInZone(camera, spline->points, spline->point_size, spline->point_count))
            continue;
        for (int i = 0; i < zone->count; i++)
            zone->instances[i]->flags |= KHINSTANCE_VISIBLE;
    }
}

void ReleaseVisiTable(void)
{
    if (vsdata)
        KhMemFreeFn(vsdata, visi_path, __LINE__);
    // visidat keeps its old addresses; vscnt at 0 is what stops ApplyVisiTable from following
    // them.
    vsdata = nullptr;
    vscnt = 0;
}
