// Model images: a loaded model written and read back is the same object,
// its textures, materials and texture animations bound again; reads one
// after another; the version errors; the bound of the skinning buffer;
// damaged images refused with the cursor left; destroying an image object
// leaving its buffer untouched.
#include "kh3d/khhgobj.h"

#include "kh3d/tests/hgobjtest.h"

#include <cstring>
#include <vector>

// Writes a loaded model as an image, reads it back into this static buffer and compares the two
// objects part by part. A read takes a cursor, places the image and the object's record from there
// and moves the cursor past them; a refused read leaves it where it was. Since pointers and
// texture ids differ between two loads, the comparisons go by index or by offset, and use raw
// bytes only where the data holds neither. The damage cases patch words in the written bytes,
// following the offsets the image itself stores.
alignas(16) static unsigned char image_buffer[0x80000];

// Deliberately 4 bytes past a 16-byte boundary, so the reader has to align the cursor itself; the
// image then begins at image_buffer + 16.
static unsigned char *BufferStart(void) { return image_buffer + 4; }

static std::string WrittenImage(const KHHGOBJ *hgobj)
{
    KhGHGWrite(hgobj, "model.ghg", 0x40000);
    return HostFileBytes("MODEL.GHG");
}

static KHHGOBJ *ReadImage(const std::string &bytes, unsigned char **cursor)
{
    PutHostFile("IMAGE.GHG", bytes);
    return KhGHGRead(cursor, "image.ghg");
}

// Compares bits with no tolerance, because an image should carry the floats over unchanged.
static void ExpectSameMatrix(const KHMTX &a, const KHMTX &b)
{
    EXPECT_EQ(memcmp(&a, &b, sizeof a), 0);
}

// Two objects never share material pointers, so a material is known by its place in its own
// object's table. One that is not in the table gives -1.
static int IndexOf(const KHHGOBJ *hgobj, const KHMTL *mtl)
{
    for (int i = 0; i < hgobj->mtl_count; i++)
        if (hgobj->mtls[i] == mtl)
            return i;
    return -1;
}

// A skin chain's header with its CALLs made relative to the chain.
static std::vector<unsigned int> RelativeChain(const unsigned int *chain)
{
    std::vector<unsigned int> words;
    // A tag is four words with its kind in the top byte of the first. Only a CALL's second word is
    // an address: in a chain at 0x1000, a call to 0x1040 becomes 0x40. The walk has no other bound
    // than the RET, which is included in the result, so the chain must have one.
    for (const unsigned int *tag = chain;; tag += 4) {
        for (int i = 0; i < 4; i++)
            words.push_back(tag[i] - (i == 1 && tag[0] >> 24 == 0x50 ? (unsigned int)(uintptr_t)chain : 0));
        if (tag[0] >> 24 == 0x60)
            return words;
    }
}

// Walks the parts and their geoms in step. The object loaded from the model file must come first,
// because the packet sizes are read from that side. A failed ASSERT leaves only this function, and
// the caller goes on with its next comparison.
static void ExpectSameGobj(const KHHGOBJ *a, const KHGOBJ *x, const KHHGOBJ *b, const KHGOBJ *y)
{
    ASSERT_EQ(x == nullptr, y == nullptr);
    for (; x; x = x->next_part, y = y->next_part) {
        ASSERT_NE(y, nullptr);
        // One compare covers two vectors, the minimum and the one stored right after it.
        EXPECT_EQ(memcmp(&x->bound_min, &y->bound_min, sizeof(KHVEC) * 2), 0);
        EXPECT_EQ(y->faceon_geom, nullptr);
        const KHGEOM *g = x->geom, *h = y->geom;
        for (; g; g = g->next, h = h->next) {
            ASSERT_NE(h, nullptr);
            EXPECT_EQ(IndexOf(a, g->mtl), IndexOf(b, h->mtl));
            ASSERT_EQ(g->packet == nullptr, h->packet == nullptr);
            if (g->packet) {
                EXPECT_EQ(memcmp(g->packet, h->packet, g->packet_size), 0) << "the packet byte for byte";
            }
            ASSERT_EQ(g->skin_chain == nullptr, h->skin_chain == nullptr);
            if (g->skin_chain) {
                EXPECT_EQ(RelativeChain(g->skin_chain), RelativeChain(h->skin_chain));
                // The packets follow the chain's tags in the same block, and packet_size covers
                // both. With five tags the header is 20 words, so the compare starts 80 bytes in
                // and runs for packet_size - 80 bytes. The tags are left out because their CALL
                // addresses differ.
                EXPECT_EQ(memcmp(g->skin_chain + 4 * (RelativeChain(g->skin_chain).size() / 4),
                                 h->skin_chain + 4 * (RelativeChain(h->skin_chain).size() / 4),
                                 g->packet_size - 16 * (RelativeChain(g->skin_chain).size() / 4)),
                          0)
                    << "the chain's packets byte for byte";
            }
        }
        // The loop stops with the first list, so this catches extra geoms in the second; the check
        // on y below does the same for parts.
        EXPECT_EQ(h, nullptr);
    }
    EXPECT_EQ(y, nullptr);
}

