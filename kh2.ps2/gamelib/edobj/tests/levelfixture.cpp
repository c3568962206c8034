/*
 * Builds the small world that the scene-object tests run in, then reads back what the code under
 * test did to it. LoadFixtureScene turns a list of meshes into source bytes, converts them and
 * reads the result into one static buffer. StartLevel sets up renderer, files, effects, sounds and
 * camera, and the other helpers work on the global tables it prepares. Burst counts and queued
 * sound words live in those globals, so they carry over from one step of a test to the next until
 * ForgetShots or ClearSounds.
 */
#include "gamelib/edobj/tests/levelfixture.h"

#include "kh3d/khgobj.h"
#include "khcore/khfile.h"

#include <cstring>

// Each load is given this one buffer, so a scene loaded earlier must not be used after the next
// load.
alignas(16) static unsigned char scene_buffer[0x40000];
unsigned char fixture_sfx_table[EDBITS_SFX_ROWS * EDBITS_SFX_ROW_BYTES];

static std::string Translate(const KHVEC &at) { return Matrix(at.x, at.y, at.z) + Bytes().Int(0).data; }

std::string FixtureSourceScene(const std::vector<FixtureMesh> &meshes)
{
    std::vector<std::string> names, placed;
    for (size_t k = 0; k < meshes.size(); k++) {
        names.push_back(meshes[k].name);
        std::string mesh = Node("NM00", Bytes().Int(0).data, 100 + (unsigned)k, (int)k + 1);
        placed.push_back(Node("NT00", Block("NTD0", Translate(meshes[k].pos)), 200 + (unsigned)k, 0, {mesh}));
    }
    std::string root = Node("NN00", "", 0, 0, placed);
    std::string geoms = GeomSet({GeomDef({SourceGeom(0, 3, {{5, {0, 1, 2}}})})});
    return SourceScene(MaterialSet(1) + NameSet(names) + geoms + Block("NNR0", root));
}

KHGSCENE *LoadFixtureScene(const std::vector<FixtureMesh> &meshes)
{
    PutHostFile("FIXTURE.SCN", FixtureSourceScene(meshes));
    if (KhGScnConvertScene("fixture.gsc", "fixture.scn") != 1)
        return nullptr;
    int size = sizeof scene_buffer;
    return KhGScnRead("fixture.gsc", scene_buffer, &size);
}

void StartLevel(void)
{
    StartRenderer();
    KhGobjInit();
    KhFileInit(KHFILE_HOST);
    SetupDebris();
    for (int slot : {SPARK, SMOKE}) {
        effecttypes[slot] = effecttypes[0];
        snprintf(effecttypes[slot].name, DEB_NAME_BYTES, "%s", slot == SPARK ? "spark" : "smoke");
        debtab[slot] = &effecttypes[slot];
    }
    // Slot 0 plus the two copies made from it above.
    effect_types_used = 3;
    for (int r = 0; r < EDBITS_SFX_ROWS; r++) {
        unsigned char *row = fixture_sfx_table + r * EDBITS_SFX_ROW_BYTES;
        int pitch = 900 + r, volume = 100 + r;
        // Low byte first: row 3 has pitch 903 = 0x0387, stored as 0x87 and then 0x03.
        row[16] = (unsigned char)pitch, row[17] = (unsigned char)(pitch >> 8);
        row[18] = (unsigned char)volume, row[19] = (unsigned char)(volume >> 8);
    }
    edbitsRegisterSfxTab(fixture_sfx_table);
    PlaceCamera({0, 0, 0});
    ClearSounds();
}

int Shots(int type)
{
    int key = effecttypes[type].shared_key;
    return key == -1 ? 0 : debkeydata[key].capacity;
}

KHVEC LastShotAt(int type)
{
    // ForgetShots clears only the capacity, so this still gives the old place after it.
    int key = effecttypes[type].shared_key;
    return key == -1 ? KHVEC{} : debkeydata[key].start_offset;
}

void ForgetShots(void)
{
    for (int type : {SPARK, SMOKE}) {
        int key = effecttypes[type].shared_key;
        if (key != -1)
            debkeydata[key].capacity = 0;
    }
}

void PlaceCamera(const KHVEC &at)
{
    KHCAMERA *made = KhCameraCreate();
    // Copied before the destroy, so the camera set below keeps the created defaults apart from its
    // translation row.
    KHCAMERA camera = *made;
    KhCameraDestroy(made);
    camera.mtx.m[3][0] = at.x, camera.mtx.m[3][1] = at.y, camera.mtx.m[3][2] = at.z;
    KhCameraSet(&camera);
}

void ClearSounds(void)
{
    senddata[0] = 0;
    IOP_Cnt = 0;
    SChan = 4;
}

// Word 0 is not counted in IOP_Cnt, so an empty queue gives one word.
std::vector<unsigned short> QueuedSounds(void) { return {senddata, senddata + 1 + IOP_Cnt}; }

std::vector<unsigned short> ExpectedSound(int row, int volume, int pitch)
{
    unsigned short keep[IOP_BATCH_WORDS];
    int keep_count = IOP_Cnt, keep_channel = SChan;
    memcpy(keep, senddata, sizeof keep);
    // Starting from the cleared state, channel included, gives the words of a first sound. The
    // live queue, count and channel are put back afterwards, so a test can call this between its
    // own steps.
    ClearSounds();
    PlaySfx(row, volume, volume, pitch);
    std::vector<unsigned short> words = QueuedSounds();
    memcpy(senddata, keep, sizeof keep);
    IOP_Cnt = keep_count;
    SChan = keep_channel;
    return words;
}

void LoadPlatformLevel(KHGSCENE *scene, const std::vector<int> &instances)
{
    std::vector<TerRecordDesc> records;
    for (int inst : instances) {
        TerRecordDesc piece = TerPiece({TerFloorQuad(-1, -1, 1, 1, 0)}, {0, 0, 0}, TER_PLATFORM);
        piece.inst = (unsigned short)inst;
        records.push_back(piece);
    }
    LoadTestLevel("PLATFORMS", TerFileBytes(records), scene);
}
