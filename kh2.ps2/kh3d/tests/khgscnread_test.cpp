// The game-scene reader: records used in place, addresses fixed, the
// buffer's carving, the version and overrun stops, packed files, the spline
// point-size table, and damaged files refused before anything is created.
#include "kh3d/khgscn.h"

#include "host/testsupport/consoletest.h"
#include "kh3d/tests/gscntest.h"
#include "kh3d/tests/scenetest.h"
#include "khcore/tests/filetest.h"
#include "khcore/tests/firstreport.h"
#include "khcore/tests/rncpack.h"

#include <climits>
#include <vector>

// Builds game-scene files byte by byte and checks what the reader makes of them. Small builders
// give one block each, StandardScene joins them into a full file, and Read stores that as a host
// file and reads it into a static buffer. Blocks refer to each other by index or byte offset, so a
// change in one builder must be matched in the others. The tests also look at the reader's global
// buffer pointers, so each runs in a process of its own.
static const std::string kNames("Crate\0Path\0Other7\0", 18);

static std::string Materials(void)
{
    // The first material is plain and the second depth-sorted. A texture index of -1 means no
    // texture and reads back as a tid of 0.
    return Block("MS00", Bytes().Int(2).Int(0).data + MaterialImage(-1, false) + MaterialImage(-1, true));
}

// Object 0: one geom with a 16-byte packet and no colour references.
// Object 1: one depth-sorted geom of one batch, and a colour-reference list
// of one entry at image offset 48.
static std::string Objects(void)
{
    Bytes o;
    // Two objects, then a 1 that puts a quadword after each object's parts with the size of its
    // colour references: 0 for the first object, 32 for the second. The last test has 0 in this
    // place and no such quadwords.
    o.Int(2).Int(1);
    o.Int(1).Int(0).Int(0).Int(0);
    o.Int(0).Int(1).Float(0).Float(0).Float(0).Int(0).Int(0).Int(0);
    o.Int(0).Int(0).Int(0).Int(16).data += std::string(16, '\x11');
    o.data += PartBox();
    o.Int(0).Int(0).Int(0).Int(0);
    o.Int(1).Int(0).Int(0).Int(0);
    o.Int(0).Int(1).Float(5).Float(0).Float(0).Int(0).Int(0).Int(0);
    // 176 is the size of what follows the geom's four words: 16 bytes led by the batch count of 1,
    // then 160 bytes for the batch.
    o.Int(0).Int(0).Int(1).Int(176).Int(1).Int(0).Int(0).Int(0).data += std::string(160, '\0');
    o.data += PartBox();
    o.Int(32).Int(0).Int(0).Int(0);
    o.Int(48).Int(1).Int(0x11223344).Int(0x55667788).Int(0).Int(0).Int(0).Int(0);
    return Block("OBJ0", o.data);
}

static std::string Splines(void)
{
    // Each record is a point count, a name offset and the points. Offsets 6 and 11 are Path and
    // Other7 in kNames, since Crate takes 6 bytes with its zero and Path takes 5. The data comes
    // to 32 + 20 = 52 bytes.
    Bytes d;
    d.Int(2).Int(6).Float(1).Float(2).Float(3).Float(4).Float(5).Float(6);
    d.Int(1).Int(11).Float(7).Float(8).Float(9);
    return Block("SST0", Bytes().Int(2).Int((int)d.data.size()).data + d.data);
}

static std::string Instances(void)
{
    // Each record takes an x position, an object index and an animation number counted from 1,
    // where 0 means none. Only the middle instance is animated.
    return Block("INST", Bytes().Int(3).Int(0).data + InstanceRecord(0, 0, 0) + InstanceRecord(10, 1, 1) +
                             InstanceRecord(20, 0, 0));
}

// One special record in the specials block.
static std::string SpecialsBlock(const std::string &record)
{
    static const char id[] = {'S', 'P', 'E', 'C', 0};
    return Block(id, Bytes().Int(1).Int(0).data + record);
}

static std::string StandardScene(const std::string &extra = "")
{
    // Instance animations must come after the instances, or the file counts as damaged. The
    // special refers to instance 2 and to name offset 0, which is Crate. The extra block goes in
    // ahead of blocks that must still be found behind it.
    return GameScene(Materials() + Objects() + Block("NTBL", Bytes().Int((int)kNames.size()).data + kNames) +
                     Instances() + SpecialsBlock(SpecialRecord(2, 0)) + extra +
                     InstAnimBlock({InstAnimRecord(1, 1, 0)}) + Splines());
}

static void Start(void)
{
    StartRenderer();
    KhFileInit(KHFILE_HOST);
    MakeTheFirstReport();
    // With no table of point sizes set, spline points take 12 bytes each.
    KhGScnSetCfg(nullptr);
}

