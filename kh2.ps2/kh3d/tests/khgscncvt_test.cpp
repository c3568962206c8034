// The game-scene converter: source scenes written as game scenes that read
// back into the records, packets equal to the loader's, the index chunking
// and its stops, and damaged sources written as the empty scene.
#include "kh3d/khgscn.h"

#include "host/testsupport/consoletest.h"
#include "kh3d/khcvtgeo.h"
#include "kh3d/khtexanm.h"
#include "kh3d/tests/gscntest.h"
#include "kh3d/tests/scenetest.h"
#include "khcore/tests/filetest.h"
#include "khcore/tests/firstreport.h"
#include "writers/scenewrite.h"

// Turns source scenes into game scenes and checks what the reader gives back. Each test builds a
// source as a byte string; Convert stores it as a host file, has the converter write out.gsc and
// reads that into one static buffer. The checks look at the records there, at global counters and
// at console text. The renderer, object and file layers must be up before a conversion, so each
// test body calls Start first, in a process of its own.
static void Start(void)
{
    StartRenderer();
    KhGobjInit();
    KhFileInit(KHFILE_HOST);
    MakeTheFirstReport();
}

// The scene that Convert hands back lies inside this buffer, so a second Convert overwrites the
// first scene, which must be checked before then.
alignas(16) static unsigned char scene_buffer[0x40000];

static KHGSCENE *Convert(const std::string &source)
{
    PutHostFile("SOURCE.SCN", source);
    EXPECT_EQ(KhGScnConvertScene("out.gsc", "source.scn"), 1);
    // Goes in as the room in the buffer and comes back as the bytes used, so it is set anew for
    // every read.
    int size = sizeof scene_buffer;
    return KhGScnRead("out.gsc", scene_buffer, &size);
}

static std::string Translate(float x, float y, float z)
{
    return Matrix(x, y, z) + Bytes().Int(0).data;
}

// A transform at (0, 10, 0) over a mesh named "Crate" and a spline named
// "Rail"; an unnamed mesh beside them.
static std::string NodeScene(const std::string &geoms, const std::string &materials = MaterialSet(1))
{
    Bytes spline_block;
    spline_block.Int(1);
    spline_block.Int(2).Int(0).data.append(52, '\0');
    // The points (1, 0, 0) and (2, 0, 0) are relative to the node. Under the transform at height
    // 10 the second must read back as (2, 10, 0).
    spline_block.Int(2).Float(1).Float(0).Float(0).Float(2).Float(0).Float(0);
    // The last number picks the node's name, counted from 1 in the name set, and 0 leaves it
    // unnamed: 1 is Crate here and 2 is Rail below.
    std::string mesh = Node("NM00", Bytes().Int(0).data, 2, 1);
    std::string spline = Node("NS00", Block("NSD0", Bytes().Int(1).Int(0).data), 3, 2);
    std::string transform = Node("NT00", Block("NTD0", Translate(0, 10, 0)), 1, 0, {mesh, spline});
    std::string plain = Node("NM00", Bytes().Int(0).data, 4, 0);
    std::string root = Node("NN00", "", 0, 0, {transform, plain});
    return SourceScene(materials + NameSet({"Crate", "Rail"}) + Block("SST0", spline_block.data) + geoms +
                       Block("NNR0", root));
}

// A prim of type 5 is a list with three indices to a triangle. Type 6, used further down, holds
// strips, each led by its length.
static std::string OneTriangle(void) { return GeomSet({GeomDef({SourceGeom(0, 3, {{5, {0, 1, 2}}})})}); }

TEST(KhGScnConvertScene, WritesNodesAsInstancesSpecialsAndWorldSplines)
{
    InFreshProcess([] {
        Start();
        ConsoleCapture console;
        KHGSCENE *scene = Convert(NodeScene(OneTriangle()));
        // The two meshes and the spline take a slot each, in tree order; the root and the
        // transform take none.
        ASSERT_EQ(scene->inst_count, 3);
        EXPECT_EQ(scene->insts[0].flags, (unsigned)(KHINSTANCE_ENABLED | KHINSTANCE_VISIBLE));
        // The fourth matrix row is the translation, so the transform's height has reached the mesh
        // below it. The unnamed mesh hangs from the root and stays at 0.
        EXPECT_FLOAT_EQ(scene->insts[0].mtx.m[3][1], 10.0f);
        EXPECT_EQ(scene->insts[1].flags, (unsigned)KHINSTANCE_VISIBLE); // the spline's empty slot
        EXPECT_FLOAT_EQ(scene->insts[2].mtx.m[3][1], 0.0f);
        // Only a named mesh becomes a special; the spline's name goes to the spline list instead.
        // Names come back in lower case.
        ASSERT_EQ(scene->special_count, 1);
        EXPECT_EQ(scene->specials[0].instance, &scene->insts[0]);
        EXPECT_STREQ(scene->specials[0].name, "crate");
        ASSERT_EQ(scene->spline_count, 1);
        EXPECT_STREQ(scene->splines[0].name, "rail");
        EXPECT_FLOAT_EQ(scene->splines[0].points[1].x, 2.0f);
        EXPECT_FLOAT_EQ(scene->splines[0].points[1].y, 10.0f);
        ASSERT_EQ(scene->obj_count, 1);
        EXPECT_NE(console.Text().find("Total individual triangles in scene: "), std::string::npos);
    });
}