// The first object is the model as loaded, the second the one read from its image. Both must be
// alive at once, and the fixed values expected here are those of the standard model.
static void ExpectSameObject(const KHHGOBJ *a, const KHHGOBJ *b)
{
    ASSERT_EQ(a->tex_count, b->tex_count);
    for (int i = 0; i < a->tex_count; i++) {
        // Both objects hold their textures at the same time, so the same texture must have a
        // different id in each.
        EXPECT_NE(a->tex_ids[i], b->tex_ids[i]) << "registered again";
        EXPECT_EQ(KhTexWidth(a->tex_ids[i]), KhTexWidth(b->tex_ids[i]));
        EXPECT_EQ(KhTexType(a->tex_ids[i]), KhTexType(b->tex_ids[i]));
    }
    ASSERT_EQ(a->mtl_count, b->mtl_count);
    for (int i = 0; i < a->mtl_count; i++) {
        EXPECT_TRUE(KhMtlValid(b->mtls[i]));
        EXPECT_EQ(memcmp(a->mtls[i]->diffuse, b->mtls[i]->diffuse, sizeof a->mtls[i]->diffuse), 0);
        // The ids cannot be compared directly, so this asks whether both materials use their own
        // object's second texture.
        EXPECT_EQ(a->mtls[i]->tid == a->tex_ids[1], b->mtls[i]->tid == b->tex_ids[1]) << "the same texture";
    }
    ASSERT_EQ(a->joint_count, b->joint_count);
    for (int i = 0; i < a->joint_count; i++) {
        EXPECT_STREQ(a->joints[i].name, b->joints[i].name);
        EXPECT_EQ(a->joints[i].parent, b->joints[i].parent);
        EXPECT_EQ(a->joints[i].flags, b->joints[i].flags);
        ExpectSameMatrix(a->joints[i].orient, b->joints[i].orient);
        ExpectSameMatrix(a->rest_mtx[i], b->rest_mtx[i]);
        ExpectSameMatrix(a->inv_bind_mtx[i], b->inv_bind_mtx[i]);
    }
    ASSERT_EQ(a->joint_map_count, b->joint_map_count);
    // The map entries are single bytes, so the count is also the size.
    EXPECT_EQ(memcmp(a->joint_map, b->joint_map, a->joint_map_count), 0);
    ASSERT_EQ(a->poi_map_count, b->poi_map_count);
    EXPECT_EQ(memcmp(a->poi_map, b->poi_map, a->poi_map_count), 0);
    ASSERT_EQ(a->poi_count, b->poi_count);
    for (int i = 0; i < a->poi_count; i++) {
        EXPECT_STREQ(a->pois[i].name, b->pois[i].name);
        EXPECT_EQ(a->pois[i].joint, b->pois[i].joint);
        ExpectSameMatrix(a->pois[i].offset, b->pois[i].offset);
    }
    ASSERT_EQ(a->layer_count, b->layer_count);
    for (int l = 0; l < a->layer_count; l++) {
        const KHHGOBJLAYER *x = &a->layers[l], *y = &b->layers[l];
        // A layer without a name must come back with a null pointer as well.
        EXPECT_TRUE(x->name ? y->name && !strcmp(x->name, y->name) : !y->name);
        for (int j = 0; j < a->joint_count; j++) {
            ASSERT_EQ(x->rigid == nullptr, y->rigid == nullptr);
            ASSERT_EQ(x->rigid2 == nullptr, y->rigid2 == nullptr);
            if (x->rigid)
                ExpectSameGobj(a, x->rigid[j], b, y->rigid[j]);
            if (x->rigid2)
                ExpectSameGobj(a, x->rigid2[j], b, y->rigid2[j]);
        }
        ExpectSameGobj(a, x->skin, b, y->skin);
        ExpectSameGobj(a, x->skin2, b, y->skin2);
    }
    // Two floats, two vectors and three floats in one compare. It relies on the bounds lying
    // together in the struct, starting with sphere_radius; a field put between them would break
    // it.
    EXPECT_EQ(memcmp(&a->sphere_radius, &b->sphere_radius, 2 * 4 + 2 * sizeof(KHVEC) + 3 * 4), 0) << "the bounds";
    EXPECT_FLOAT_EQ(a->scale, b->scale);
    int s = 0;
    // The shadow list has no count and ends at the record whose joint is KHSHADOWDATA_END.
    for (; a->shadows[s].joint != KHSHADOWDATA_END; s++) {
        const KHSHADOWVOL *x = &a->shadows[s], *y = &b->shadows[s];
        EXPECT_EQ(x->joint, y->joint);
        ASSERT_EQ(x->ellipsoid_count, y->ellipsoid_count);
        ASSERT_EQ(x->cylinder_count, y->cylinder_count);
        ASSERT_EQ(x->mesh_count, y->mesh_count);
        EXPECT_EQ(memcmp(x->ellipsoids, y->ellipsoids, 48 * x->ellipsoid_count), 0);
        EXPECT_EQ(memcmp(x->cylinders, y->cylinders, 64 * x->cylinder_count), 0);
        for (int m = 0; m < x->mesh_count; m++) {
            // Checks one polygon and three points of 16 bytes each, so a mesh in the compared
            // model must have at least that many.
            EXPECT_EQ(memcmp(x->meshes[m].polys, y->meshes[m].polys, 16), 0);
            EXPECT_EQ(memcmp(x->meshes[m].points, y->meshes[m].points, 3 * 16), 0);
        }
    }
    EXPECT_EQ(b->shadows[s].joint, KHSHADOWDATA_END);
    ASSERT_NE(b->collide, nullptr);
    EXPECT_EQ(b->collide->count, 1u);
    EXPECT_EQ(b->collide->entries[0].value, 7u);
    EXPECT_EQ(*(unsigned int *)b->collide->entries[0].data, 0xC011DA7Au);
    ASSERT_EQ(a->texanim_count, b->texanim_count);
    for (int i = 0; i < a->texanim_count; i++) {
        const KHTEXANIM *x = &a->texanims[i], *y = &b->texanims[i];
        EXPECT_STREQ(x->name, y->name);
        EXPECT_STREQ(x->prog_name, y->prog_name);
        EXPECT_EQ(IndexOf(a, x->material), IndexOf(b, y->material));
        ASSERT_EQ(x->frame_count, y->frame_count);
        // The frames are stored in the image as indices 1 and 0 and must come back as the newly
        // registered ids, narrowed to short.
        EXPECT_EQ(y->frames[0], (short)b->tex_ids[1]);
        EXPECT_EQ(y->frames[1], (short)b->tex_ids[0]);
        ASSERT_NE(y->env, nullptr);
        EXPECT_EQ(y->env->material, y->material);
    }
}

