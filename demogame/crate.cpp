// The crate layout: tables and list, their conversions, and the crate file
// on disc and on the memory card; see crate.h.
#include "demogame/crate.h"
#include "demogame/crate_type.h"
#include "demogame/listman.h"
#include "demogame/mainloop.h"
#include "khcore/kherror.h"
#include "khcore/khfile.h"
#include "khmath/khvec.h"
#include "khps2/ps2mc.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

// Keeps the level's crates in two forms and moves them between these and a binary file. The tables
// CrateGroup and Crate hold groups as runs of consecutive records; the list crates holds loose
// items tied together by leader pointers. ReadInCrateData builds items from the tables, and
// ConvertCrateData builds tables from the items. Disc and card share one parser and one writer,
// reached through the function pointers in CrateSource and CrateSink. InitCrates or ResetAllCrates
// must make the list before items can be added, and a successful file read changes the tables but
// not the list.
static const char crate_path[] = "crate";

struct CrateGroup CrateGroup[CRATE_GROUPS];
CrateRecord Crate[CRATE_RECORDS];
KHLST *crates;
int CRATEGROUPCOUNT, CRATECOUNT, num_crates_used;
int DESTRUCTIBLECRATECOUNT;

CrateItem MarkerCrate, FlashCrate, LockCrate, HighlightCrate;
CrateItem *marker_crate = &MarkerCrate, *flash_crate = &FlashCrate, *lock_crate = &LockCrate,
          *highlight_crate = &HighlightCrate;
CrateItem *locked_crate, *triggerorigin_crate, *triggerdest_crate, *highlighted_crate;
int current_selected_crate;

// Clearing the pointer makes a second call harmless and lets NextCrate and AddCrate answer null
// while there is no list.
void CloseCrates(void)
{
    if (crates)
        KhLstDestroy(crates);
    crates = nullptr;
}

void InitCrates(void)
{
    CloseCrates(); // a level that ended without closing keeps no list alive
    crates = KhLstCreate(CRATE_ITEMS, sizeof(CrateItem));
    num_crates_used = 0;
    for (CrateType &row : crate_list) {
        // A failed lookup clears the handle, so a type missing from this level's scene does not
        // keep the handle of an earlier one.
        if (!crate_scene || !KhSpecialFind(crate_scene, &row.handle, row.name))
            row.handle = {};
    }
    // Without a crate scene the counts drop to zero, and loops over the groups find nothing to do.
    if (!crate_scene)
        CRATEGROUPCOUNT = CRATECOUNT = 0;
    MarkerCrate.type = CRATE_MARKER;
    FlashCrate.type = current_selected_crate;
    LockCrate.type = CRATE_LOCK_MARKER;
    HighlightCrate.type = CRATE_HIGHLIGHT_MARKER;
    locked_crate = triggerorigin_crate = triggerdest_crate = highlighted_crate = nullptr;
}

void ResetAllCrates(void)
{
    CloseCrates();
    crates = KhLstCreate(CRATE_ITEMS, sizeof(CrateItem));
    CRATEGROUPCOUNT = CRATECOUNT = num_crates_used = 0;
}

CrateItem *NextCrate(CrateItem *item) { return crates ? (CrateItem *)KhLstGetNext(crates, item) : nullptr; }

// Sets the first of the four types, the position and the on flag; the rest stays zero, including
// the working type, index and leader. A caller that needs those fills them in, as ReadInCrateData
// does.
CrateItem *AddCrate(int type, KHVEC *centre)
{
    CrateItem *item = crates ? (CrateItem *)KhLstAlloc(crates) : nullptr;
    if (!item)
        return nullptr;
    *item = {};
    item->pos = *centre;
    item->types[0] = (signed char)type;
    item->on = 1;
    num_crates_used++;
    return item;
}

// Pairs with AddCrate to keep num_crates_used right. Leader and linked pointers held by other
// items are left to the caller.
void DestroyCrate(CrateItem *item)
{
    KhLstFree(item);
    num_crates_used--;
}

// ---------------------------------------------------------------------------
// The crate file. The same layout is read from a level file loaded whole into
// memory and from a card file; each is parsed into copies of the tables, which
// replace the live ones only once the whole file has checked out.

