// The engine as far as the disc's writers need it: console memory, the
// development host's file device over a work folder of ours, and the
// renderer's tables that converting scenes and writing models fill.
#include "demogame/disc/disc.h"
#include "host/hostfile.h"
#include "host/hostmem.h"
#include "kh3d/khgobj.h"
#include "kh3d/khgscn.h"
#include "kh3d/khmtl.h"
#include "kh3d/khrndr.h"
#include "kh3d/khstream.h"
#include "kh3d/khtex.h"
#include "kh3d/khvport.h"
#include "khcore/khfile.h"
#include "khmath/khtrig.h"
#include "khps2/ps2video.h"
#include "khps2/vu1man.h"

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

enum { STREAM_BYTES = 0x40000 };

static std::string work_folder;

void StartDiscEngine(const std::string &work)
{
    work_folder = work;
    std::filesystem::create_directories(work);
    HostMapConsoleMemory();
    HostFileSetHostRoot(work.c_str());
    KhTrigInit();
    KhPs2Init();
    KhFileInit(KHFILE_HOST);
    KhPs2InitVideo(640, 224, 0, 0x31, 2);
    KhPs2InitVU();
    KhVpInit();
    KhTexInit();
    KhMtlInit();
    KhRndrStreamInit(STREAM_BYTES);
    KhRndrOTInit();
    KhGobjInit();
}

// The host device names what it writes in its own case; any case matches.
std::string WorkFileBytes(const std::string &name)
{
    for (const std::filesystem::directory_entry &entry : std::filesystem::directory_iterator(work_folder)) {
        std::string found = entry.path().filename().string();
        if (found.size() != name.size() ||
            !std::equal(found.begin(), found.end(), name.begin(),
                        [](char a, char b) { return tolower((unsigned char)a) == tolower((unsigned char)b); }))
            continue;
        std::ifstream file(entry.path(), std::ios::binary);
        std::stringstream bytes;
        bytes << file.rdbuf();
        return bytes.str();
    }
    return "";
}

std::string ConvertScene(const std::string &source)
{
    if (!WriteHostFile(work_folder + "/SOURCE.SCN", source))
        return "";
    std::filesystem::remove(work_folder + "/SCENE.GSC");
    if (KhGScnConvertScene("scene.gsc", "source.scn") != 1) {
        fprintf(stderr, "disc: a scene did not convert\n");
        return "";
    }
    return WorkFileBytes("scene.gsc");
}