alignas(16) static unsigned char scene_buffer[0x10000];

// The size can be set below the real buffer to make the reader run out of room; used receives the
// byte count the reader hands back.
static KHGSCENE *Read(const std::string &bytes, int *used = nullptr, int size = sizeof scene_buffer)
{
    PutHostFile("SCENE.GSC", bytes);
    int buffer_size = size;
    KHGSCENE *scene = KhGScnRead("scene.gsc", scene_buffer, &buffer_size);
    if (used)
        *used = buffer_size;
    return scene;
}

// Covers the file image and whatever was carved after it, up to the next free byte of the buffer.
static bool InImage(const void *p) { return p >= readfile_base && p < buffer_freeptr; }

TEST(KhGScnRead, UsesTheRecordsWhereTheyStandAndFixesTheirAddresses)
{
    InFreshProcess([] {
        Start();
        int used;
        KHGSCENE *scene = Read(StandardScene(), &used);
        ASSERT_EQ((void *)scene, (void *)scene_buffer);
        EXPECT_EQ(used, buffer_freeptr - buffer_start);

        ASSERT_EQ(scene->mtl_count, 2);
        EXPECT_EQ(scene->mtls[0]->tid, 0);
        EXPECT_TRUE(InImage(scene->mtls[1]));

        ASSERT_EQ(scene->obj_count, 2);
        const KHGEOM *plain = scene->objs[0]->geom;
        EXPECT_TRUE(InImage(plain->packet));
        EXPECT_EQ(plain->packet[0], 0x11111111u);
        EXPECT_EQ(plain->batches, nullptr);
        EXPECT_EQ(scene->objs[0]->colour_refs, nullptr);
        const KHGEOM *sorted = scene->objs[1]->geom;
        ASSERT_NE(sorted->batches, nullptr);
        // Skips the quadword with the batch count. The second word of the batch must now hold the
        // address of the data 16 bytes further on.
        const unsigned int *record = (const unsigned int *)sorted->batches + 4;
        EXPECT_EQ(record[1], (unsigned int)(uintptr_t)(record + 4));
        EXPECT_EQ(scene->objs[1]->colour_refs_size, 32);
        // The address is stored in a 32-bit word, so the expected one is cut to 32 bits too, which
        // matters on a host with wider pointers.
        EXPECT_EQ(((unsigned int *)scene->objs[1]->colour_refs)[0], (unsigned int)(uintptr_t)readfile_base + 48);

        // Box (-1,-2,-3)..(1,2,3): centre 0, every corner 14 from the origin.
        const KHGOBJ *part = scene->objs[0];
        EXPECT_FLOAT_EQ(part->bound_radius_sq, 14.0f);
        EXPECT_FLOAT_EQ(part->centre_radius_sq, 14.0f);
        const KHGOBJ *moved = scene->objs[1];
        EXPECT_FLOAT_EQ(moved->origin.x, 5.0f);

        EXPECT_STREQ(scene->names, "crate");
        EXPECT_STREQ(scene->names + 11, "other7");
        ASSERT_EQ(scene->inst_count, 3);
        for (int i = 0; i < 3; i++)
            EXPECT_EQ(scene->insts[i].flags, (unsigned)(KHINSTANCE_ENABLED | KHINSTANCE_VISIBLE));
        EXPECT_EQ(scene->insts[0].anim, nullptr);
        EXPECT_EQ(scene->insts[1].anim, scene->inst_anims);
        EXPECT_EQ(memcmp(&scene->inst_anims->mtx, &scene->insts[1].mtx, sizeof(KHMTX)), 0);
        EXPECT_EQ(scene->insts[2].anim, nullptr);

        ASSERT_EQ(scene->special_count, 1);
        EXPECT_EQ(scene->specials[0].instance, &scene->insts[2]);
        // Compares pointers, not text: the name must point into the scene's own table.
        EXPECT_EQ(scene->specials[0].name, scene->names);
        EXPECT_FLOAT_EQ(scene->specials[0].mtx.m[3][0], 20.0f);

        ASSERT_EQ(scene->spline_count, 2);
        EXPECT_STREQ(scene->splines[0].name, "path");
        EXPECT_EQ(scene->splines[0].point_count, 2);
        EXPECT_EQ(scene->splines[0].point_size, 12);
        EXPECT_FLOAT_EQ(scene->splines[0].points[1].z, 6.0f);
        EXPECT_FLOAT_EQ(scene->splines[1].points[0].x, 7.0f);
        // Temporary space is taken from the top of the buffer, so a pointer back at the end means
        // all of it was given back.
        EXPECT_EQ(buffer_tmpptr, buffer_start + sizeof scene_buffer);
    });
}