TEST(KhGHGRead, AWrittenModelReadsBackAsTheSameObject)
{
    InFreshProcess([] {
        StartModels();
        KHHGOBJ *model = LoadModel(StandardModel());
        ASSERT_NE(model, nullptr);
        ConsoleCapture console;
        std::string image = WrittenImage(model);
        for (const char *written : {"Written Textures", "Written Materials", "Written String", "Written Joints",
                                    "Written Points of interest", "Written Layer(1)", "Written animated textures",
                                    "Written shadow data"})
            EXPECT_NE(console.Text().find(written), std::string::npos) << written;
        // Taken while the first model is loaded, so the read must add two textures and two
        // materials of its own.
        int textures = ntex, materials = MaterialsInUse();
        unsigned char *cursor = BufferStart();
        KHHGOBJ *read = ReadImage(image, &cursor);
        ASSERT_NE(read, nullptr) << console.Text();
        EXPECT_EQ(read->in_image, 1);
        // The image size is rounded up to 16 to find the record: an image of 100 bytes would take
        // 112 and put the record at image_buffer + 128.
        EXPECT_EQ((unsigned char *)read, image_buffer + 16 + (image.size() + 15) / 16 * 16)
            << "the record after the image";
        EXPECT_EQ((uintptr_t)cursor % 16, 0u);
        EXPECT_NE(console.Text().find("Reading image.ghg"), std::string::npos);
        // The reported size runs from the unaligned start, so it includes the 12 bytes skipped for
        // alignment.
        EXPECT_NE(console.Text().find("Read image.ghg Used " + std::to_string(cursor - BufferStart()) + " bytes"),
                  std::string::npos)
            << console.Text();
        EXPECT_EQ(ntex, textures + 2);
        EXPECT_EQ(MaterialsInUse(), materials + 2);
        ExpectSameObject(model, read);
        EXPECT_EQ(ktal_first->first, read->texanims) << "newest first";
        EXPECT_EQ(ktal_first->next->first, model->texanims);
        KhHGobjDestroy(read);
        KhHGobjDestroy(model);
    });
}