TEST(KhGScnConvertScene, WritesTheSamePacketTheLoaderBuilds)
{
    InFreshProcess([] {
        Start();
        std::string source = NodeScene(OneTriangle());
        PutHostFile("LOADED.SCN", source);
        char name[] = "loaded.scn";
        KHSCENE *loaded = KhSceneLoad(name);
        ASSERT_NE(loaded, nullptr);
        const KHGEOM *geom = loaded->gobjs[0]->geom;
        // Copied out before Convert runs, so the bytes compared are the ones the loader built.
        std::string want((const char *)geom->packet, geom->packet_size);
        KHGSCENE *scene = Convert(source);
        const KHGEOM *converted = scene->objs[0]->geom;
        EXPECT_EQ(std::string((const char *)converted->packet, want.size()), want);
        KhSceneDestroy(loaded);
    });
}

// One material drawn depth-sorted: blended, alpha test "at least 255".
static std::string DepthSortedMaterial(void)
{
    std::string record = MaterialRecord(-1);
    uint64_t word;
    memcpy(&word, record.data(), sizeof word);
    // The mask clears bits 50 to 60: a three-bit test at 50 and an eight-bit reference at 53. Into
    // them go 5, meaning "at least", and 255, while bit 32 selects blending. Without the clearing,
    // old bits would be mixed into the new values.
    word = (word & ~(0x7FFull << 50)) | 1ull << 32 | 5ull << 50 | 255ull << 53;
    memcpy(&record[0], &word, sizeof word);
    return Block("MS00", Bytes().Int(1).data + record);
}

// The size word is there and nothing draws: a RET tag, or a batch header of
// count 0 for a depth-sorted material.
TEST(KhGScnConvertScene, WritesSixteenBytesForAGeomWithNothingToDraw)
{
    const struct {
        const char *name;
        int vertices;
        std::vector<SourcePrim> prims;
        bool depth_sorted;
    } cases[] = {
        {"no primitives", 3, {}, false},
        {"no vertices", 0, {}, false},
        {"no vertices and an empty list", 0, {{5, {}}}, false},
        {"no vertices, depth-sorted", 0, {}, true},
    };
    for (const auto &c : cases)
        InFreshProcess([&c] {
            SCOPED_TRACE(c.name);
            Start();
            KHGSCENE *scene = Convert(NodeScene(GeomSet({GeomDef({SourceGeom(0, c.vertices, c.prims)})}),
                                                c.depth_sorted ? DepthSortedMaterial() : MaterialSet(1)));
            ASSERT_EQ(scene->obj_count, 1);
            EXPECT_EQ(scene->inst_count, 3);
            const KHGEOM *geom = scene->objs[0]->geom;
            // Depth-sorted geometry hangs from batches and the rest from packet. Both keep their
            // size in the word just before the data, hence the index -1 below.
            const unsigned int *data = c.depth_sorted ? (const unsigned int *)geom->batches : geom->packet;
            ASSERT_NE(data, nullptr);
            EXPECT_EQ(data[-1], 16u); // the size word
            // A DMA tag keeps its kind in bits 28 to 30: 0x60000000 shifted down by 28 and masked
            // with 7 gives 6.
            if (c.depth_sorted)
                EXPECT_EQ(data[0], 0u); // no batches
            else
                EXPECT_EQ(data[0] >> 28 & 7, 6u); // a RET tag
        });
}

// Cycles through 0, 1 and 2, so a long list needs only three vertices: a count of 5 gives 0, 1, 2,
// 0, 1.
static std::vector<int> Repeated(int count)
{
    std::vector<int> indices(count);
    for (int i = 0; i < count; i++)
        indices[i] = i % 3;
    return indices;
}