typedef struct CrateSource {
    int (*read)(int handle, void *dest, int count);
    int handle;
    int narrow; // cells and neighbours as single bytes (the card's version 1)
    bool ok;    // false from the first short read on
} CrateSource;

// After one short read this and later values come back as zeros and the source is not read again.
// The parser can therefore read several values in a row and test ok once afterwards.
static void Get(CrateSource *src, void *dest, int count)
{
    if (src->ok && src->read(src->handle, dest, count) != count)
        src->ok = false;
    if (!src->ok)
        memset(dest, 0, count);
}

static int GetInt(CrateSource *src)
{
    int value;
    Get(src, &value, 4);
    return value;
}

static short GetShort(CrateSource *src)
{
    short value;
    Get(src, &value, 2);
    return value;
}

static signed char GetChar(CrateSource *src)
{
    signed char value;
    Get(src, &value, 1);
    return value;
}

static float GetFloat(CrateSource *src)
{
    float value;
    Get(src, &value, 4);
    return value;
}

static void GetVec(CrateSource *src, KHVEC *v) { Get(src, v, sizeof *v); }

// A narrow cell is a signed byte, so -1 stays -1 in either width.
static short GetCell(CrateSource *src) { return src->narrow ? GetChar(src) : GetShort(src); }

// A neighbour or link that names no crate of the table is none.
static short GetIndex(CrateSource *src)
{
    short index = GetCell(src);
    // Since 256 or -5 becomes -1 here, code that follows an index from a file needs to test only
    // for a negative value.
    return index >= 0 && index < CRATE_RECORDS ? index : -1;
}

// Work space for one read at a time, shared by the disc and card paths.
static struct CrateGroup read_groups[CRATE_GROUPS];
static CrateRecord read_crates[CRATE_RECORDS];

static bool Refuse(const char *what, int value)
{
    KhDebugMsgProlog(crate_path, __LINE__)("crate file refused: %s %i", what, value);
    return false;
}

// The order of these reads is the file format and must match WriteCrateLayout. Fields the file
// lacks keep what the copy took from the live table, except those given defaults here: three types
// before version 3, the link before version 4, on and timer.
static void GetCrate(CrateSource *src, CrateRecord *crate, int version)
{
    GetVec(src, &crate->pos);
    crate->floory = GetFloat(src);
    crate->gx = GetCell(src);
    crate->gy = GetCell(src);
    crate->gz = GetCell(src);
    crate->type[0] = GetChar(src);
    for (int i = 1; i < 4; i++)
        crate->type[i] = version >= 3 ? GetChar(src) : -1;
    for (short *neighbour : {&crate->above, &crate->below, &crate->zplus, &crate->zminus, &crate->xplus, &crate->xminus})
        *neighbour = GetIndex(src);
    crate->link = version >= 4 ? GetIndex(src) : -1;
    crate->on = 1;
    crate->timer = 0.0f;
}

// Fills the copies; the live tables stay as they are whatever the outcome.
static bool ParseCrateLayout(CrateSource *src, int card, int *group_count)
{
    int version = GetInt(src);
    // A failed read yields 0, which would pass as version 0, so ok has to be tested as well as the
    // range.
    if (!src->ok || version < 0 || version > CRATE_FILE_VERSION)
        return Refuse("version", version);
    // Version 1 on disc has full shorts; only the card's version 1 packs them into bytes.
    src->narrow = card && version == 1;
    int count = GetShort(src);
    if (!src->ok || count < 0 || count > CRATE_GROUPS)
        return Refuse("group count", count);
    // Starting from the live tables keeps records outside the file's groups unchanged when the
    // copies are put back.
    memcpy(read_groups, CrateGroup, sizeof read_groups);
    memcpy(read_crates, Crate, sizeof read_crates);
    for (int g = 0; g < count; g++) {
        struct CrateGroup *group = &read_groups[g];
        GetVec(src, &group->pos);
        group->first = GetShort(src);
        group->count = GetShort(src);
        // The file holds the angle as a signed short; the cast restores the upper half of the
        // circle, so -16384 becomes 49152.
        group->angle = (unsigned short)GetShort(src);
        // The sum is worked out as int and cannot wrap. First 250 with count 6 just fits the 256
        // records, while count 10 is refused. A header cut short reads as zeros, passes here and
        // is caught by the ok test below.
        if (group->first < 0 || group->count < 0 || group->first + group->count > CRATE_RECORDS)
            return Refuse("group's crates from", group->first);
        for (int i = 0; i < group->count && src->ok; i++)
            GetCrate(src, &read_crates[group->first + i], version);
        if (!src->ok)
            return Refuse("file ends in group", g);
    }
    *group_count = count;
    return true;
}

