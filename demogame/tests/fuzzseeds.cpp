// Writes the seed corpora of the game side's fuzz targets with our own
// writers and test fixtures: fuzzseeds <source folder>. Run by
// `scripts/fuzz BUILD seeds`; the seeds are kept in the source tree.
#include "demogame/tests/shadtest.h"
#include "gamelib/edanim/edanim.h"
#include "gamelib/edobj/tests/levelfixture.h"
#include "writers/objwrite.h"
#include "gamelib/edptl/tests/effectwriter.h"
#include "gamelib/siop/tests/siophelp.h"
#include "host/hostfile.h"
#include "host/hostpad.h"
#include "host/testsupport/isoimage.h"
#include "kelvadin-launcher/tests/support/pad1_presets.h"
#include "kh3d/khanim.h"
#include "kh3d/tests/gscntest.h"
#include "kh3d/tests/rendererfuzz.h"
#include "khcore/khfile.h"
#include "khcore/tests/rncpack.h"
#include "writers/bmpwrite.h"
#include "writers/datwrite.h"
#include "writers/scenewrite.h"
#include "writers/terwrite.h"

#include <cstdio>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>

// Builds small sample inputs in memory and writes them as files that fuzz targets can start from.
// main stores the source folder, starts the renderer and then runs the groups, which all end in
// Seed, where a test folder, a target and a name become a path. Formats with a string builder go
// straight to Seed, while animation, parameter and disc image data are written to the host file
// root first and read back through FileBytes. The folder must be set before the first Seed call,
// because Seed takes it from this variable and not from an argument.
static std::string source;

// With source "/src", the call for "host/tests", "hostpad_fuzz" and "two-reads.pad" writes
// /src/host/tests/fuzz/hostpad_fuzz/two-reads.pad. A seed of the same name is replaced.
static void Seed(const std::string &tests, const std::string &target, const std::string &name,
                 const std::string &bytes)
{
    // The tests part must stay relative: joining an absolute path with / would discard the source
    // folder.
    std::filesystem::path folder = std::filesystem::path(source) / tests / "fuzz" / target;
    std::filesystem::create_directories(folder);
    // The stream is a temporary, so the file is flushed and closed by the end of this statement.
    // Binary mode keeps "\n" bytes from being translated.
    std::ofstream(folder / name, std::ios::binary) << bytes;
}