TEST(KhGScnConvertScene, StopsOnALastChunkOfTooFewIndicesAndATooLongStrip)
{
    std::vector<int> strip(6001, 0);
    strip[0] = 6000;
    // 6001 is one more than a multiple of three, so after the whole triangles a single index is
    // left over. The strip is refused for its length, while the next test shows a run of 3000
    // accepted.
    const struct {
        const char *name;
        std::vector<int> indices;
        int type;
        const char *message;
    } cases[] = {
        {"6001 indices", Repeated(6001), 5, "dodgy makecnt"},
        {"a strip of 6000", strip, 6, "strip too long (6000)"},
    };
    for (const auto &c : cases)
        InFreshProcess([&c] {
            Start();
            PutHostFile("SOURCE.SCN", NodeScene(GeomSet({GeomDef({SourceGeom(0, 3, {{c.type, c.indices}})})})));
            ConsoleCapture console;
            // The halt arrives as an exception, which lets the test go on to read the console
            // text.
            EXPECT_THROW(KhGScnConvertScene("out.gsc", "source.scn"), HostHalted);
            EXPECT_NE(console.Text().find(c.message), std::string::npos) << c.name;
        });
}

TEST(KhGScnConvertScene, SplitsLongListsAndStripRunsIntoPackets)
{
    InFreshProcess([] {
        Start();
        std::vector<int> strips;
        // Three runs, each its length and then that many indices, make 3001 + 3000 + 11 = 6012
        // entries.
        for (int length : {3000, 2999, 10}) {
            strips.push_back(length);
            for (int i = 0; i < length; i++)
                strips.push_back(i % 3);
        }
        KHGSCENE *list = Convert(NodeScene(GeomSet({GeomDef({SourceGeom(0, 3, {{5, Repeated(6003)}})})})));
        EXPECT_EQ(list->obj_count, 1);
        // 6003 indices make 2001 triangles, so none is lost or counted twice where the list is
        // cut.
        EXPECT_EQ(info_tricount, 2001);
        KHGSCENE *strip = Convert(NodeScene(GeomSet({GeomDef({SourceGeom(0, 3, {{6, strips}})})})));
        EXPECT_EQ(strip->obj_count, 1);
        EXPECT_EQ(info_stripcount, 3);
    });
}

TEST(KhGScnConvertScene, WritesTheEmptySceneForADamagedSource)
{
    InFreshProcess([] {
        Start();
        // Index 7 is past the three vertices. The converter still returns 1, as Convert expects,
        // instead of halting as it does for the bad lengths above.
        KHGSCENE *scene = Convert(NodeScene(GeomSet({GeomDef({SourceGeom(0, 3, {{5, {0, 1, 7}}})})})));
        EXPECT_EQ(scene->obj_count, 0);
        EXPECT_EQ(scene->inst_count, 0);
        EXPECT_EQ(HostFileBytes("OUT.GSC").size(), 16u);
    });
}

TEST(KhGScnConvertScene, WritesAGameScenesLibraryAsTheStreamReadAnimation)
{
    InFreshProcess([] {
        Start();
        const float constants[9] = {1, 2, 3, 0.5f, 0, 0, 1, 1, 1};
        KHANIMDATA *data = OneSetData(ConstantSet(KHANIMSET_ROTATE, constants), 10.0f);
        KHFILE file = KhFileOpen("anim.ani", KHFILE_WRITE);
        KhAnimDataWrite(file, data);
        KhFileClose(file);
        // The library entry has to hold an animation in its stream form, so one is written with
        // KhAnimDataWrite and its bytes are picked up from the host file.
        std::string stream = HostFileBytes("ANIM.ANI");
        std::string names("Path\0", 5);
        // The empty first library entry must read back as null. The second instance asks for
        // instance animation 1, counted from 1 with 0 for none, and that record selects library
        // entry 1, which holds the stream.
        KHGSCENE *scene = Convert(SourceGameScene(
            MaterialSet(1) + OneTriangle() + Block("NTBL", Bytes().Int((int)names.size()).data + names) +
            SourceAnimLibrary({"", stream}) +
            Block("INST", Bytes().Int(2).data + InstanceRecord(0, 0, 0) + InstanceRecord(5, 0, 1) + Bytes().Int(1).data +
                              InstAnimRecord(1, 1, 1))));
        ASSERT_NE(scene->anim_lib, nullptr);
        EXPECT_EQ(scene->anim_lib[0], nullptr);
        const KHANIMDATA *image = scene->anim_lib[1];
        ASSERT_NE(image, nullptr);
        EXPECT_FLOAT_EQ(image->end_time, 10.0f);
        ASSERT_EQ(image->chunk_count, 1);
        const KHANIMCURVESET *set = image->chunks[0]->sets[0];
        ASSERT_NE(set, nullptr);
        EXPECT_EQ(set->flags, (unsigned)KHANIMSET_ROTATE);
        for (int c = 0; c < 9; c++)
            EXPECT_FLOAT_EQ(set->constants[c], constants[c]);
        EXPECT_EQ(scene->insts[1].anim, scene->inst_anims);
        EXPECT_EQ(scene->inst_anims->anim_index, 1);
        KhAnimDataDestroy(data);
    });
}