TEST(KhGScnRead, AMissingFileGivesTheEmptySceneAndAnEmptyFileNone)
{
    InFreshProcess([] {
        Start();
        int used = sizeof scene_buffer;
        KHGSCENE *scene = KhGScnRead("absent.gsc", scene_buffer, &used);
        ASSERT_NE(scene, nullptr);
        EXPECT_EQ(used, (int)sizeof(KHGSCENE));
        EXPECT_EQ(scene->inst_count, 0);
        // A recognisable value: an empty file gives null and must leave the size as it was, while
        // a missing file gives a scene and sets the size.
        int untouched = 1234;
        PutHostFile("EMPTY.GSC", "");
        EXPECT_EQ(KhGScnRead("empty.gsc", scene_buffer, &untouched), nullptr);
        EXPECT_EQ(untouched, 1234);
    });
}

TEST(KhGScnRead, StopsOnAVersionOtherThanItsOwn)
{
    // Versions 5 and 7 lie on either side of the one accepted, 6. Each case has its own process,
    // since a halt cuts the read off part-way.
    const struct {
        int version;
        const char *message;
    } cases[] = {
        {5, "GSC File out of date - need newer \"scene.gsc\" file"},
        {7, "Loader out of date - need newer 3D"},
    };
    for (const auto &c : cases)
        InFreshProcess([&c] {
            Start();
            ConsoleCapture console;
            EXPECT_THROW(Read(GameScene("", c.version)), HostHalted);
            EXPECT_NE(console.Text().find(c.message), std::string::npos) << console.Text();
        });
}

TEST(KhGScnRead, StopsOnABufferTooSmallOrAnAllocationEndingAtTheTemporaryArea)
{
    std::string file = StandardScene();
    InFreshProcess([&file] {
        Start();
        int need = (int)sizeof(KHGSCENE);
        // Rounds the header up to a multiple of 16, as 100 would become 112, because the file
        // image starts there. One byte less than header plus file must then halt.
        need = (need + 15) & ~15;
        ConsoleCapture console;
        EXPECT_THROW(Read(file, nullptr, need + (int)file.size() - 1), HostHalted);
        EXPECT_NE(console.Text().find("scene buffer overrun"), std::string::npos);
        // A block that would end exactly at the temporary area overruns too.
        buffer_freeptr = scene_buffer;
        buffer_tmpptr = scene_buffer + 64;
        EXPECT_THROW(KhGScnBufferAllocAligned(64, 4), HostHalted);
        // 63 bytes end one byte short of the temporary area and fit. Getting the start of the
        // buffer also shows that the halted call did not move the free pointer.
        EXPECT_EQ(KhGScnBufferAllocAligned(63, 4), (void *)scene_buffer);
    });
}

TEST(KhGScnRead, ReadsAPackedFileAsThePlainOne)
{
    InFreshProcess([] {
        Start();
        std::string plain = StandardScene();
        KHGSCENE *scene = Read(RncPack(plain, 256));
        ASSERT_EQ(scene->inst_count, 3);
        EXPECT_STREQ(scene->splines[0].name, "path");
        EXPECT_EQ(scene->specials[0].instance, &scene->insts[2]);
    });
}

TEST(KhGScnRead, GivesSplinesTheTablesPointSizeByAnExactCaseSubstring)
{
    InFreshProcess([] {
        Start();
        // The match is made on names already in lower case. "at" is found in path and gives 32;
        // "Oth" is not found in other7, which keeps 12. The null name ends the table.
        static const KHSPLINECFG table[] = {{"Oth", 40}, {"at", 32}, {nullptr, 0}};
        KhGScnSetCfg(table);
        KHGSCENE *scene = Read(StandardScene());
        EXPECT_EQ(scene->splines[0].point_size, 32);
        EXPECT_EQ(scene->splines[1].point_size, 12); // "other7": the capital matches nothing
        // The point size is the stride, so the second point is 32 bytes on and points[1] would
        // miss it. The 20 bytes between the two points must be zero.
        const unsigned char *second = (const unsigned char *)scene->splines[0].points + 32;
        EXPECT_FLOAT_EQ(((const KHVEC *)second)->x, 4.0f);
        for (int i = 12; i < 32; i++)
            EXPECT_EQ(((const unsigned char *)scene->splines[0].points)[i], 0);
    });
}

TEST(KhGScnRead, SkipsBlocksOfOtherIds)
{
    InFreshProcess([] {
        Start();
        // The unknown block stands before the instance animations, so a wrong step over it would
        // lose the animation checked below.
        KHGSCENE *scene = Read(StandardScene(Block("ZZZ9", std::string(40, '\x7F'))));
        EXPECT_EQ(scene->inst_count, 3);
        EXPECT_EQ(scene->insts[1].anim, scene->inst_anims);
    });
}

