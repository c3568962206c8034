// The games folder: game ids as plain file names in it, the disc images it
// holds, and how much of a game is on disk.
#pragma once

#include "web.h"

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

// One catalogue row: {"id", "name", "size"}.
struct BenchGame {
    std::string id;  // the image's file name, ending in ".iso"
    std::string name;
    int64_t size = 0;

    bool operator==(const BenchGame &) const = default;
};

// Whether the id is a plain file name that may be joined to the games folder.
bool safeGameID(std::string_view id);
// The guard every route taking a game id calls first: on an unsafe id it
// logs, answers 400 and returns true.
bool badGameID(Response &res, const std::string &id);

struct LocalBytes {
    int64_t bytes = 0;
    bool complete = false;  // an image itself, plain or compressed
    bool partial = false;   // a partial download
    bool compressed = false;  // a CHD image or its partial download
    int64_t partOf = 0;     // the size the partial download grows to; 0 when not known
};

// Answers questions about the games folder's files. Made with listed(), it
// reads the folder once, so a listing of thousands of rows touches each file
// only once; made plainly, it looks each file up when asked.
class GamesFolder {
  public:
    GamesFolder() = default;
    static GamesFolder listed();

    // The image's bytes, else its CHD image's, else its partial download's
    // (plain, then compressed), else none.
    LocalBytes localBytes(const std::string &id) const;
    // Whether a compressed CHD image of the game is there.
    bool hasCHD(const std::string &id) const;
    // Whether the game is there whole: its image with exactly the catalogue
    // size, or a CHD image.
    bool hasWholeGame(const std::string &id, int64_t catalogueSize) const;
    // The rows of the images in the folder, in file-name order.
    std::vector<BenchGame> localOnlyGames() const;
    // The list followed by the local rows whose ids it lacks.
    std::vector<BenchGame> mergeLocalGames(const std::vector<BenchGame> &list) const;
    // Only the local rows whose ids are not among these.
    std::vector<BenchGame> localGamesMissingFrom(const std::unordered_set<std::string_view> &ids) const;

    // The same files with the same sizes.
    bool operator==(const GamesFolder &other) const {
        return isListed == other.isListed && entries == other.entries;
    }

  private:
    struct Entry {
        std::string name;
        bool folder = false;
        int64_t size = 0;
        int64_t partOf = 0;  // of a partial download

        bool operator==(const Entry &) const = default;
    };
    std::optional<int64_t> sizeOf(const std::string &name) const;
    LocalBytes partialBytes(const std::string &name, bool compressed) const;

    bool isListed = false;
    std::vector<Entry> entries;  // file-name order; stat failures left out
    std::unordered_map<std::string, size_t> byName;
};

// The path of a file in the games folder.
std::string gamePath(const std::string &name);
// The id without a final ".iso" (exact lower case).
std::string withoutISO(const std::string &id);
// The file name of the game's compressed CHD image.
std::string chdName(const std::string &id);

// The size a partial download grows to, kept with its file so that it is
// known after a restart (a compressed image's is not the catalogue's); 0
// when not known.
int64_t partialTotal(const std::string &path);
void keepPartialTotal(const std::string &path, int64_t total);
