// Source scenes: KH20 scenes with geometry, names, splines and the node
// tree; GSC0 game scenes with instances, animations and splines on the heap;
// destruction leaving the heap as it was; damaged files refused whole.
#include "kh3d/khscenefile.h"

#include "host/testsupport/consoletest.h"
#include "kh3d/tests/gscntest.h"
#include "kh3d/tests/scenetest.h"
#include "khcore/tests/filetest.h"
#include "khcore/tests/firstreport.h"
#include "writers/scenewrite.h"

// Builds scene files in memory as nested blocks, puts them on the host's disk and loads them with
// KhSceneLoad, then compares the structures with the numbers that went in. Start has to run first
// in each process, as the loader needs the renderer, the object system and the file system. Tests
// of ownership count the live heap blocks after that set-up and any preparation, load, destroy,
// and expect the same count. The damaged files go the same way but must give a null scene, a
// console message and unchanged heap, object and material state.
static void Start(void)
{
    StartRenderer();
    KhGobjInit();
    KhFileInit(KHFILE_HOST);
    MakeTheFirstReport();
}

// Stores the file under its upper-case name and asks for the lower-case one. A scene that comes
// back belongs to the caller, who ends it with KhSceneDestroy; a refused file gives null.
static KHSCENE *Load(const std::string &bytes)
{
    PutHostFile("SCENE.SCN", bytes);
    // An array and not a literal, because KhSceneLoad takes a plain char pointer.
    char name[] = "scene.scn";
    return KhSceneLoad(name);
}

static std::string Splines(void)
{
    Bytes b;
    b.Int(1);
    // The fixed part of the one spline record is 60 bytes: two integers and 52 zero bytes.
    b.Int(2).Int(0).data.append(52, '\0');
    // The two points follow as six floats, so point 1 is (4, 5, 6). The load test looks for its z
    // of 6.
    b.Int(2).Float(1).Float(2).Float(3).Float(4).Float(5).Float(6);
    return Block("SST0", b.data);
}

static std::string TreeScene(void)
{
    // The payload is an index into the scene's objects; 0 must resolve to gobjs[0].
    std::string mesh = Node("NM00", Bytes().Int(0).data, 11, 2);
    // One spline reference, to record 0, which the loaded node holds as a pointer into
    // spline_recs.
    std::string spline = Node("NS00", Block("NSD0", Bytes().Int(1).Int(0).data), 12, 3);
    std::string tree = Node("NN00", "", 10, 0, {mesh, spline});
    // The node tree comes after the objects and splines its nodes refer to. The geom has ten
    // vertices and three blend shapes of which the middle one is absent, as its list 1, 0, 1 says.
    return SourceScene(Block("TST0", Block("TSH0", Bytes().Int(0).data)) + MaterialSet(1) +
                       NameSet({"a", "b", "c"}) + Splines() +
                       GeomSet({GeomDef({SourceGeom(0, 10, {{5, {0, 1, 2}}}, {1, 0, 1})})}) + Block("NNR0", tree));
}

