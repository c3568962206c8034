// The editors' runs of the whole program from the demo disc: writes their
// pad scripts and checks the files they leave in the host's folder.
// edrun pad saveall <script>: past the titles into the hub, where the
//   editor's main menu opens: the particle positioner places an emitter,
//   the object editor's "Save Objects", then "Save All", the pop-up's
//   "Okay", "Return To App", and the left stick up walks the player onto
//   level 1's pad.
// edrun pad crates <script>: into the hub, the crate editor chosen, a crate
//   placed, the cursor moved right, a second crate placed, "Save Crate
//   Data", then "Save Crates" of the "Mem Card..." menu.
// edrun saveall <host folder>: the level editor file "LEVEL.EDT" holds the
//   root block with the game library's editors' blocks, the positioner's
//   with one emitter; the hub's object file, beside its other files, holds
//   no objects.
// edrun crates <host folder> <card folder>: the hub's crate file holds two
//   lone crates placed apart, and the card's "CrateData/Save1.crt" is the
//   same file.
#include "demogame/disc/levelfiles.h"
#include "demogame/tests/cratefile.h"
#include "gamelib/edobj/edobj.h"
#include "host/hostpad.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

// The records of a pad script, one per read of the port.
struct PadScript {
    std::string records;
    void Hold(int reads, unsigned buttons = 0, int stick_x = 0, int stick_y = 0)
    {
        for (int r = 0; r < reads; r++)
            records += PadRecord(buttons, stick_x, stick_y);
    }
    // Each press a new one: held for a few reads, then let go as long, well
    // under the menus' repeat.
    void Tap(unsigned buttons, int times = 1)
    {
        for (int t = 0; t < times; t++) {
            Hold(TAP_READS, buttons);
            Hold(TAP_READS);
        }
    }
    enum { TAP_READS = 2 };
};

// Start on the titles, then nothing until the hub's first frames have the
// editor's main menu up.
enum { TITLES_START = 120, HUB_SHOWN = 400 };

static void IntoTheHub(PadScript *pad)
{
    pad->Hold(TITLES_START);
    pad->Hold(10, PAD_BUTTON_START);
    pad->Hold(HUB_SHOWN - TITLES_START - 10);
}

// The menus never move past their ends: down to the last item whatever the
// current one, then up.
enum { TO_THE_END = 12 };

static PadScript SaveAllScript(void)
{
    PadScript pad;
    IntoTheHub(&pad);
    // The main menu lists the editors from the last registered: "Anim
    // Editor", "Object Editor", "Particle Positioner".
    pad.Tap(PAD_BUTTON_UP, TO_THE_END);
    pad.Tap(PAD_BUTTON_DOWN, 2);
    pad.Tap(PAD_BUTTON_CROSS);
    // Options, "Particle Type", "Add Effect", the menu let go, an emitter
    // placed, back to the main menu.
    for (unsigned buttons : {PAD_BUTTON_SQUARE, PAD_BUTTON_DOWN, PAD_BUTTON_CROSS, PAD_BUTTON_CROSS,
                             PAD_BUTTON_TRIANGLE, PAD_BUTTON_CROSS, PAD_BUTTON_START})
        pad.Tap(buttons);
    pad.Tap(PAD_BUTTON_UP, TO_THE_END); // "Anim Editor"
    pad.Tap(PAD_BUTTON_DOWN);           // "Object Editor"
    pad.Tap(PAD_BUTTON_CROSS);
    pad.Tap(PAD_BUTTON_SQUARE);         // its Options
    pad.Tap(PAD_BUTTON_UP, TO_THE_END);
    pad.Tap(PAD_BUTTON_DOWN, 4);        // "Save Objects"
    pad.Tap(PAD_BUTTON_CROSS);          // "Saved OK"
    pad.Tap(PAD_BUTTON_TRIANGLE, 2);    // the message let go, then the menu
    pad.Tap(PAD_BUTTON_START);          // back to the main menu
    pad.Tap(PAD_BUTTON_DOWN, TO_THE_END); // "Return To App"
    pad.Tap(PAD_BUTTON_UP, 2);            // "Save All"
    pad.Tap(PAD_BUTTON_CROSS);            // "Written all"
    pad.Tap(PAD_BUTTON_CROSS);            // its "Okay"
    pad.Tap(PAD_BUTTON_DOWN, 2);          // "Return To App"
    pad.Tap(PAD_BUTTON_CROSS);
    pad.Hold(1200, 0, 0, 127);
    return pad;
}