// The cursor left by the first read is passed straight to the second, and nothing resets it in
// between.
TEST(KhGHGRead, TwoReadsPlaceTheSecondImageAfterTheFirst)
{
    InFreshProcess([] {
        StartModels();
        KHHGOBJ *model = LoadModel(StandardModel());
        std::string image = WrittenImage(model);
        unsigned char *cursor = BufferStart();
        KHHGOBJ *first = ReadImage(image, &cursor);
        unsigned char *after_first = cursor;
        KHHGOBJ *second = ReadImage(image, &cursor);
        ASSERT_NE(first, nullptr);
        ASSERT_NE(second, nullptr);
        EXPECT_GE((unsigned char *)second->joints, after_first);
        // The first read is measured from the aligned start, not from BufferStart. The second
        // begins on an aligned cursor and skips nothing, so the two lengths agree.
        EXPECT_EQ(cursor - after_first, after_first - (image_buffer + 16)) << "the same room again";
        ExpectSameObject(model, second); // an image object keeps no packet sizes to compare by
        KhHGobjDestroy(second);
        KhHGobjDestroy(first);
        KhHGobjDestroy(model);
    });
}

TEST(KhGHGRead, AMissingImageLeavesTheCursor)
{
    InFreshProcess([] {
        StartModels();
        unsigned char *cursor = BufferStart();
        EXPECT_EQ(KhGHGRead(&cursor, "absent.ghg"), nullptr);
        EXPECT_EQ(cursor, BufferStart());
    });
}

// The version is the image's second word, at byte 4. An older and a newer number get different
// messages, and both end in HostHalted and not in a null result. Each case has its own process, so
// none runs after a halt.
TEST(KhGHGRead, AVersionOtherThanTheSystemsHalts)
{
    struct Case {
        int version;
        const char *message;
    };
    const Case cases[] = {
        {-1, "GHG file is out of date - needs to be reconverted (FILE VER:-1 SYS VER:0)"},
        {1, "GHG loader is out of date - need newer 3d system (FILE VER:1 SYS VER:0)"},
    };
    for (const Case &c : cases)
        InFreshProcess([&] {
            StartModels();
            KHHGOBJ *model = LoadModel(StandardModel());
            std::string image = WrittenImage(model);
            memcpy(&image[4], &c.version, 4);
            unsigned char *cursor = BufferStart();
            ConsoleCapture console;
            EXPECT_THROW(ReadImage(image, &cursor), HostHalted);
            EXPECT_NE(console.Text().find(c.message), std::string::npos) << console.Text();
        });
}

