// Loaded visibility data: the ".vis" file's zones and knot ranges turned at
// load into one instance set per changing knot of the camera splines, carved
// behind the world scene in the scene buffer.
#include "demogame/visi.h"

#include "khcore/kherror.h"
#include "khcore/khfile.h"
#include "khcore/khmem.h"

#include <cstring>
#include <vector>

// Reads a visibility file, works out which instances each zone holds and stores, per spline knot,
// the instances to show there. visiLoadData checks the whole file before anything is carved, then
// builds zone sets on the heap and the lasting knot sets in the scene buffer. visiSetSplineKnot
// later turns one set into the instances' visible flags and remembers the knot, which visiReset
// forgets again.
static const char visi_path[] = "visi";

typedef unsigned long long VisiWord;

// A knot range of the file, its spline already a scene spline index.
typedef struct VisiRange {
    int spline, zone, first, last;
} VisiRange;

// The file as read, checked against its size.
typedef struct VisiFile {
    std::vector<const KHVEC *> zone_points;
    std::vector<int> zone_counts;
    std::vector<VisiRange> ranges;
} VisiFile;

// Each read checks the bytes left before it moves at, and a failed read leaves at where it was, so
// callers only test the result.
class VisiReader {
public:
    VisiReader(const unsigned char *data, int size) : at(data), end(data + size) {}
    bool Int(int *value)
    {
        if (end - at < 4)
            return false;
        memcpy(value, at, 4);
        at += 4;
        return true;
    }
    const unsigned char *Take(int count, int bytes)
    {
        // Dividing the bytes left, instead of multiplying count, keeps a huge count from
        // overflowing: with 100 bytes left and 12-byte items, at most 8 are accepted. After this
        // test count * bytes fits.
        if (count < 0 || (end - at) / bytes < count)
            return nullptr;
        const unsigned char *start = at;
        at += count * bytes;
        return start;
    }
    const char *Text(void)
    {
        const unsigned char *zero = (const unsigned char *)memchr(at, 0, end - at);
        if (!zero)
            return nullptr;
        const char *text = (const char *)at;
        at = zero + 1;
        return text;
    }

private:
    const unsigned char *at, *end;
};

static int SplineNamed(const KHGSCENE *scene, const char *name)
{
    for (int i = 0; i < scene->spline_count; i++)
        if (scene->splines[i].name && strcmp(scene->splines[i].name, name) == 0)
            return i;
    return -1;
}

// The named form's range splines are names; a name the scene lacks shows
// its zone from knots 0 to 1 of spline 0.
static bool ResolveNames(VisiReader *reader, const KHGSCENE *scene, VisiFile *file)
{
    int name_count;
    if (!reader->Int(&name_count) || name_count < 0)
        return false;
    std::vector<int> splines;
    for (int i = 0; i < name_count; i++) {
        const char *name = reader->Text();
        if (!name)
            return false;
        splines.push_back(SplineNamed(scene, name));
    }
    for (VisiRange &range : file->ranges) {
        if (range.spline < 0 || range.spline >= name_count)
            return false;
        // Until here range.spline is an index into the file's name list; from here on it indexes
        // the scene's splines.
        range.spline = splines[range.spline];
        // Spline 0 exists because visiLoadData reads the file only for a scene with splines.
        if (range.spline < 0)
            range = VisiRange{0, range.zone, 0, 1};
    }
    return true;
}

static bool ReadVisiFile(const unsigned char *data, int size, const KHGSCENE *scene, VisiFile *file)
{
    VisiReader reader(data, size);
    int zone_count, range_count;
    if (!reader.Int(&zone_count))
        return false;
    // A negative first number marks the named form, and the real zone count follows it: -1, 3
    // means three zones, with ranges that refer to names.
    bool named = zone_count < 0;
    if (named && !reader.Int(&zone_count))
        return false;
    if (zone_count < 0)
        return false;
    for (int z = 0; z < zone_count; z++) {
        int points;
        const unsigned char *first;
        if (!reader.Int(&points) || !(first = reader.Take(points, sizeof(KHVEC))))
            return false;
        file->zone_points.push_back((const KHVEC *)first);
        file->zone_counts.push_back(points);
    }
    const unsigned char *ranges;
    if (!reader.Int(&range_count) || !(ranges = reader.Take(range_count, sizeof(VisiRange))))
        return false;
    file->ranges.resize(range_count);
    if (range_count)
        memcpy(file->ranges.data(), ranges, range_count * sizeof(VisiRange));
    // Knot numbers are not checked here because BuildSplineKnots clamps them; a bad zone would
    // index past the zone sets.
    for (const VisiRange &range : file->ranges)
        if (range.zone < 0 || range.zone >= zone_count)
            return false;
    if (named)
        return ResolveNames(&reader, scene, file);
    for (const VisiRange &range : file->ranges)
        if (range.spline < 0 || range.spline >= scene->spline_count)
            return false;
    return true;
}