TEST(KhSceneLoad, ReadsAKH20SceneAndItsTreeAndDestroysItAll)
{
    InFreshProcess([] {
        Start();
        // Counted after Start, so whatever the set-up keeps on the heap is part of the baseline.
        int before = LiveBlocks();
        KHSCENE *scene = Load(TreeScene());
        ASSERT_NE(scene, nullptr);
        // The file does have a texture block, but with a count of zero, and that leaves no table.
        EXPECT_EQ(scene->tex_ids, nullptr);
        ASSERT_EQ(scene->mtl_count, 1);
        EXPECT_EQ(scene->mtls[0]->tid, 0);
        EXPECT_EQ(scene->mtls[0]->specref, specmtl);
        ASSERT_EQ(scene->gobj_count, 1);
        const KHGEOM *geom = scene->gobjs[0]->geom;
        const unsigned char *rgba = ((const KHVTX *)geom->vtx)[1].rgba;
        EXPECT_EQ(rgba[0], 30);
        EXPECT_EQ(rgba[1], 20);
        EXPECT_EQ(rgba[2], 10);
        EXPECT_EQ(rgba[3], 40);
        EXPECT_NE(geom->packet, nullptr);
        const KHBLEND *blend = (const KHBLEND *)geom->blend;
        ASSERT_NE(blend, nullptr);
        EXPECT_EQ((void *)blend->shapes[0], blend->data);
        EXPECT_EQ(blend->shapes[1], nullptr);
        // An absent shape takes no room: shape 2 follows shape 0 directly, after 10 vertices of 12
        // bytes each, 120 bytes.
        EXPECT_EQ((const unsigned char *)blend->shapes[2], (const unsigned char *)blend->data + 120);
        EXPECT_FLOAT_EQ(scene->spline_recs[0].points[1].z, 6.0f);

        KHNODE *mesh = KhSceneFindNodeByName(scene, "b");
        ASSERT_NE(mesh, nullptr);
        EXPECT_EQ(mesh->type, KHNODE_MESH);
        EXPECT_EQ(((KHMESHNODE *)mesh)->gobj, scene->gobjs[0]);
        KHNODE *spline = KhSceneFindNodeByName(scene, "c");
        ASSERT_NE(spline, nullptr);
        // Compared by address: the node must share the scene's record, not hold a second one.
        EXPECT_EQ(((KHSPLINENODE *)spline)->spline_refs[0], &scene->spline_recs[0]);
        EXPECT_EQ(KhSceneFindNodeByName(scene, "zz"), nullptr);
        EXPECT_EQ(scene->root->child_count, 2);

        KhSceneDestroy(scene);
        EXPECT_EQ(LiveBlocks(), before);
        // The load set this global as well, so a destroyed scene must not leave it pointing at
        // freed memory.
        EXPECT_EQ(sysgobj, nullptr);
    });
}

// A box the scene writer builds in given colours reads back in those
// colours, red first, for each of its vertices.
TEST(KhSceneLoad, ReadsAWrittenMeshInTheColoursItWasGiven)
{
    InFreshProcess([] {
        Start();
        // Red, green and blue differ in the first and last rows and blue differs from red in the
        // second, so swapped channels cannot pass unnoticed.
        const unsigned char colours[][4] = {{120, 60, 20, 128}, {0, 0, 128, 128}, {90, 15, 10, 64}};
        for (const auto &colour : colours) {
            SCOPED_TRACE(testing::Message() << (int)colour[0] << " " << (int)colour[1] << " " << (int)colour[2]);
            std::vector<SourceVertex> vertices;
            std::vector<int> triangles;
            AddBox(&vertices, &triangles, {0, 0, 0}, {1, 1, 1}, colour);
            KHSCENE *scene =
                Load(SourceScene(VertexColourMaterialSet() + GeomSet({GeomDef({MeshGeom(0, vertices, triangles)})})));
            ASSERT_NE(scene, nullptr);
            ASSERT_EQ(scene->gobj_count, 1);
            const KHGEOM *geom = scene->gobjs[0]->geom;
            // Checked before the loop below, which indexes the source colour by the loaded count.
            ASSERT_EQ(geom->vtx_count, (int)vertices.size());
            for (int i = 0; i < geom->vtx_count; i++)
                for (int c = 0; c < 4; c++)
                    ASSERT_EQ(((const KHVTX *)geom->vtx)[i].rgba[c], colour[c]) << "vertex " << i << " byte " << c;
            // Each pass frees its scene before the next one loads over the same file name.
            KhSceneDestroy(scene);
        }
    });
}