// Copies the whole stream buffer at once, so zero bytes and line ends come through unchanged. A
// file that cannot be opened gives an empty string.
static std::string FileBytes(const std::string &path)
{
    std::ifstream file(path, std::ios::binary);
    std::stringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

// What an engine writer put in a host file.
static std::string Written(const std::function<void(KHFILE)> &write)
{
    KHFILE file = KhFileOpen("seed.bin", KHFILE_WRITE);
    write(file);
    KhFileClose(file);
    // The file opened as seed.bin is found on the host in upper case. It is read after the close,
    // so buffered output has reached it, and the next call may reuse the name because the bytes
    // are returned as a copy.
    return FileBytes(std::string(HostFileHostRoot()) + "/SEED.BIN");
}

static std::string Word(unsigned int value) { std::string w; PutWord(w, value); return w; }

// The size word counts the 8 bytes of id and size as well as the data. In the nested seed, ab01
// holds one word and has size 12, so Nest around it has size 20. The id must have at least four
// characters.
static std::string Chunk(const char *id, const std::string &data)
{
    return std::string(id, 4) + Word(8 + data.size()) + data;
}

static std::string Bmp(int bit_count, int width, int height)
{
    // A palette takes 4 bytes an entry: 4 << 4 is 64 bytes for 16 colours, 4 << 8 is 1024 bytes
    // for 256. Depths above 8 bits get none.
    int pal = bit_count <= 8 ? 4 << bit_count : 0;
    return BmpFile(bit_count, width, height, std::string(pal, '\x40'),
                   std::string(width * height * bit_count / 8, '\x11'));
}

static void KhcoreSeeds(void)
{
    const char *tests = "kh2.ps2/khcore/tests";
    // Folder a holds both a subfolder and a file, so the names form a tree with a branch and not
    // just a flat list.
    Seed(tests, "khfiledat_fuzz", "characters.dat",
         DatArchive({{"a\\b\\c.bin", "model"}, {"chars\\crash\\crash.hgo", "crash"}, {"a\\d.ani", "run"}}));
    Seed(tests, "khfileblk_fuzz", "nested.blk",
         Chunk("KH20", Chunk("TST0", Word(1) + Word(2)) + Chunk("Nest", Chunk("ab01", Word(3)))));
    // One short script mixes a comment, a quoted string with a space, commas, a negative number,
    // hex and exponent forms, a tab and both kinds of line end.
    Seed(tests, "khfpar_fuzz", "script.txt",
         "; a comment\nlevel \"crash bandicoot\", 12, -3.5\n\tspeed 0x20 1e3\r\nend\n");
    std::string text;
    // The remainder leaves seven different lines repeated over 2800 bytes, which gives the packer
    // plenty of matches to encode.
    for (int i = 0; i < 200; i++)
        text += "packed text " + std::to_string(i % 7) + "\n";
    Seed(tests, "rnc_fuzz", "packed.rnc", RncPack(text, 256));
    Seed(tests, "rnc_fuzz", "plain.bin", "not packed");
}

static void Kh3dSeeds(const std::string &font_dir)
{
    const char *tests = "kh2.ps2/kh3d/tests";
    for (int bits : {4, 8, 24, 32})
        Seed(tests, "khtexbmp_fuzz", "bits" + std::to_string(bits) + ".bmp", Bmp(bits, 4, 2));
    Seed(tests, "khtexnative_fuzz", "cells.tex", NativePicture(2, 1));
    std::string fnt = FileBytes(font_dir + "/ariel16.fnt"), bmp = FileBytes(font_dir + "/ariel16.bmp");
    // The leading word holds the length of the fnt part, which marks where the bmp part begins in
    // the joined input.
    Seed(tests, "khfont_fuzz", "ariel16", Word(fnt.size()) + fnt + bmp);
    Seed(tests, "khmtl_fuzz", "two.mtl", MaterialRecord(-1) + MaterialRecord(3));
    Seed(tests, "khgscnread_fuzz", "instances.gsc",
         GameScene(Block("MTLS", Word(1) + MaterialImage(-1, false)) +
                   Block("INST", Word(1) + Word(0) + InstanceRecord(1, 0, 0))));
    Seed(tests, "khscenefile_fuzz", "materials.scn",
         SourceScene(MaterialSet(2) + NameSet({"root", "box"})));
    Seed(tests, "khanim_fuzz", "one-curve.ani", Written([](KHFILE file) {
             KHANIMDATA *anim = KhAnimDataCreate(1);
             anim->end_time = 3;
             anim->chunks[0] = KhAnimDataChunkCreate(1);
             KHANIMCURVESET *set = KhAnimCurveSetCreate(KHANIM_JOINT_CHANNELS);
             set->curves[0] = KhAnimCurveCreate(2);
             set->curves[0]->mask = 3;
             anim->chunks[0]->sets[0] = set;
             KhAnimDataWrite(file, anim);
         }));
}

static void LevelSeeds(void)
{
    const std::string gamelib = "kh2.ps2/gamelib/";
    ObjectDesc lift;
    lift.name = "lift";
    lift.emitters = {{"spark", 2, 0, {0, 1, 0}}};
    lift.waypoints = {{{0, 0, 0}, 1, {0, 0, 0}, 3}, {{0, 2, 0}, 1, {0, 0.5f, 0}, 0}};
    lift.sounds = {{3, 0.5f, {0, 0, 0}}};
    // The same object goes out as version 10 here and as version 3 below, so the two seeds differ
    // by format and not by content.
    Seed(gamelib + "edobj/tests", "edobj_fuzz", "lift.obj", ObjectFileBytes(10, {lift}));
    Seed(gamelib + "edobj/tests", "edobj_fuzz", "version3.obj", ObjectFileBytes(3, {lift}));
    StartLevel();
    edanimRegisterBaseScene(LoadFixtureScene({{"lift", {2, 0, 0}}, {"door", {4, 0, 0}}}));
    edanimParamReset();
    edanimParamCreate(0);
    edanimParamCreate(1);
    // The save takes just a file name; what it writes comes from the scene and the two parameters
    // set up by the calls above, so their order matters.
    edanimFileSave("seed.anm");
    Seed(gamelib + "edanim/tests", "edanim_fuzz", "two.anm",
         FileBytes(std::string(HostFileHostRoot()) + "/SEED.ANM"));
    std::vector<EffectType> types = {SampleType("spark", 1), SampleType("smoke", 2)};
    // The first byte picks loading (even) or merging (odd).
    Seed(gamelib + "edptl/tests", "edptl_fuzz", "level.ptl", std::string(1, '\0') + EffectFileBytes(10, types));
    Seed(gamelib + "edptl/tests", "edptl_fuzz", "merged.ptl", std::string(1, '\1') + EffectFileBytes(10, types));
    // The one-character constructor keeps the zero byte, which a plain "\0" literal would lose by
    // ending the string at once.
    Seed(gamelib + "edptl/tests", "edptl_fuzz", "version3.ptl",
         std::string(1, '\0') + EffectFileBytes(3, types, "", {0, 1}));
    // The first byte picks the call's function; batches as the game's side sends them.
    auto request = [](unsigned char function, const WORDS &words) {
        // The size is counted in 16-bit words, so it is doubled to get bytes; n words make a
        // request of 1 + 2n bytes.
        return std::string(1, (char)function) + std::string((const char *)words.data(), words.size() * 2);
    };
    const std::string siop = gamelib + "siop/tests";
    Seed(siop, "siop_fuzz", "poll.bin", request(0, Batch({{14, {3, 0xAC10}}, {9, {0xFFFF}}})));
    Seed(siop, "siop_fuzz", "function2.bin", request(2, Batch({{14, {0, 1}}, {9, {0xFFFF}}})));
}

int main(int argc, char **argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: fuzzseeds <source folder> <built-in font folder>\n");
        return 2;
    }
    source = argv[1];
    FuzzStartRenderer();
    KhcoreSeeds();
    Kh3dSeeds(argv[2]);
    Seed("kh2.ps2/gamelib/terrain/tests", "terrain_fuzz", "floor.ter",
         TerFileBytes({TerPiece({TerFloorQuad(0, 0, 4, 4, 0)}), TerPiece({TerFloorQuad(5, 5, 6, 6, 1)}, {0, 0, 0},
                                                                            TER_PLATFORM)}));
    // This path is opened directly on the host, so the name keeps its lower case, unlike the names
    // passed through the engine's files.
    std::string image = std::string(HostFileHostRoot()) + "/seed.iso";
    // The 3000-byte level file is longer than one 2048-byte disc sector, so its data runs on into
    // a second one.
    WriteIsoImage(image, {{"SYSTEM.CNF", "BOOT2 = cdrom0:\\SLUS_000.00;1\n"},
                          {"SYS/IOPRP211.IMG", "placeholder"},
                          {"LEVELS/L1/L1.GSC", std::string(3000, 'g')}});
    Seed("host/tests", "hostiso_fuzz", "three-files.iso", FileBytes(image));
    std::string records(2 * PAD_RECORD_SIZE, '\0');
    // Byte 1 of the first record and byte 2 of the second are set, so the two reads differ from
    // each other and from an idle pad.
    records[1] = 0x73;
    records[2 + PAD_RECORD_SIZE] = 0x10;
    Seed("host/tests", "hostpad_fuzz", "two-reads.pad", records);
    // The [Pad1] sections the launcher writes, in an ini of other sections.
    Seed("host/tests", "hostkeys_fuzz", "universal.ini", universalPad1);
    // The launcher's section sits between two others, with "\r\n" line ends before it and "\n"
    // after it, so the reader has to find where it starts and stops.
    Seed("host/tests", "hostkeys_fuzz", "arrows.ini",
         std::string("[UI]\r\nTheme = Dark\r\n\r\n") + arrowsPad1 + "\n[Pad2]\nType = None\n");
    LevelSeeds();
    Seed("demogame/tests", "shadcom_fuzz", "two.shd", ShdFile({{"crash", 2, 1}, {"box", 1, 1}}));
    return 0;
}