static void *HeapZeroed(int size)
{
    void *block = KhMemAllocFn(size, visi_path, __LINE__);
    if (!block)
        KhErrorProlog(visi_path, __LINE__)("unable to alloc %d bytes", size);
    memset(block, 0, size);
    return block;
}

// Carving from the scene buffer's free end.
typedef struct Carver {
    unsigned char **free_pointer, *end;
} Carver;

static void *Carve(Carver *carver, int size, int alignment)
{
    // Rounds up to the alignment, which must be a power of two: 0x1003 at 8 becomes 0x1008. The
    // room is compared as a difference, so a large size cannot wrap the address past end.
    uintptr_t at = ((uintptr_t)*carver->free_pointer + alignment - 1) & ~(uintptr_t)(alignment - 1);
    if (at > (uintptr_t)carver->end || (uintptr_t)carver->end - at < (uintptr_t)size)
        KhErrorProlog(visi_path, __LINE__)("Scene Buffer overflow");
    *carver->free_pointer = (unsigned char *)(at + size);
    return (void *)at;
}

static bool AnyBit(const VisiWord *set, int nwords)
{
    for (int w = 0; w < nwords; w++)
        if (set[w])
            return true;
    return false;
}

// One spline's knots: the zones of its ranges OR-ed per knot, then a copy
// kept only where a knot's set differs from the knot before.
static void BuildSplineKnots(VISIDATA *vd, int s, const VisiFile *file, const VisiWord *zone_sets, Carver *carver)
{
    int knots = vd->scene->splines[s].point_count, nwords = vd->nwords;
    VisiWord **row = (VisiWord **)Carve(carver, knots * (int)sizeof(VisiWord *), 4);
    memset(row, 0, knots * sizeof(VisiWord *));
    vd->knots[s] = row;
    int set_bytes = nwords * (int)sizeof(VisiWord);
    if (knots == 0 || set_bytes == 0)
        return;
    // The full table lives on the heap, since only the sets that differ go to the scene buffer.
    VisiWord *scratch = (VisiWord *)HeapZeroed(knots * set_bytes);
    for (const VisiRange &range : file->ranges) {
        if (range.spline != s)
            continue;
        // Clamping keeps the writes inside scratch: with 10 knots, 12 to 20 becomes 9 to 9, and -3
        // to 2 becomes 0 to 2. A range that still ends before it starts adds nothing.
        int first = range.first < 0 ? 0 : range.first < knots ? range.first : knots - 1;
        int last = range.last < knots ? range.last : knots - 1;
        const VisiWord *zone = zone_sets + range.zone * nwords;
        for (int k = first; k <= last; k++)
            for (int w = 0; w < nwords; w++)
                scratch[k * nwords + w] |= zone[w];
    }
    for (int k = 0; k < knots; k++) {
        const VisiWord *set = scratch + k * nwords;
        // Knot 0 has no knot before it and is kept unless empty. Later on a change to an empty set
        // is kept too, or the search back in visiSetSplineKnot would go on showing the older set.
        // Sets A, A, B, B give A, null, B, null.
        bool keep = k == 0 ? AnyBit(set, nwords) : memcmp(set, set - nwords, set_bytes) != 0;
        if (!keep)
            continue;
        row[k] = (VisiWord *)Carve(carver, set_bytes, 8);
        memcpy(row[k], set, set_bytes);
    }
    KhMemFreeFn(scratch, visi_path, __LINE__);
}