TEST(KhSceneLoad, APartOfAnotherTypeHasBoundsFromEmptyLists)
{
    InFreshProcess([] {
        Start();
        KHSCENE *scene = Load(SourceScene(GeomSet({Bytes().Int(1).Int(2).data})));
        ASSERT_NE(scene, nullptr);
        // The bounds start inside out, the minimum at the largest float and the maximum at its
        // negative, and only vertices pull them in. With none, they stay that way, so the minimum
        // is greater than the maximum and the pair is not a usable box.
        EXPECT_FLOAT_EQ(scene->gobjs[0]->bound_min.x, 3.4028235e38f);
        EXPECT_FLOAT_EQ(scene->gobjs[0]->bound_max.y, -3.4028235e38f);
        KhSceneDestroy(scene);
    });
}

// A geom of no vertices beside a triangle: it loads, adds nothing to the
// bounds and its packet is a lone return tag.
TEST(KhSceneLoad, LoadsAGeomWithoutVerticesAsOneThatDrawsNothing)
{
    InFreshProcess([] {
        Start();
        // The empty geom comes first, so the one after it shows that the reader goes on correctly
        // from a geom of zero vertices.
        KHSCENE *scene = Load(SourceScene(
            MaterialSet(1) + GeomSet({GeomDef({SourceGeom(0, 0, {}), SourceGeom(0, 3, {{5, {0, 1, 2}}})})})));
        ASSERT_NE(scene, nullptr);
        const KHGOBJ *part = scene->gobjs[0];
        // These bounds are those of the triangle's three vertices alone. Had the empty geom
        // counted as a point or a box of its own, they could differ.
        EXPECT_FLOAT_EQ(part->bound_min.x, 0.0f);
        EXPECT_FLOAT_EQ(part->bound_max.x, 2.0f);
        EXPECT_FLOAT_EQ(part->bound_max.y, 4.0f);
        const KHGEOM *empty = part->geom;
        EXPECT_EQ(empty->vtx_count, 0);
        ASSERT_NE(empty->packet, nullptr);
        // One quadword, just the tag. Drawing code can call this packet like any other and is sent
        // straight back.
        EXPECT_EQ(empty->packet_size, 16);
        EXPECT_EQ(empty->packet[0] >> 28 & 7, 6u); // a RET tag
        KhSceneDestroy(scene);
    });
}

TEST(KhSceneLoad, GoesOnPastAMissingIncludeAndAnUnknownBlock)
{
    InFreshProcess([] {
        Start();
        std::string name = "Missing.SCN";
        // Capturing has to begin before the load, as the messages are printed during it.
        ConsoleCapture console;
        // The material set stands last on purpose: finding it proves that the reader stepped over
        // both earlier blocks by their sizes.
        KHSCENE *scene = Load(SourceScene(Block("INC0", Bytes().Int((int)name.size()).data + name) +
                                          Block("QQQ1", "xyz") + MaterialSet(1)));
        ASSERT_NE(scene, nullptr);
        EXPECT_EQ(scene->mtl_count, 1);
        // The name was written with capitals and is reported in lower case.
        EXPECT_NE(console.Text().find("Failed to include file missing.scn!"), std::string::npos);
        EXPECT_NE(console.Text().find("Unknown block type QQQ1"), std::string::npos);
        KhSceneDestroy(scene);
    });
}

TEST(KhSceneLoad, StopsAnIncludeOfItself)
{
    InFreshProcess([] {
        Start();
        // The same name that Load uses, so the file includes itself. The loader must notice this,
        // or it would open the file again without end; it reports the include as failed and still
        // returns the scene.
        std::string name = "scene.scn";
        ConsoleCapture console;
        KHSCENE *scene = Load(SourceScene(Block("INC0", Bytes().Int((int)name.size()).data + name)));
        ASSERT_NE(scene, nullptr);
        EXPECT_NE(console.Text().find("Failed to include file scene.scn!"), std::string::npos);
        KhSceneDestroy(scene);
    });
}

