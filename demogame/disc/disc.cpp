// Writes the demo disc into a folder: the sound files, the shared content and
// the levels, and beside it the scripts that play the game from it.
#include "demogame/disc/disc.h"

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>

// ISO 9660's plainest names: A-Z, 0-9 and "_", eight before the dot and
// three after it; folders have no dot.
static bool PlainName(const std::string &name, bool folder)
{
    // Splits at the first dot, so a second dot falls into the extension and fails the character
    // check: "A.B.C" gives the extension "B.C", short enough but refused for its dot.
    size_t dot = name.find('.');
    std::string base = name.substr(0, dot);
    std::string extension = dot == std::string::npos ? "" : name.substr(dot + 1);
    if (base.empty() || base.size() > 8 || extension.size() > 3 || (folder && dot != std::string::npos))
        return false;
    for (char c : base + extension)
        if (!isupper((unsigned char)c) && !isdigit((unsigned char)c) && c != '_')
            return false;
    return true;
}

std::string DiscFileName(const std::string &game_path)
{
    // Drops a device prefix up to the first colon, then anything from a semicolon on:
    // "cdrom0:\lev01\lev01.gsc;1" ends as "LEV01/LEV01.GSC".
    std::string path = game_path.substr(game_path.find(':') == std::string::npos ? 0 : game_path.find(':') + 1);
    path = path.substr(0, path.find(';'));
    std::string out, name;
    // Runs one step past the end, where a made-up slash closes the last name.
    for (size_t i = 0; i <= path.size(); i++) {
        char c = i < path.size() ? path[i] : '/';
        if (c != '/' && c != '\\') {
            name += (char)toupper((unsigned char)c);
            continue;
        }
        // A leading or doubled separator leaves no name to add.
        if (name.empty())
            continue;
        // A name closed by a real separator is a folder and may have no dot; the one closed by the
        // end is the file.
        if (!PlainName(name, i < path.size()))
            return "";
        out += (out.empty() ? "" : "/") + name;
        name.clear();
    }
    return out;
}

bool WriteHostFile(const std::string &path, const std::string &bytes)
{
    // With an error code the call does not throw; a folder that could not be made shows when the
    // file fails to open.
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), (std::streamsize)bytes.size());
    // Closing flushes the buffer, so the test below also catches a write that fails late.
    file.close();
    if (!file) {
        fprintf(stderr, "disc: cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

bool WriteDiscFile(const std::string &disc, const std::string &game_path, const std::string &bytes)
{
    std::string name = DiscFileName(game_path);
    if (name.empty()) {
        fprintf(stderr, "disc: %s is no 8.3 name\n", game_path.c_str());
        return false;
    }
    return WriteHostFile(disc + "/" + name, bytes);
}

int main(int argc, char **argv)
{
    if (argc != 4) {
        fprintf(stderr, "usage: demodisc DISC-FOLDER SCRIPTS-FOLDER WORK-FOLDER\n");
        return 2;
    }
    std::string disc = argv[1];
    StartDiscEngine(argv[3]);
    // The chain stops at the first part that fails and leaves the files written so far in place.
    bool written = WriteSoundFiles(disc) && WriteSharedFiles(disc) && WriteObjectScenes(disc) && WriteCharacters(disc) &&
                   WriteTitlesLevel(disc) && WriteHubLevel(disc) && WriteLevel1(disc) && WriteLevel12(disc) &&
                   WriteLevel0(disc) && WriteLevel13(disc) && WriteLevel17(disc) && WriteGameOverLevel(disc) &&
                   WriteRoadScripts(disc, argv[2]);
    return written ? 0 : 1;
}