static VisiWord *ZoneSets(const KHGSCENE *scene, const VisiFile *file, int nwords)
{
    int zones = (int)file->zone_counts.size();
    if (zones == 0 || nwords == 0)
        return nullptr;
    VisiWord *sets = (VisiWord *)HeapZeroed(zones * nwords * (int)sizeof(VisiWord));
    for (int z = 0; z < zones; z++)
        for (int i = 0; i < scene->inst_count; i++)
            if (VisiInstanceInZone(scene, &scene->insts[i], file->zone_points[z], sizeof(KHVEC),
                                   file->zone_counts[z]))
                sets[z * nwords + i / 64] |= 1ULL << (i % 64);
    return sets;
}

static VISIDATA *BuildVisiData(KHGSCENE *scene, const VisiFile *file, Carver *carver)
{
    VISIDATA *vd = (VISIDATA *)Carve(carver, sizeof(VISIDATA), 4);
    vd->scene = scene;
    vd->knots = (VisiWord ***)Carve(carver, scene->spline_count * (int)sizeof(VisiWord **), 4);
    memset(vd->knots, 0, scene->spline_count * sizeof(VisiWord **));
    // Rounds up: 70 instances take 2 words, the last instance being bit 5 of word 1.
    vd->nwords = (scene->inst_count + 63) / 64;
    vd->cur_spline = vd->cur_knot = -1;
    VisiWord *zone_sets = ZoneSets(scene, file, vd->nwords);
    for (int s = 0; s < scene->spline_count; s++)
        for (const VisiRange &range : file->ranges)
            if (range.spline == s) {
                // One call handles all ranges of the spline, so the search stops at its first. A
                // spline without ranges keeps null knots, which visiSetSplineKnot ignores.
                BuildSplineKnots(vd, s, file, zone_sets, carver);
                break;
            }
    if (zone_sets)
        KhMemFreeFn(zone_sets, visi_path, __LINE__);
    return vd;
}

// A damaged file is left out like a missing one, so the level falls back
// on its zone table.
VISIDATA *visiLoadData(const char *name, KHGSCENE *scene, unsigned char **free_pointer, unsigned char *end)
{
    int size = KhFileSize(name);
    if (!scene || size <= 0)
        return nullptr;
    unsigned char *data = (unsigned char *)KhFileLoad(name);
    if (!data)
        return nullptr;
    VisiFile file;
    VISIDATA *vd = nullptr;
    if (scene->spline_count > 0 && ReadVisiFile(data, size, scene, &file)) {
        unsigned char *start = *free_pointer;
        Carver carver = {free_pointer, end};
        vd = BuildVisiData(scene, &file, &carver);
        // Takes no bytes; it only rounds the free pointer up to 16 for whatever is carved next.
        Carve(&carver, 0, 16);
        KhDebugMsgProlog(visi_path, __LINE__)("Generated Visi-Data, used %d bytes", (int)(*free_pointer - start));
    } else {
        KhDebugMsgProlog(visi_path, __LINE__)("ignoring damaged visibility file \"%s\"", name);
    }
    // Freed only now because zone_points points into data; the knot sets are separate memory and
    // outlive it.
    KhMemFreeFn(data, visi_path, __LINE__);
    return vd;
}

void visiSetSplineKnot(VISIDATA *data, int spline, int knot)
{
    if (!data || (spline == data->cur_spline && knot == data->cur_knot))
        return;
    KHGSCENE *scene = data->scene;
    if (spline < 0 || spline >= scene->spline_count || !data->knots[spline] || knot < 0 ||
        knot >= scene->splines[spline].point_count)
        return;
    data->cur_spline = spline;
    data->cur_knot = knot;
    const VisiWord *set = nullptr;
    // Searches back to the nearest knot with its own set: in A, null, B, knot 1 uses A and knot 2
    // uses B.
    for (int k = knot; k >= 0 && !set; k--)
        set = data->knots[spline][k];
    if (!set)
        return;
    for (int i = 0; i < scene->inst_count; i++) {
        if (set[i / 64] >> (i % 64) & 1)
            scene->insts[i].flags |= KHINSTANCE_VISIBLE;
        else
            scene->insts[i].flags &= ~KHINSTANCE_VISIBLE;
    }
}

// No valid spline or knot is -1, so the next visiSetSplineKnot call applies its knot even if it is
// the same as before. data must not be null.
void visiReset(VISIDATA *data)
{
    data->cur_spline = data->cur_knot = -1;
}
