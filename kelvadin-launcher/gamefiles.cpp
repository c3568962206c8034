// The games folder: safe game ids, the images found there, bytes on disk.
#include "gamefiles.h"
#include "logging.h"
#include "settings.h"
#include "text.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <algorithm>
#include <charconv>
#include <filesystem>

namespace {

// Turns game ids into file names in the games folder and works out how much of each game is on
// disk. A folder made by listed() answers from one sorted read of the directory and its name
// index, while a plain one asks the filesystem at each question. Both go through sizeOf, so
// localBytes can try its four file names in order without knowing which kind it has. Partial
// downloads also carry their final size in an extended attribute on the file itself.
const size_t longestGameID = 200;

const char *const totalAttribute = "user.size";

} // namespace

bool safeGameID(std::string_view id) {
    // Without separators, "..", or a leading dot, the id is its own last
    // path element and its own clean form.
    const std::string_view forbidden("/\\\0", 3);
    // The explicit length of 3 keeps the NUL byte in the forbidden set; a NUL inside an id would
    // otherwise cut the path short at c_str() and name a different file.
    return !id.empty() && id.size() <= longestGameID && id.find_first_of(forbidden) == std::string_view::npos &&
           id.find("..") == std::string_view::npos && id.front() != '.';
}

bool badGameID(Response &res, const std::string &id) {
    if (safeGameID(id)) return false;
    logf("[security] refused a request for game id %q: not a plain name inside the games folder", id);
    writeError(res, 400, "that is not a valid game");
    return true;
}

std::string gamePath(const std::string &name) { return (std::filesystem::path(settings.gamesDir) / name).string(); }

std::string withoutISO(const std::string &id) { return id.ends_with(".iso") ? id.substr(0, id.size() - 4) : id; }

std::string chdName(const std::string &id) { return withoutISO(id) + ".chd"; }

// The attribute must be decimal digits to its last byte: "123x" gives 0, and so does a number too
// large for 64 bits. A value longer than the buffer makes getxattr fail, which also gives 0.
int64_t partialTotal(const std::string &path) {
    char digits[24];
    ssize_t n = ::getxattr(path.c_str(), totalAttribute, digits, sizeof digits);
    int64_t total = 0;
    if (n <= 0 || std::from_chars(digits, digits + n, total).ptr != digits + n) return 0;
    return std::max<int64_t>(total, 0);
}

void keepPartialTotal(const std::string &path, int64_t total) {
    // Removing the attribute makes an unknown total read back as 0, instead of leaving an older
    // total in place.
    if (total < 1) {
        ::removexattr(path.c_str(), totalAttribute);
        return;
    }
    std::string digits = std::to_string(total);
    ::setxattr(path.c_str(), totalAttribute, digits.data(), digits.size(), 0);
}

GamesFolder GamesFolder::listed() {
    GamesFolder folder;
    // Set before the folder is opened, so an unreadable folder counts as listed and empty.
    // localOnlyGames relies on this: it calls itself on listed() and would recurse without end if
    // the flag stayed false.
    folder.isListed = true;
    DIR *dir = ::opendir(settings.gamesDir.c_str());
    if (!dir) return folder;
    int fd = ::dirfd(dir);
    while (dirent *item = ::readdir(dir)) {
        std::string name = item->d_name;
        if (name == "." || name == "..") continue;
        struct stat info;
        // The flags of 0 follow symbolic links, so a linked image has its target's size, as with
        // stat in sizeOf.
        if (::fstatat(fd, name.c_str(), &info, 0) != 0) continue;
        bool isFolder = S_ISDIR(info.st_mode);
        int64_t partOf = !isFolder && name.ends_with(".part") ? partialTotal(gamePath(name)) : 0;
        folder.entries.push_back({name, isFolder, static_cast<int64_t>(info.st_size), partOf});
    }
    ::closedir(dir);
    // readdir gives no fixed order, and operator== compares entries position by position. The
    // index below stores positions, so it must be built after this sort.
    std::sort(folder.entries.begin(), folder.entries.end(),
              [](const Entry &a, const Entry &b) { return a.name < b.name; });
    folder.byName.reserve(folder.entries.size());
    for (size_t i = 0; i < folder.entries.size(); ++i) folder.byName.emplace(folder.entries[i].name, i);
    return folder;
}

std::optional<int64_t> GamesFolder::sizeOf(const std::string &name) const {
    if (isListed) {
        auto found = byName.find(name);
        if (found == byName.end()) return std::nullopt;
        return entries[found->second].size;
    }
    struct stat info;
    if (::stat(gamePath(name).c_str(), &info) != 0) return std::nullopt;
    return static_cast<int64_t>(info.st_size);
}

LocalBytes GamesFolder::partialBytes(const std::string &name, bool compressed) const {
    std::optional<int64_t> size = sizeOf(name);
    if (!size) return {};
    // at() cannot throw here, because sizeOf has just found the name in the same index.
    int64_t partOf = isListed ? entries[byName.at(name)].partOf : partialTotal(gamePath(name));
    return {*size, false, true, compressed, partOf};
}

LocalBytes GamesFolder::localBytes(const std::string &id) const {
    if (auto size = sizeOf(id)) return {*size, true};
    if (auto size = sizeOf(chdName(id))) return {*size, true, false, true};
    if (LocalBytes part = partialBytes(id + ".part", false); part.partial) return part;
    return partialBytes(chdName(id) + ".part", true);
}

bool GamesFolder::hasCHD(const std::string &id) const { return sizeOf(chdName(id)).has_value(); }

bool GamesFolder::hasWholeGame(const std::string &id, int64_t catalogueSize) const {
    LocalBytes local = localBytes(id);
    // The second test matters when a plain image of the wrong size lies beside a CHD: localBytes
    // reports the plain one, yet the game is whole.
    return (local.complete && local.bytes == catalogueSize) || hasCHD(id);
}

std::vector<BenchGame> GamesFolder::localOnlyGames() const {
    if (!isListed) return listed().localOnlyGames();
    std::vector<BenchGame> rows;
    for (const Entry &entry : entries) {
        if (entry.folder || entry.name.starts_with(".")) continue;
        std::string lower = lowerASCII(entry.name);
        std::string id;
        if (lower.ends_with(".iso")) id = entry.name;
        else if (lower.ends_with(".chd"))
            id = (entry.name.ends_with(".chd") ? entry.name.substr(0, entry.name.size() - 4) : entry.name) + ".iso";
        else continue;
        if (excludedGames.count(id) || entry.size < 1) continue;
        rows.push_back({id, withoutISO(id), entry.size});
    }
    return rows;
}

std::vector<BenchGame> GamesFolder::localGamesMissingFrom(const std::unordered_set<std::string_view> &ids) const {
    std::vector<BenchGame> local = localOnlyGames();
    std::erase_if(local, [&](const BenchGame &game) { return ids.count(game.id) != 0; });
    return local;
}

std::vector<BenchGame> GamesFolder::mergeLocalGames(const std::vector<BenchGame> &list) const {
    // These views point into the strings of list, so list must stay unchanged while the set is in
    // use; merged holds its own copies.
    std::unordered_set<std::string_view> ids;
    for (const BenchGame &game : list) ids.insert(game.id);
    std::vector<BenchGame> merged = list;
    std::vector<BenchGame> missing = localGamesMissingFrom(ids);
    merged.insert(merged.end(), std::make_move_iterator(missing.begin()), std::make_move_iterator(missing.end()));
    return merged;
}