static std::string AnimationStream(void)
{
    const float constants[9] = {1, 2, 3, 0, 0, 0, 1, 1, 1};
    // One animation of constant channels that ends at 10, the end time the game scene's test
    // expects back.
    KHANIMDATA *data = OneSetData(ConstantSet(0, constants), 10.0f);
    KHFILE file = KhFileOpen("anim.ani", KHFILE_WRITE);
    KhAnimDataWrite(file, data);
    KhFileClose(file);
    KhAnimDataDestroy(data);
    // The stream is taken from what the real writer put on disk, so reader and writer are checked
    // against each other. The animation is destroyed first, and the caller gets only bytes.
    return HostFileBytes("ANIM.ANI");
}

static std::string GameSceneSource(const std::string &stream)
{
    // The length is given so that the closing zero stays in the table; without it the string would
    // end at the h.
    std::string names("Path\0", 5);
    Bytes splines;
    // Two points and name offset 0, which finds "Path" in the name table. The record is 8 + 24 =
    // 32 bytes, and the block states that size before the data.
    splines.Int(2).Int(0).Float(1).Float(2).Float(3).Float(4).Float(5).Float(6);
    Bytes alib;
    // A library of two slots, the first marked empty and the second followed by its stream. The
    // loaded table therefore has null at 0 and the animation at 1.
    alib.Byte(2).Byte(0).Byte(1).data += stream;
    // The last argument of an instance record numbers its animation from one, with 0 for none: the
    // second instance says 1 and gets inst_anims[0]. The id block holds 16-bit values, low byte
    // first, so its four bytes read as 7 and 9.
    return SourceGameScene(MaterialSet(1) + GeomSet({GeomDef({SourceGeom(0, 3, {{5, {0, 1, 2}}})})}) +
                           Block("NTBL", Bytes().Int((int)names.size()).data + names) +
                           Block("SST0", Bytes().Int(1).Int((int)splines.data.size()).data + splines.data) +
                           Block("INID", Bytes().Int(2).Byte(7).Byte(0).Byte(9).Byte(0).data) +
                           Block("ALIB", alib.data) +
                           Block("INST", Bytes().Int(3).data + InstanceRecord(0, 0, 0, KHINSTANCE_ENABLED) +
                                             InstanceRecord(5, 0, 1) + InstanceRecord(9, 0, 0) +
                                             Bytes().Int(1).data + InstAnimRecord(1, 1, 1)));
}

TEST(KhSceneLoad, ReadsAGameSceneToTheHeap)
{
    InFreshProcess([] {
        Start();
        // Made before the blocks are counted, since writing it allocates and frees on the same
        // heap.
        std::string stream = AnimationStream();
        int before = LiveBlocks();
        KHSCENE *scene = Load(GameSceneSource(stream));
        ASSERT_NE(scene, nullptr);
        KHGSCENE *game = scene->game_scene;
        ASSERT_NE(game, nullptr);
        EXPECT_EQ(game->mtl_count, 1);
        EXPECT_EQ(game->obj_count, 1);
        ASSERT_EQ(game->inst_count, 3);
        EXPECT_EQ(game->insts[0].flags, (unsigned)KHINSTANCE_ENABLED); // file flags kept
        EXPECT_EQ(game->insts[0].anim, nullptr);
        ASSERT_EQ(game->insts[1].anim, game->inst_anims);
        // The animation record takes over its instance's place: 5 is the x given to the second
        // instance.
        EXPECT_FLOAT_EQ(game->inst_anims->mtx.m[3][0], 5.0f);
        ASSERT_NE(game->anim_lib, nullptr);
        EXPECT_EQ(game->anim_lib[0], nullptr);
        ASSERT_NE(game->anim_lib[1], nullptr);
        EXPECT_FLOAT_EQ(game->anim_lib[1]->end_time, 10.0f);
        ASSERT_EQ(game->spline_count, 1);
        EXPECT_STREQ(game->splines[0].name, "Path");
        EXPECT_FLOAT_EQ(game->splines[0].points[1].x, 4.0f);
        EXPECT_EQ(game->inid_count, 2);
        EXPECT_EQ(game->inid[1], 9);
        // Saved now, because the table it is read from goes with the scene.
        KHANIMDATA *animation = game->anim_lib[1]; // the library's data stay with the caller
        KhSceneDestroy(scene);
        KhAnimDataDestroy(animation);
        EXPECT_EQ(LiveBlocks(), before);
    });
}