static PadScript CratesScript(void)
{
    PadScript pad;
    IntoTheHub(&pad);
    pad.Tap(PAD_BUTTON_UP, TO_THE_END); // "Crate Editor", the only module
    pad.Tap(PAD_BUTTON_CROSS);
    pad.Tap(PAD_BUTTON_CROSS); // the first crate, at the player
    pad.Hold(60, 0, 127, 0);
    pad.Hold(10);
    pad.Tap(PAD_BUTTON_CROSS);           // the second
    pad.Tap(PAD_BUTTON_SQUARE);          // "Options"
    pad.Tap(PAD_BUTTON_CROSS);           // "Save Crate Data"
    pad.Tap(PAD_BUTTON_TRIANGLE);        // its "Saved OK" let go
    pad.Tap(PAD_BUTTON_DOWN, TO_THE_END); // "Mem Card..."
    pad.Tap(PAD_BUTTON_CROSS);
    pad.Tap(PAD_BUTTON_DOWN, TO_THE_END); // "Delete Save..."
    pad.Tap(PAD_BUTTON_UP, 2);            // "Save Crates"
    pad.Tap(PAD_BUTTON_CROSS);
    pad.Hold(20);
    return pad;
}

static bool ReadBytes(const fs::path &path, std::string *bytes)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return false;
    bytes->assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    return true;
}

// Little-endian fields read in order; `ok` drops at the first read past
// the end.
struct Reader {
    const std::string &bytes;
    size_t at = 0;
    bool ok = true;
    template <typename T> T Get()
    {
        T value{};
        if (at + sizeof value > bytes.size()) {
            ok = false;
            return value;
        }
        memcpy(&value, bytes.data() + at, sizeof value);
        at += sizeof value;
        return value;
    }
};

static int Fail(const char *why)
{
    fprintf(stderr, "%s\n", why);
    return 1;
}

// The root block "KH20" with its size stored negated, then blocks of an
// id and a size that counts their header, each in the root, then the
// root's padding.
static int CheckEditorFile(const fs::path &host)
{
    std::string bytes;
    if (!ReadBytes(host / "LEVEL.EDT", &bytes))
        return Fail("no LEVEL.EDT in the host folder");
    Reader root{bytes};
    std::string id = bytes.substr(0, 4);
    root.at = 4;
    int size = root.Get<int>();
    if (id != "KH20" || !root.ok || -size != (int)bytes.size())
        return Fail("LEVEL.EDT has no root block \"KH20\" of its size, stored negated");
    std::vector<std::string> ids;
    int emitters = -1;
    for (size_t at = 8; at < bytes.size();) {
        if (bytes.find_first_not_of('\0', at) == std::string::npos)
            break; // the root's padding
        Reader block{bytes, at + 4};
        int block_size = block.Get<int>();
        if (!block.ok || block_size < 8 || (size_t)block_size > bytes.size() - at)
            return Fail("a block of LEVEL.EDT overruns the file");
        ids.push_back(bytes.substr(at, 4));
        if (ids.back() == "ptlp")
            emitters = block.Get<int>();
        at += (size_t)block_size;
    }
    for (const std::string &known : ids)
        if (known != "ptlp" && known != "objt" && known != "anim")
            return Fail(("LEVEL.EDT holds a block \"" + known + "\" of no registered editor").c_str());
    if (emitters != 1)
        return Fail("LEVEL.EDT has no positioner block with one emitter");
    return 0;
}