// Replaces both tables together or not at all. CRATECOUNT and the item pointers still describe the
// old state afterwards; ReadInCrateData brings them into line.
static int ReadCrateLayout(CrateSource *src, int card)
{
    int count;
    if (!ParseCrateLayout(src, card, &count))
        return 0;
    memcpy(CrateGroup, read_groups, sizeof CrateGroup);
    memcpy(Crate, read_crates, sizeof Crate);
    CRATEGROUPCOUNT = count;
    return 1;
}

enum { CRATE_FILE_NAME_BYTES = LEVEL_NAME_BYTES + 8 };

// Empty when the name would not fit: a cut name would name another file.
static const char *CrateFileName(char (&name)[CRATE_FILE_NAME_BYTES])
{
    // snprintf returns the length the full name needs without its terminator, so a result equal to
    // the buffer size already means a cut name.
    if (snprintf(name, sizeof name, "%s.crt", LevelFileName) >= (int)sizeof name)
        name[0] = 0;
    return name;
}

static int ReadMemory(int handle, void *dest, int count) { return KhMemFileRead(handle, dest, count); }

int ReadCrateData(void)
{
    char name[CRATE_FILE_NAME_BYTES];
    int size;
    KHFILE file = OpenLevelFile(CrateFileName(name), &size);
    int read = 0;
    if (file) {
        CrateSource src = {ReadMemory, file, 0, true};
        read = ReadCrateLayout(&src, 0);
        if (!read)
            KhDebugMsgProlog(crate_path, __LINE__)("crate file %s refused", name);
    }
    CloseLevelFile(file);
    return read;
}

static int ReadCard(int fd, void *dest, int count) { return KhMcRead(fd, dest, count, 0); }

// Reads from the current position of fd and leaves it open for the caller.
int ReadCardCrateData(int fd)
{
    CrateSource src = {ReadCard, fd, 0, true};
    return ReadCrateLayout(&src, 1);
}

typedef struct CrateSink {
    int (*write)(int handle, const void *src, int count);
    int handle;
    bool ok; // false from the first short write on
} CrateSink;

// The first short write stops further writing, so ok at the end tells whether the whole layout
// went out.
static void Put(CrateSink *sink, const void *src, int count)
{
    if (sink->ok && sink->write(sink->handle, src, count) != count)
        sink->ok = false;
}

static void PutShort(CrateSink *sink, short value) { Put(sink, &value, 2); }

// Writes the newest version in the order GetCrate reads it. After its position a crate takes 28
// bytes: 4 for floory, 6 for cells, 4 for types and 14 for six neighbours and the link.
static bool WriteCrateLayout(CrateSink *sink)
{
    int version = CRATE_FILE_VERSION;
    Put(sink, &version, 4);
    PutShort(sink, (short)CRATEGROUPCOUNT);
    for (int g = 0; g < CRATEGROUPCOUNT; g++) {
        const struct CrateGroup *group = &CrateGroup[g];
        Put(sink, &group->pos, sizeof group->pos);
        PutShort(sink, group->first);
        PutShort(sink, group->count);
        PutShort(sink, (short)group->angle);
        for (int i = group->first; i < group->first + group->count; i++) {
            const CrateRecord *crate = &Crate[i];
            Put(sink, &crate->pos, sizeof crate->pos);
            Put(sink, &crate->floory, 4);
            for (short cell : {crate->gx, crate->gy, crate->gz})
                PutShort(sink, cell);
            Put(sink, crate->type, 4);
            for (short index : {crate->above, crate->below, crate->zplus, crate->zminus, crate->xplus, crate->xminus,
                                crate->link})
                PutShort(sink, index);
        }
    }
    return sink->ok;
}