// A 16 x 16 32-bit texture, one material on it and a texture animation of
// two frames.
static std::string TexturedScene(void)
{
    std::string texture = Block("TST0", Block("TSH0", Bytes().Int(1).data) +
                                            Block("TXM0", Bytes().Int(3).Int(16).Int(16).Int(1).data +
                                                              std::string(16 * 16 * 4, '\x40')));
    // The length is given so that the zero bytes inside are kept. Water starts at 0 and Flow at 6,
    // the offset put in the animation record.
    std::string names("Water\0Flow\0", 11);
    Bytes anims;
    anims.Int(1).Int(0).Int(0).Int(0).Int(0).Byte(2).Byte(0).Byte(1).Byte(0).Int(0).Int(0).Int(0).Int(6);
    anims.Int(2).Byte(0).Byte(0).Byte(0).Byte(0);
    return SourceGameScene(texture + MaterialSet(1, 0) + OneTriangle() +
                           Block("NTBL", Bytes().Int((int)names.size()).data + names) + Block("TAS0", anims.data));
}

// That scene converted and read back; then its program bound by name.
TEST(KhGScnConvertScene, CarriesTexturesAndTextureAnimationsThroughToTheReader)
{
    InFreshProcess([] {
        Start();
        KhTexAnimProgSysInit();
        KHGSCENE *scene = Convert(TexturedScene());
        ASSERT_EQ(scene->tex_count, 1);
        EXPECT_GT(scene->tex_ids[0], 0);
        EXPECT_EQ(KhTexWidth(scene->tex_ids[0]), 16);
        ASSERT_EQ(scene->mtl_count, 1);
        // The file refers to the texture by index 0; the reader has put the live id in its place,
        // here and in the animation's frames.
        EXPECT_EQ(scene->mtls[0]->tid, scene->tex_ids[0]);
        ASSERT_EQ(scene->texanim_count, 1);
        KHTEXANIM *anim = scene->texanims;
        EXPECT_STREQ(anim->name, "water");
        EXPECT_EQ(anim->frames[1], scene->tex_ids[0]);
        EXPECT_EQ(anim->flags & KHTEXANIM_ENGINE, 0);
        EXPECT_EQ(anim->material, scene->mtls[0]);
        ASSERT_NE(anim->env, nullptr);
        EXPECT_EQ(anim->env->frame_count, 2);
        // No program has been read yet, so the animation stays unbound until the names are looked
        // up again further down.
        EXPECT_EQ(anim->env->prog, nullptr);

        PutHostFile("FLOW.ATS", "top:\n  tex 0\n  goto top\n");
        KHTEXANIMPROG *prog = KhTexAnimProgReadScript(nullptr, "flow.ats");
        ASSERT_NE(prog, nullptr);
        anim->prog_name = prog->name; // bound by the name the program carries
        KhSceneReAssignTexAnims(scene->texanims, scene->texanim_count);
        EXPECT_EQ(anim->env->prog, prog);
        KhGScnRemove(scene);
    });
}

// KhMtlIterate(1) starts the walk and KhMtlIterate(0) goes on from where it stood, so two walks
// cannot be interleaved.
static int MaterialCount(void)
{
    int count = 0;
    for (KHMTL *mtl = KhMtlIterate(1); mtl; mtl = KhMtlIterate(0))
        count++;
    return count;
}

// More rounds than the texture-animation lists and far past any table a
// round could use up: each remove gives back what its read took.
TEST(KhGScnRemove, GivesBackWhatTheReadTookRoundAfterRound)
{
    InFreshProcess([] {
        Start();
        KhTexAnimProgSysInit();
        PutHostFile("SOURCE.SCN", TexturedScene());
        ASSERT_EQ(KhGScnConvertScene("out.gsc", "source.scn"), 1);
        // Taken after the conversion, so anything it leaves behind is part of the baseline and
        // only the reads and removes are measured.
        int blocks = LiveBlocks(), textures = ntex, materials = MaterialCount();
        for (int round = 0; round < 4 * KHTEXANIM_LISTS; round++) {
            int size = sizeof scene_buffer;
            KHGSCENE *scene = KhGScnRead("out.gsc", scene_buffer, &size);
            ASSERT_EQ(scene->texanim_count, 1) << round;
            // Shows that the read did create a texture; otherwise the equal counts after the
            // remove would prove nothing.
            ASSERT_GT(ntex, textures) << round;
            KhGScnRemove(scene);
            ASSERT_EQ(LiveBlocks(), blocks) << round;
            ASSERT_EQ(ntex, textures) << round;
            ASSERT_EQ(MaterialCount(), materials) << round;
            ASSERT_EQ(ktal_first, nullptr) << round;
        }
    });
}