// A damaged file is refused whole: the empty scene, no material added.
TEST(KhGScnRead, RefusesADamagedFileBeforeCreatingAnything)
{
    const struct {
        const char *name;
        std::string file;
    } cases[] = {
        {"an instance's object index past its table",
         GameScene(Materials() + Objects() + Block("INST", Bytes().Int(1).Int(0).data + InstanceRecord(0, 2, 0)))},
        {"a special's name offset past NTBL",
         GameScene(Materials() + Objects() + Block("NTBL", Bytes().Int(4).data + "abc" + std::string(1, '\0')) +
                   Instances() + SpecialsBlock(SpecialRecord(0, 4)))},
        {"a geom's material index past its table",
         GameScene(Block("MS00", Bytes().Int(1).Int(0).data + MaterialImage(-1, false)) + Objects())},
        {"a material's texture with no textures", GameScene(Block("MS00", Bytes().Int(1).Int(0).data + MaterialImage(0, false)))},
        {"an ALIB offset outside its block", GameScene(Block("ALIB", Bytes().Int(1).Int(0).Int(4096).data))},
        {"a block past the image", [] {
             // The first block starts at byte 16, after the file's own header, with its size 4
             // bytes in. Adding 4096 carries its end past the image.
             std::string file = StandardScene();
             int size;
             memcpy(&size, &file[16 + 4], 4);
             size += 4096;
             memcpy(&file[16 + 4], &size, 4);
             return file;
         }()},
        {"a root of another id that the block layer cannot enter", [] {
             std::string file = StandardScene();
             const int id = 'S', size = INT_MIN;
             memcpy(&file[0], &id, 4);
             memcpy(&file[4], &size, 4);
             return file;
         }()},
        {"a root of another id whose size the block layer can enter", [] {
             // Only the id is changed and the root keeps its true size, unlike the case above,
             // which also makes the size negative.
             std::string file = StandardScene();
             memcpy(&file[0], "\xff\xff\xff\x7f", 4);
             return file;
         }()},
        {"instance animations before instances",
         GameScene(InstAnimBlock({InstAnimRecord(1, 1, 0)}))},
        {"a spline record past its data", GameScene(Block("NTBL", Bytes().Int(2).data + "a" + std::string(1, '\0')) +
                                                    Block("SST0", Bytes().Int(1).Int(8).Int(5).Int(0).data))},
    };
    // All cases share one process, so the material list is compared with its state just before
    // each read, not with an empty one.
    InFreshProcess([&cases] {
        Start();
        for (const auto &c : cases) {
            SCOPED_TRACE(c.name);
            KHMTL *before = KhMtlIterate(1);
            ConsoleCapture console;
            int used;
            KHGSCENE *scene = Read(c.file, &used);
            ASSERT_NE(scene, nullptr);
            EXPECT_EQ(used, (int)sizeof(KHGSCENE));
            EXPECT_EQ(scene->mtl_count, 0);
            EXPECT_EQ(scene->inst_count, 0);
            EXPECT_EQ(KhMtlIterate(1), before);
            EXPECT_NE(console.Text().find("KhGScnRead : damaged file scene.gsc ("), std::string::npos) << console.Text();
        }
    });
}

// An object whose parts hold no geometry, plain and face-on, before one
// that has some: the parts get none, and walking them (as the water set-up
// does at every level load) finds nothing instead of the next object's
// records.
TEST(KhGScnRead, APartWithoutGeometryHasNone)
{
    InFreshProcess([] {
        Start();
        Bytes o;
        o.Int(2).Int(0);
        o.Int(2).Int(0).Int(0).Int(0);
        // The second word is the geometry count, 0 here, so the box follows at once with no packet
        // between.
        o.Int(0).Int(0).Float(0).Float(0).Float(0).Int(0).Int(0).Int(0);
        o.data += PartBox();
        // The first word, 1, marks the face-on part, which goes straight to its box without an
        // origin.
        o.Int(1).Int(0).Int(0).Int(0);
        o.data += PartBox();
        o.Int(1).Int(0).Int(0).Int(0);
        o.Int(0).Int(1).Float(0).Float(0).Float(0).Int(0).Int(0).Int(0);
        o.Int(0).Int(0).Int(0).Int(16).data += std::string(16, '\x11');
        o.data += PartBox();
        KHGSCENE *scene = Read(GameScene(Materials() + Block("OBJ0", o.data) + Instances()));
        ASSERT_NE(scene, nullptr);
        ASSERT_EQ(scene->obj_count, 2);
        const KHGOBJ *empty = scene->objs[0];
        EXPECT_EQ(empty[0].geom, nullptr);
        EXPECT_EQ(empty[1].faceon_geom, nullptr);
        ASSERT_NE(scene->objs[1]->geom, nullptr);
        EXPECT_EQ(scene->objs[1]->geom->packet[0], 0x11111111u);
    });
}