int WriteCrateData(void)
{
    char name[CRATE_FILE_NAME_BYTES];
    KHFILE file = KhFileOpen(CrateFileName(name), KHFILE_WRITE);
    if (!file)
        return 0;
    CrateSink sink = {KhFileWrite, file, true};
    bool written = WriteCrateLayout(&sink);
    // Closed after a failed write too; the return value then tells the caller that the file is
    // incomplete.
    KhFileClose(file);
    return written;
}

static int WriteCard(int fd, const void *src, int count) { return KhMcWrite(fd, src, count, 0); }

int WriteCardCrateData(int fd)
{
    CrateSink sink = {WriteCard, fd, true};
    return WriteCrateLayout(&sink);
}

// ---------------------------------------------------------------------------
// Tables and list.

static void GrowBox(struct CrateGroup *group, const KHVEC *centre)
{
    // Compares with the box as it stands, so min and max must be seeded with a real centre before
    // the first call.
    group->min = {fminf(group->min.x, centre->x), fminf(group->min.y, centre->y), fminf(group->min.z, centre->z)};
    group->max = {fmaxf(group->max.x, centre->x), fmaxf(group->max.y, centre->y), fmaxf(group->max.z, centre->z)};
}

// Run once per group, after the last GrowBox, as a second run would widen the box again. The box
// was built from centres, and the added 0.5 also covers a crate turned by 45 degrees, which
// reaches about 0.354 from its centre.
static void WidenBox(struct CrateGroup *group)
{
    group->min = {group->min.x - CRATE_SIZE, group->min.y - CRATE_SIZE, group->min.z - CRATE_SIZE};
    group->max = {group->max.x + CRATE_SIZE, group->max.y + CRATE_SIZE, group->max.z + CRATE_SIZE};
}

// The turned half-extent from a crate's base corner to its centre.
static KHVEC HalfExtent(unsigned short angle, float half)
{
    // Angle 0 with half 0.25 gives (0.25, 0.25, 0.25); the turn changes x and z but not y. A
    // negative half gives the way back from centre to corner, which ConvertCrateData uses.
    KHVEC half_extent = {half, half, half}, turned;
    KhVecRotateY(&turned, &half_extent, angle);
    return turned;
}

static CrateItem *ItemOfCrate(int index)
{
    if (index < 0)
        return nullptr;
    for (CrateItem *item = NextCrate(nullptr); item; item = NextCrate(item)) {
        if (item->index == index)
            return item;
    }
    return nullptr;
}

// Adds to the list without emptying it, yet restarts num_crates_used at zero, so the list should
// be empty on entry.
void ReadInCrateData(void)
{
    num_crates_used = CRATECOUNT = 0;
    for (int g = 0; g < CRATEGROUPCOUNT; g++) {
        struct CrateGroup *group = &CrateGroup[g];
        KHVEC half = HalfExtent(group->angle, CRATE_HALF);
        CrateItem *leader = nullptr;
        group->min = group->max = group->pos; // kept by a group of no crates
        for (int i = group->first; i < group->first + group->count; i++) {
            CrateRecord *crate = &Crate[i];
            KHVEC centre = {crate->pos.x + half.x, crate->pos.y + half.y, crate->pos.z + half.z};
            // Seeds the box with a centre; left at group->pos, a corner, it would reach too far.
            if (i == group->first)
                group->min = group->max = centre;
            GrowBox(group, &centre);
            crate->item = AddCrate(crate->type[0], &centre);
            CrateItem *item = crate->item;
            if (!item)
                continue; // a full list leaves the crate to the tables
            // The first item that could be allotted leads the group and is its own leader, the
            // mark by which ConvertCrateData finds groups again.
            if (!leader)
                leader = item;
            item->type = crate->type[0];
            memcpy(item->types, crate->type, sizeof item->types);
            item->index = (short)i;
            item->leader = leader;
            item->angle = group->angle;
            item->gx = crate->gx;
            item->gy = crate->gy;
            item->gz = crate->gz;
            CRATECOUNT++;
        }
        WidenBox(group);
    }
    // Links wait for a second pass because a crate may name one in a later group, whose item does
    // not exist during the first.
    for (CrateItem *item = NextCrate(nullptr); item; item = NextCrate(item))
        item->linked = ItemOfCrate(Crate[item->index].link);
}