// The object file's version, then its count of objects.
static int CheckObjectFile(const fs::path &host)
{
    fs::path file = FoundFile(host / "LEVELS", "hub.obj");
    std::string bytes;
    if (file.empty() || !ReadBytes(file, &bytes))
        return Fail("no hub.obj beside the hub's files in the host folder");
    Reader in{bytes};
    int version = in.Get<int>(), count = in.Get<int>();
    if (!in.ok || version != EDOBJ_FILE_VERSION || count != 0 || in.at != bytes.size())
        return Fail("the hub's object file is no empty object file");
    return 0;
}

struct FileCrateRead {
    float x;
    short neighbours[6];
    short link;
};

// A version 4 crate file: groups of a position, first crate, count and
// angle; crates of a position, floor, cell, four types, six neighbours and a
// link. Each group's crates in order.
static bool ReadCrateFile(const std::string &bytes, std::vector<std::vector<FileCrateRead>> *groups)
{
    Reader in{bytes};
    if (in.Get<int>() != 4)
        return false;
    int count = in.Get<short>();
    for (int g = 0; g < count && in.ok; g++) {
        in.at += 3 * sizeof(float) + sizeof(short);
        int crates = in.Get<short>();
        in.Get<unsigned short>();
        std::vector<FileCrateRead> group;
        for (int c = 0; c < crates && in.ok; c++) {
            FileCrateRead crate{};
            crate.x = in.Get<float>();
            in.at += 3 * sizeof(float) + 3 * sizeof(short) + 4;
            for (short &n : crate.neighbours)
                n = in.Get<short>();
            crate.link = in.Get<short>();
            group.push_back(crate);
        }
        groups->push_back(group);
    }
    return in.ok && in.at == bytes.size();
}

static int CheckCrates(const fs::path &host, const fs::path &card)
{
    fs::path level_file = FoundFile(host / "LEVELS", "hub.crt");
    std::string level_bytes, card_bytes;
    if (level_file.empty() || !ReadBytes(level_file, &level_bytes))
        return Fail("no hub.crt in the host folder's levels");
    std::vector<std::vector<FileCrateRead>> groups;
    if (!ReadCrateFile(level_bytes, &groups))
        return Fail("the hub's crate file is no whole version 4 file");
    if (groups.size() != 2 || groups[0].size() != 1 || groups[1].size() != 1)
        return Fail("the hub's crate file holds no two lone crates");
    for (const auto &group : groups) {
        for (short n : group[0].neighbours)
            if (n != -1)
                return Fail("a lone crate has a neighbour");
        if (group[0].link != -1)
            return Fail("a lone crate has a link");
    }
    if (groups[0][0].x < groups[1][0].x + 1.0f)
        return Fail("the newer crate is not a crate's width right of the first");
    if (!ReadBytes(card / "CrateData" / "Save1.crt", &card_bytes))
        return Fail("no CrateData/Save1.crt in the card folder");
    if (card_bytes != level_bytes)
        return Fail("the card's save differs from the level's crate file");
    return 0;
}

int main(int argc, char **argv)
{
    if (argc == 4 && strcmp(argv[1], "pad") == 0) {
        bool save_all = strcmp(argv[2], "saveall") == 0, crates = strcmp(argv[2], "crates") == 0;
        if (save_all || crates) {
            PadScript pad = save_all ? SaveAllScript() : CratesScript();
            std::ofstream out(argv[3], std::ios::binary);
            out << pad.records;
            return out ? 0 : Fail("cannot write the pad script");
        }
    }
    if (argc == 3 && strcmp(argv[1], "saveall") == 0)
        return CheckEditorFile(argv[2]) || CheckObjectFile(argv[2]);
    if (argc == 4 && strcmp(argv[1], "crates") == 0)
        return CheckCrates(argv[2], argv[3]);
    fprintf(stderr, "usage: edrun pad saveall|crates script | edrun saveall host | edrun crates host card\n");
    return 2;
}