TEST(KhSceneLoad, RefusesADamagedSourceLeavingNothingBehind)
{
    InFreshProcess([] {
        Start();
        std::string stream = AnimationStream();
        std::string broken_stream = stream;
        broken_stream[8] = '\xFB'; // a negative chunk count
        // Each file is well formed but for the one fault its name gives, so the refusal can be
        // traced to a single check.
        const struct {
            const char *name;
            std::string file;
        } cases[] = {
            {"a vertex index past vtx_count",
             SourceScene(MaterialSet(1) + GeomSet({GeomDef({SourceGeom(0, 3, {{5, {0, 1, 3}}})})}))},
            {"a material index past its table",
             SourceScene(MaterialSet(1) + GeomSet({GeomDef({SourceGeom(1, 3, {{5, {0, 1, 2}}})})}))},
            {"a material's texture with no textures", SourceScene(MaterialSet(1, 0))},
            {"a count past its block", SourceScene(MaterialSet(1) + Block("GST0", Bytes().Int(1000).data))},
            {"a mesh node's object past its table",
             SourceScene(Block("NNR0", Node("NM00", Bytes().Int(0).data, 1, 0)))},
            {"a name table past the file's end", [] {
                 // The blocks claim 256 MB; the names' size fits that, not the file.
                 std::string file = SourceScene(Block("NST0", Bytes().Int(0).Int(0x10000000).data));
                 // The root's size is at byte 4 and the name block's at byte 12. Each is 0x10 more
                 // than what it must enclose, so the sizes agree with one another and only the
                 // comparison with the file's real length can fail.
                 const int root_size = 0x10000020, names_size = 0x10000010;
                 memcpy(&file[4], &root_size, 4);
                 memcpy(&file[12], &names_size, 4);
                 return file;
             }()},
            {"a refused stream", GameSceneSource(broken_stream)},
            {"a stream past its block", GameSceneSource(stream.substr(0, stream.size() / 2))},
            {"an instance's animation index past the library",
             SourceGameScene(MaterialSet(1) + GeomSet({GeomDef({SourceGeom(0, 3, {{5, {0, 1, 2}}})})}) +
                             Block("INST", Bytes().Int(1).data + InstanceRecord(0, 0, 1) + Bytes().Int(1).data +
                                               InstAnimRecord(1, 1, 4)))},
        };
        int before = LiveBlocks();
        // The head of the material list. Several files hold a good material set before the fault,
        // so materials already made must be taken off the list again.
        KHMTL *materials = KhMtlIterate(1);
        for (const auto &c : cases) {
            SCOPED_TRACE(c.name);
            // A new capture for each case, so that one file's message cannot satisfy the check for
            // the next.
            ConsoleCapture console;
            EXPECT_EQ(Load(c.file), nullptr);
            EXPECT_NE(console.Text().find("KhSceneLoad : damaged file scene.scn ("), std::string::npos)
                << console.Text();
            EXPECT_EQ(LiveBlocks(), before);
            EXPECT_EQ(sysgobj, nullptr);
            EXPECT_EQ(KhMtlIterate(1), materials);
        }
    });
}

TEST(KhSceneLoad, GivesNothingForAMissingFileAndLeavesTheNameAsItWas)
{
    InFreshProcess([] {
        Start();
        // Mixed case on purpose: the message shows the name lowered, while the caller's array must
        // keep its capitals.
        char name[] = "Absent.SCN";
        ConsoleCapture console;
        EXPECT_EQ(KhSceneLoad(name), nullptr);
        EXPECT_STREQ(name, "Absent.SCN");
        EXPECT_NE(console.Text().find("Failed to open scene file absent.scn!"), std::string::npos);
    });
}