// Inside the skinning buffer the image, then the record with its
// environments, must fit before the buffer's end.
TEST(KhGHGRead, RefusesWhatDoesNotFitTheSkinningBuffer)
{
    InFreshProcess([] {
        StartModels();
        KHHGOBJ *model = LoadModel(StandardModel());
        std::string image = WrittenImage(model);
        int textures = ntex;
        struct Case {
            const char *name;
            int64_t room;
            bool fits;
        };
        // Each size is rounded up to 16 in turn: the image, then the record, then one environment
        // for the model's single texture animation. The failing cases stop 16 bytes short of each
        // sum, the smallest step that keeps the cursor aligned.
        int64_t image_room = ((int64_t)image.size() + 15) / 16 * 16;
        int64_t record = (image_room + (int64_t)sizeof(KHHGOBJ) + 15) / 16 * 16;
        int64_t whole = record + ((int64_t)sizeof(KHTEXANIMENV) + 15) / 16 * 16;
        const Case cases[] = {
            {"the image cut short", image_room - 16, false},
            {"no room for the record", record - 16, false},
            {"no room for the environment", whole - 16, false},
            {"exactly room", whole, true},
        };
        for (const Case &c : cases) {
            SCOPED_TRACE(c.name);
            // Leaves exactly the case's room between the cursor and the end of the skinning
            // buffer.
            unsigned char *cursor = skinbuffer_base + skinbuffer_size - c.room;
            ASSERT_EQ((uintptr_t)cursor % 16, 0u);
            unsigned char *kept = cursor;
            KHHGOBJ *read = ReadImage(image, &cursor);
            EXPECT_EQ(read != nullptr, c.fits);
            if (read) {
                EXPECT_LE(cursor, skinbuffer_base + skinbuffer_size);
                KhHGobjDestroy(read);
            } else {
                EXPECT_EQ(cursor, kept);
                // The late refusals must also take back any texture they registered.
                EXPECT_EQ(ntex, textures);
            }
        }
    });
}

// Offsets of the image's records, found through its header.
static unsigned int HeaderWord(const std::string &image, int word)
{
    // Takes a word index, not a byte offset, and reaches any word of the image. Callers that hold
    // a byte offset divide it by 4.
    unsigned int value;
    memcpy(&value, &image[4 * word], 4);
    return value;
}

// Takes a byte offset, unlike HeaderWord, and overwrites four bytes, all of which must lie inside
// the image.
static void PutWordAt(std::string *image, unsigned int offset, unsigned int value) { memcpy(&(*image)[offset], &value, 4); }

// The first geom of layer 0's skin.
static unsigned int SkinGeom(const std::string &image)
{
    // Pointers in the image are stored as offsets from its start, so each step reads one as a word
    // and uses it to find the next record: layer table, skin object, geom.
    unsigned int layers = HeaderWord(image, GHG_LAYERS);
    unsigned int skin = HeaderWord(image, (layers + offsetof(KHHGOBJLAYER, skin)) / 4);
    return HeaderWord(image, (skin + offsetof(KHGOBJ, geom)) / 4);
}