// Turns one item into a record with neighbours and link cleared, to be set once their targets have
// indices. With counts starting at zero the index stays in range, as the list holds no more items
// than Crate has records.
static void FillCrate(struct CrateGroup *group, int index, CrateItem *item, const KHVEC *corner_offset)
{
    CrateRecord *crate = &Crate[index];
    crate->item = item;
    crate->pos = {item->pos.x + corner_offset->x, item->pos.y + corner_offset->y, item->pos.z + corner_offset->z};
    crate->floory = 0.0f;
    crate->gx = item->gx;
    crate->gy = item->gy;
    crate->gz = item->gz;
    memcpy(crate->type, item->types, sizeof crate->type);
    crate->link = -1;
    crate->on = 1;
    crate->timer = 0.0f;
    crate->above = crate->below = crate->zplus = crate->zminus = crate->xplus = crate->xminus = -1;
    item->index = (short)index;
    GrowBox(group, &item->pos);
}

static void LinkNeighbours(const struct CrateGroup *group)
{
    for (int a = group->first; a < group->first + group->count; a++) {
        CrateRecord *crate = &Crate[a];
        for (int b = group->first; b < group->first + group->count; b++) {
            int dx = Crate[b].gx - crate->gx, dy = Crate[b].gy - crate->gy, dz = Crate[b].gz - crate->gz;
            // Keeps pairs that differ by one step on one axis, which drops the crate itself and
            // diagonals. For cells (0,0,0) and (1,0,0) the first gets xplus and the second, on its
            // own turn, xminus. If two crates share a cell, the later index wins.
            if (abs(dx) + abs(dy) + abs(dz) != 1)
                continue;
            short *neighbour = dx == 1    ? &crate->xplus
                               : dx == -1 ? &crate->xminus
                               : dy == 1  ? &crate->above
                               : dy == -1 ? &crate->below
                               : dz == 1  ? &crate->zplus
                                          : &crate->zminus;
            *neighbour = (short)b;
        }
    }
}

// True when the last conversion gave the item a crate.
static bool Placed(const CrateItem *item)
{
    // The index alone may be left from an earlier conversion when a group was left out, so the
    // record must also point back at the item.
    return item->index >= 0 && item->index < CRATECOUNT && Crate[item->index].item == item;
}

void ConvertCrateData(void)
{
    for (CrateItem *leader = NextCrate(nullptr); leader; leader = NextCrate(leader)) {
        if (leader->leader != leader)
            continue;
        if (CRATEGROUPCOUNT >= CRATE_GROUPS) {
            // the editor can place more groups than the tables hold
            KhDebugMsgProlog(crate_path, __LINE__)("more than %i crate groups: the rest left out", CRATE_GROUPS);
            break;
        }
        struct CrateGroup *group = &CrateGroup[CRATEGROUPCOUNT++];
        // The leader's angle serves the whole group, whatever angle the other items carry.
        KHVEC corner_offset = HalfExtent(leader->angle, -CRATE_HALF);
        group->pos = {leader->pos.x + corner_offset.x, leader->pos.y + corner_offset.y,
                      leader->pos.z + corner_offset.z};
        // The leader takes the first record and its followers the next ones, which gives the
        // unbroken run from first that other loops rely on. The list is walked afresh for each
        // leader to gather them.
        group->first = (short)CRATECOUNT++;
        group->count = 1;
        group->angle = leader->angle;
        group->min = group->max = leader->pos;
        FillCrate(group, group->first, leader, &corner_offset);
        for (CrateItem *item = NextCrate(nullptr); item; item = NextCrate(item)) {
            if (item->leader == leader && item != leader) {
                group->count++;
                FillCrate(group, CRATECOUNT++, item, &corner_offset);
            }
        }
        WidenBox(group);
        // Needs the final count and must follow the last FillCrate, which resets the neighbours to
        // -1.
        LinkNeighbours(group);
    }
    // An item's link can point into any group, so it is resolved once the groups have been given
    // their records. Links to items left out stay -1.
    for (CrateItem *item = NextCrate(nullptr); item; item = NextCrate(item)) {
        if (item->linked && Placed(item) && Placed(item->linked))
            Crate[item->index].link = item->linked->index;
    }
}