TEST(KhGHGRead, RefusesDamagedImagesLeavingTheCursor)
{
    struct Case {
        const char *name;
        void (*damage)(std::string *image);
        const char *check;
    };
    // Offsets equal to the image's size point at the first byte after it. The material count
    // itself serves as the first index past the table.
    const Case cases[] = {
        {"joints past the end", [](std::string *i) { PutWordAt(i, 4 * GHG_JOINTS, (unsigned int)i->size()); },
         "joints"},
        {"an image size past what was read", [](std::string *i) { PutWordAt(i, 0, (unsigned int)i->size() + 16); },
         "image size"},
        {"a chain without RET",
         [](std::string *i) {
             unsigned int chain = HeaderWord(*i, (SkinGeom(*i) + 12) / 4);
             unsigned int at = chain;
             // A tag's kind is in the top byte of its first word, which is byte 3 in little-endian
             // order. Changing the RET there leaves the rest of the chain as it was.
             while ((unsigned char)(*i)[at + 3] != 0x60)
                 at += 16;
             (*i)[at + 3] = 0x70;
         },
         "skin chain"},
        {"a geom material past the table",
         [](std::string *i) { PutWordAt(i, SkinGeom(*i) + 4, HeaderWord(*i, GHG_MTL_COUNT)); }, "geom material index"},
        {"a material texture past the table",
         [](std::string *i) {
             unsigned int mtl = HeaderWord(*i, HeaderWord(*i, GHG_MTLS) / 4);
             PutWordAt(i, mtl + offsetof(KHMTL, tid), 3);
         },
         "material texture index"},
        {"a parent after its joint",
         [](std::string *i) { (*i)[HeaderWord(*i, GHG_JOINTS) + offsetof(KHJOINT, parent)] = 2; }, "joint parent"},
        {"two layers sharing a skin",
         [](std::string *i) {
             unsigned int layers = HeaderWord(*i, GHG_LAYERS);
             // Layer 1's second skin now leads to the object that layer 0 already owns. One object
             // reached by two paths must be refused.
             PutWordAt(i, layers + sizeof(KHHGOBJLAYER) + offsetof(KHHGOBJLAYER, skin2),
                       HeaderWord(*i, (layers + offsetof(KHHGOBJLAYER, skin)) / 4));
         },
         "part"},
        {"a shadow list without its end",
         [](std::string *i) {
             unsigned int shadows = HeaderWord(*i, GHG_SHADOWS);
             // The list now starts in the last 16 bytes of the image, where it must run off the
             // end before finding its terminator.
             PutWordAt(i, 4 * GHG_SHADOWS, (unsigned int)i->size() - 16);
             (void)shadows;
         },
         "shadow"},
        {"a texture animation frame past the textures",
         [](std::string *i) {
             unsigned int anim = HeaderWord(*i, GHG_TEXANIMS);
             unsigned int frames = HeaderWord(*i, (anim + offsetof(KHTEXANIM, frames)) / 4);
             (*i)[frames] = 2;
         },
         "texture animation frame"},
    };
    InFreshProcess([&] {
        StartModels();
        KHHGOBJ *model = LoadModel(StandardModel());
        std::string image = WrittenImage(model);
        // The source model stays loaded through all the cases, so its textures and materials are
        // part of these counts.
        int textures = ntex, materials = MaterialsInUse();
        for (const Case &c : cases) {
            SCOPED_TRACE(c.name);
            // Each case damages its own copy, so the written image stays good for the next.
            std::string damaged = image;
            c.damage(&damaged);
            unsigned char *cursor = BufferStart();
            ConsoleCapture console;
            EXPECT_EQ(ReadImage(damaged, &cursor), nullptr);
            EXPECT_NE(console.Text().find("KhGHGRead : damaged file image.ghg ("), std::string::npos)
                << console.Text();
            EXPECT_NE(console.Text().find(c.check), std::string::npos) << console.Text();
            EXPECT_EQ(cursor, BufferStart());
            EXPECT_EQ(ntex, textures);
            EXPECT_EQ(MaterialsInUse(), materials);
        }
        KhHGobjDestroy(model);
    });
}

TEST(KhHGobjDestroy, AnImageObjectReleasesItsTablesAndLeavesItsBuffer)
{
    InFreshProcess([] {
        StartModels();
        KHHGOBJ *model = LoadModel(StandardModel());
        std::string image = WrittenImage(model);
        // The source model goes first, so the counts below hold nothing of it and the animation
        // list can be expected empty at the end.
        KhHGobjDestroy(model);
        int blocks = LiveBlocks(), textures = ntex, materials = MaterialsInUse();
        unsigned char *cursor = BufferStart();
        KHHGOBJ *read = ReadImage(image, &cursor);
        ASSERT_NE(read, nullptr);
        // Geometry and joints stay where they are for the buffer's owner.
        std::vector<unsigned char> joints((unsigned char *)read->joints, (unsigned char *)(read->joints + 3));
        std::vector<unsigned char> packet((unsigned char *)read->layers[0].rigid[0]->geom->packet,
                                          (unsigned char *)read->layers[0].rigid[0]->geom->packet + 64);
        const unsigned char *joints_at = (unsigned char *)read->joints, *packet_at = packet.data();
        // The addresses are fetched before the destroy call, so nothing has to be reached through
        // the object afterwards.
        packet_at = (unsigned char *)read->layers[0].rigid[0]->geom->packet;
        KhHGobjDestroy(read);
        EXPECT_EQ(LiveBlocks(), blocks);
        EXPECT_EQ(ntex, textures);
        EXPECT_EQ(MaterialsInUse(), materials);
        EXPECT_EQ(ktal_first, nullptr);
        EXPECT_EQ(memcmp(joints.data(), joints_at, joints.size()), 0) << "the buffer is its owner's";
        EXPECT_EQ(memcmp(packet.data(), packet_at, packet.size()), 0);
    });
}
