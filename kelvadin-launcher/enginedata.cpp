// The emulator's data folder and "PCSX2.ini": the reader, the two writers,
// the fixed keys, the BIOS choice and the seeding from the application.
#include "enginedata.h"
#include "controls.h"
#include "logging.h"
#include "playable.h"
#include "settings.h"
#include "text.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>

// Finds the emulator's data folder and edits its ini as a list of text lines, so lines it does not
// target come back unchanged. Both section writers take this lock, read the whole file, build the
// new lines and put them in place by a rename; the reader takes no lock and sees the old file or
// the new. The mutex is not recursive, so code holding it must not call those writers. Seeding
// belongs before the fixed keys and the BIOS choice, because the writers refuse a missing ini.
std::mutex iniLock;

namespace {

namespace fs = std::filesystem;

// The error number is passed in rather than read from errno here, so a caller can save it before a
// cleanup call changes it.
std::string errnoText(const char *op, const std::string &path, int err) {
    return std::string(op) + " " + path + ": " + std::strerror(err);
}

// The whole file; the error text when it cannot be read.
std::string readWhole(const std::string &path, std::string &bytes) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errnoText("open", path, errno);
    bytes.clear();
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        // A signal can interrupt the read before any byte arrives; that is no failure, and the
        // same read is tried again.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // Saved first, since close may set errno itself and the text would then name the wrong
            // failure.
            int err = errno;
            ::close(fd);
            return errnoText("read", path, err);
        }
        if (n == 0) break;
        bytes.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return "";
}

// Split at line feeds only, so joining gives the same bytes back.
std::vector<std::string> splitLines(const std::string &text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (;;) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            // The piece after the last line feed is kept even when empty: "a\n" gives "a" and "",
            // and "" gives one empty line. The result therefore has at least one element, and a
            // final line feed survives the join.
            lines.push_back(text.substr(start));
            return lines;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
}

bool isHeader(const std::string &trimmed) {
    // The size test comes first because front and back are undefined on an empty string, which is
    // what a blank line becomes after trimming.
    return trimmed.size() >= 2 && trimmed.front() == '[' && trimmed.back() == ']';
}

// The key of a line: before its first "=", trimmed; the whole line without one.
std::string lineKey(const std::string &line) { return trimSpace(std::string_view(line).substr(0, line.find('='))); }

std::string pairLine(const std::pair<std::string, std::string> &pair) { return pair.first + " = " + pair.second; }

// Needs at least one line, as back is undefined on an empty vector; appendSection tests for that
// before it calls.
bool lastLineBlank(const std::vector<std::string> &lines) { return trimSpace(lines.back()).empty(); }

// A section that is not in the file goes at its end, set off by one blank line.
void appendSection(std::vector<std::string> &out, const std::string &header, const IniPairs &pairs,
                   const std::set<std::string> &done) {
    // A file ending in a line feed already has an empty last piece, which serves as the blank
    // line: "a=1", "" gains only the header. Without that line feed an empty line is added first.
    if (!out.empty() && !lastLineBlank(out)) out.emplace_back();
    out.push_back(header);
    for (const auto &pair : pairs)
        if (!done.count(pair.first)) out.push_back(pairLine(pair));
    // The empty last element makes the joined text end in a line feed.
    out.emplace_back();
}

std::string homeFolder() {
    std::string home = envValue("HOME");
    if (!home.empty()) return home;
    // Started without HOME (a service, a bare environment): the account's own.
    struct passwd entry, *found = nullptr;
    char buffer[4096];
    // The call also returns 0 when the account has no entry, leaving found null, so both are
    // tested. The folder's name lies in the local buffer and is copied into the returned string
    // before that buffer goes.
    if (::getpwuid_r(::getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found && found->pw_dir)
        return found->pw_dir;
    return "";
}

bool isFolder(const fs::path &path) {
    std::error_code ec;
    return fs::is_directory(path, ec);
}

bool pathExists(const std::string &path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0;
}

// Creates the folder and its parents with mode 0755.
std::string makeFolders(const fs::path &folder) {
    fs::path partial;
    for (const fs::path &part : folder) {
        partial /= part;
        // Each prefix is tried in turn, parents first, and one that exists is passed over. EEXIST
        // is also the answer for a plain file of that name, hence the folder test after the loop.
        if (::mkdir(partial.c_str(), 0755) != 0 && errno != EEXIST) return errnoText("mkdir", partial.string(), errno);
    }
    if (!isFolder(folder)) return errnoText("mkdir", folder.string(), ENOTDIR);
    return "";
}

std::string lowerExtension(const std::string &name) {
    size_t dot = name.rfind('.');
    // Keeps the dot and looks only at the last one: "ROM.BIN" gives ".bin", "rom.bin.bak" gives
    // ".bak", and a name without a dot gives an empty text.
    return dot == std::string::npos ? "" : lowerASCII(std::string_view(name).substr(dot));
}

// The non-folder entries of a folder; false with the error when it cannot be listed.
bool listFiles(const std::string &folder, std::vector<fs::directory_entry> &files, std::string &error) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) {
        error = errnoText("open", folder, ec.value());
        return false;
    }
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        // A separate error code, so that one entry whose type cannot be told does not end the
        // listing. Such an entry counts as a file and is left for the caller's own read or size
        // check.
        std::error_code typeError;
        if (!it->is_directory(typeError)) files.push_back(*it);
    }
    return true;
}

// Written into [Hotkeys] by ensureEngineUIConfig, replacing the values of these keys and leaving
// other keys of the section alone. " & " joins the keys of one chord.
const IniPairs hotkeys = {
    {"OpenPauseMenu", "Keyboard/Escape"},
    {"SaveStateToSlot", "Keyboard/F5"},
    {"LoadStateFromSlot", "Keyboard/F9"},
    {"Screenshot", "Keyboard/F8"},
    {"ToggleFullscreen", "Keyboard/Control & Keyboard/Return"},
    {"TogglePause", "Keyboard/Control & Keyboard/F10"},
    {"ToggleTurbo", "Keyboard/Control & Keyboard/F7"},
    {"HoldTurbo", "Keyboard/Control & Keyboard/F11"},
    {"ToggleSlowMotion", "Keyboard/Control & Keyboard/F12"},
    {"ToggleFrameLimit", "Keyboard/Control & Keyboard/F4"},
    {"CycleAspectRatio", "Keyboard/Control & Keyboard/F6"},
    {"CycleInterlaceMode", "Keyboard/Control & Keyboard/F5"},
    {"ToggleSoftwareRendering", "Keyboard/Control & Keyboard/F9"},
    {"NextSaveStateSlot", "Keyboard/Control & Keyboard/F2"},
    {"PreviousSaveStateSlot", "Keyboard/Control & Keyboard/Shift & Keyboard/F2"},
    {"InputRecToggleMode", "Keyboard/Control & Keyboard/Alt & Keyboard/F12"},
    // Control+Alt+F-keys switch virtual terminals here, so the chord the
    // launcher sends after rewriting the pads avoids Alt.
    {"ReloadInputBindings", "Keyboard/Control & Keyboard/Shift & Keyboard/F1"},
};

} // namespace

std::string writeFileSynced(const std::string &path, std::string_view bytes, mode_t mode) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0) return errnoText("open", path, errno);
    // The mode given to open is narrowed by the umask and ignored for a file that already exists;
    // fchmod sets it exactly in both cases.
    int err = ::fchmod(fd, mode) == 0 ? 0 : errno;
    size_t done = 0;
    while (err == 0 && done < bytes.size()) {
        // A write may take only part of the bytes, so each round goes on from what is done. A
        // result of 0 is turned into EIO, since trying again could loop forever.
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) err = errno;
        else if (n == 0) err = EIO;
        else done += static_cast<size_t>(n);
    }
    // On disk before any rename, so a crash leaves the old file or the new.
    if (err == 0 && ::fsync(fd) != 0) err = errno;
    // Closed on every path, but its error counts only when nothing failed earlier, so the text
    // names the first cause.
    if (::close(fd) != 0 && err == 0) err = errno;
    return err == 0 ? "" : errnoText("write", path, err);
}

std::string writeThroughTemp(const std::string &path, std::string_view bytes) {
    // The temporary file lies in the same folder because a rename is atomic only within one file
    // system. Its name is fixed, so two writers of one path must not overlap; for the ini, iniLock
    // sees to that.
    std::string temp = path + ".tmp";
    if (std::string error = writeFileSynced(temp, bytes, 0644); !error.empty()) {
        ::unlink(temp.c_str());
        return error;
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) return errnoText("rename", temp, errno);
    return "";
}

std::string engineDataDir() {
    fs::path engineFolder = fs::path(settings.enginePath).parent_path();
    std::error_code ec;
    // An empty engine path would make this test look for "inis" in the working directory, so it is
    // ruled out first. symlink_status does not follow a link, so an "inis" link counts even when
    // its target is gone.
    if (!settings.enginePath.empty() && fs::exists(fs::symlink_status(engineFolder / "inis", ec)))
        return engineFolder.string();
    return (fs::path(homeFolder()) / ".config" / "PCSX2").string();
}

std::string engineBundleDir() { return engineBundleDir(executableDir()); }

std::string engineBundleDir(const std::string &launcherFolder) {
    if (launcherFolder.empty()) return "";
    const fs::path self = launcherFolder;
    // Tried in order, the first existing folder winning: the application's Resources, then
    // "engine" beside the launcher, then the folder of the configured emulator. The last is an
    // empty path when no emulator is set and is then skipped.
    const fs::path candidates[] = {
        self / ".." / "Resources" / "engine",
        self / "engine",
        fs::path(settings.enginePath).parent_path(),
    };
    for (const fs::path &candidate : candidates)
        if (!candidate.empty() && isFolder(candidate)) return candidate.string();
    return "";
}

std::string pcsx2IniPath() { return (fs::path(engineDataDir()) / "inis" / "PCSX2.ini").string(); }

std::string iniValue(const std::string &path, const std::string &section, const std::string &key) {
    std::string text;
    if (!readWhole(path, text).empty()) return "";
    const std::string header = lowerASCII("[" + section + "]");
    const std::string wanted = lowerASCII(key);
    bool inSection = false;
    for (const std::string &line : splitLines(text)) {
        std::string trimmed = trimSpace(line);
        if (!trimmed.empty() && trimmed.front() == '[') {
            // Any line starting with "[" ends the current section, even without a closing bracket.
            // Both sides are lowercased, so "[filenames]" matches a request for "Filenames".
            inSection = lowerASCII(trimmed) == header;
            continue;
        }
        size_t equals = trimmed.find('=');
        // A line without "=" has no value and is passed over, though lineKey would give its whole
        // text as the key. Only the first "=" divides, so "a = b=c" yields "b=c".
        if (inSection && equals != std::string::npos && lowerASCII(lineKey(trimmed)) == wanted)
            return trimSpace(std::string_view(trimmed).substr(equals + 1));
    }
    return "";
}

// Names are compared here exactly, case included. With {b, 2} and a section holding "a = 1" and
// "b=0", the first line stays as it is and the second becomes "b = 2".
std::string setIniKeys(const std::string &path, const std::string &section, const IniPairs &pairs) {
    std::lock_guard lock(iniLock);
    std::string text;
    if (std::string error = readWhole(path, text); !error.empty()) return error;
    const std::string header = "[" + section + "]";
    std::set<std::string> done;
    std::vector<std::string> out;
    auto appendMissing = [&] {
        for (const auto &pair : pairs)
            if (done.insert(pair.first).second) out.push_back(pairLine(pair));
    };
    bool inSection = false;
    for (const std::string &line : splitLines(text)) {
        std::string trimmed = trimSpace(line);
        if (isHeader(trimmed)) {
            // The next header is the last chance to add keys to the section just left; they go in
            // right before it. The section that ends the file has no such header and is served
            // after the loop.
            if (inSection) appendMissing();
            inSection = trimmed == header;
            out.push_back(line);
            continue;
        }
        if (inSection) {
            std::string key = lineKey(trimmed);
            auto pair = std::find_if(pairs.begin(), pairs.end(), [&](const auto &p) { return p.first == key; });
            if (pair != pairs.end()) {
                out.push_back(pairLine(*pair));
                done.insert(key);
                continue;
            }
        }
        out.push_back(line);
    }
    if (inSection) appendMissing();
    // Still false only when the section never appeared, as appendMissing would have marked every
    // key. With no pairs it is true, and no empty section is made.
    bool allDone = std::all_of(pairs.begin(), pairs.end(), [&](const auto &p) { return done.count(p.first) > 0; });
    if (!allDone) appendSection(out, header, pairs, done);
    return writeIniAtomic(path, out);
}

std::string setIniSection(const std::string &path, const std::string &section, const IniPairs &pairs) {
    std::lock_guard lock(iniLock);
    std::string text;
    if (std::string error = readWhole(path, text); !error.empty()) return error;
    const std::string header = "[" + section + "]";
    std::vector<std::string> out;
    bool found = false, dropping = false;
    for (const std::string &line : splitLines(text)) {
        std::string trimmed = trimSpace(line);
        // Tested before the general header check, which would end the dropping. Everything up to
        // the next header goes, comments and blank lines included, and a repeated section gets the
        // same new body.
        if (trimmed == header) {
            found = dropping = true;
            out.push_back(header);
            for (const auto &pair : pairs) out.push_back(pairLine(pair));
            continue;
        }
        if (isHeader(trimmed)) dropping = false;
        if (!dropping) out.push_back(line);
    }
    if (!found) appendSection(out, header, pairs, {});
    return writeIniAtomic(path, out);
}

std::string writeIniAtomic(const std::string &path, const std::vector<std::string> &lines) {
    std::string text;
    for (size_t i = 0; i < lines.size(); ++i) {
        // Line feeds go between lines and not after the last, the exact reverse of splitLines;
        // adding one at the end would grow the file with every write.
        if (i) text += '\n';
        text += lines[i];
    }
    return writeThroughTemp(path, text);
}

std::string ensureEngineUIConfig() {
    std::string ini = pcsx2IniPath();
    if (!pathExists(ini)) return "engine ini not found";
    const std::string speed = std::to_string(mouseSpeed());
    const std::pair<const char *, IniPairs> sections[] = {
        {"UI",
         {{"ConfirmShutdown", "false"},
          {"HideMainWindowWhenRunning", "true"},
          {"PauseOnFocusLoss", "false"},
          {"EnableMouseMapping", "true"},
          {"StartFullscreen", "true"},
          {"DoubleClickTogglesFullscreen", "false"},
          {"HideMouseCursor", "true"}}},
        {"EmuCore", {{"EnableMouseLock", "true"}}},
        {"SPU2/Output", {{"OutputMuted", "false"}}},
        {"AutoUpdater", {{"CheckAtStartup", "false"}}},
        {"InputSources", {{"Keyboard", "true"}, {"SDL", "true"}}},
        {"Pad",
         {{"PointerXSpeed", speed},
          {"PointerYSpeed", speed},
          {"PointerXDeadZone", "25"},
          {"PointerYDeadZone", "25"},
          {"PointerInertia", "20"}}},
        {"Hotkeys", hotkeys},
    };
    // Each section is a separate locked read and write. A failure stops here with the earlier
    // sections already saved, and running the whole again is harmless because the same values are
    // set.
    for (const auto &[section, pairs] : sections)
        if (std::string error = setIniKeys(ini, section, pairs); !error.empty()) return error;
    return "";
}

void ensureBiosSelected(const std::string &iniPath) {
    const fs::path folder = fs::path(engineDataDir()) / "bios";
    std::string chosen = iniValue(iniPath, "Filenames", "BIOS");
    // Joined as text: an absolute value must not escape the folder.
    if (!chosen.empty() && pathExists(folder.string() + "/" + chosen)) return;
    std::vector<fs::directory_entry> files;
    std::string error;
    if (!listFiles(folder.string(), files, error)) {
        logf("[bios] no BIOS folder at %s: %v", folder.string(), error);
        return;
    }
    std::vector<std::string> names;
    for (const auto &file : files) {
        std::string name = file.path().filename().string();
        // The extension is compared in lower case, but the name is kept as it is on disk, since
        // the ini must name the real file.
        if (lowerExtension(name) == ".bin") names.push_back(name);
    }
    if (names.empty()) {
        logf("[bios] no BIOS rom found in %s; the engine will ask for one", folder.string());
        return;
    }
    // A folder is listed in no fixed order; taking the smallest name makes the choice the same
    // each time. The comparison is by bytes, so capitals come before small letters.
    const std::string &name = *std::min_element(names.begin(), names.end());
    if (std::string failed = setIniKeys(iniPath, "Filenames", {{"BIOS", name}}); !failed.empty())
        logErrorf("[bios] could not select %s: %v", name, failed);
    else
        logf("[bios] selected %s", name);
}

bool biosUsable(const std::string &folder) {
    std::vector<fs::directory_entry> files;
    std::string error;
    if (!listFiles(folder, files, error)) return false;
    constexpr std::uintmax_t smallestImage = 3 * 1024 * 1024;
    for (const auto &file : files) {
        std::string name = lowerASCII(file.path().filename().string());
        std::error_code ec;
        std::uintmax_t size = file.file_size(ec);
        // The error code must be tested: on failure file_size returns the largest possible number,
        // which would pass the size test. The limit is 3145728 bytes, and a file of exactly that
        // size counts.
        if (name.ends_with(".bin") && !ec && size >= smallestImage) return true;
    }
    return false;
}

void seedEngineDataFrom(const std::string &bundle) {
    if (bundle.empty()) return;
    const std::string ini = pcsx2IniPath();
    const fs::path iniFolder = fs::path(ini).parent_path();
    const fs::path bios = iniFolder.parent_path() / "bios";
    const fs::path bundleBios = fs::path(bundle) / "bios";
    // Copies only when no usable image is there, so a user's own BIOS set is left alone. A smaller
    // file of the same name, such as a cut-off copy, is replaced.
    if (!biosUsable(bios.string()) && isFolder(bundleBios)) {
        if (std::string error = copyDirFiles(bundleBios.string(), bios.string()); !error.empty())
            logErrorf("[seed] bios: %v", error);
        else
            logf("[seed] copied BIOS into %s", bios.string());
    }

    const std::string seed = (fs::path(bundle) / "seed" / "PCSX2.ini").string();
    // Under the ini's lock: a writer never sees the seed half-placed, and the
    // existence test and the write are one step.
    std::lock_guard lock(iniLock);
    if (pathExists(ini) || !pathExists(seed)) return;
    // The result is not needed: if the folder cannot be made, the write below fails and logs its
    // error. writeThroughTemp is called directly because setIniKeys would lock iniLock again.
    makeFolders(iniFolder);
    std::string text;
    if (!readWhole(seed, text).empty()) return;
    if (std::string error = writeThroughTemp(ini, text); !error.empty())
        logErrorf("[seed] ini: %v", error);
    else
        logf("[seed] wrote engine config %s", ini);
}

void seedEngineData() { seedEngineDataFrom(engineBundleDir()); }

std::string copyDirFiles(const std::string &src, const std::string &dst) {
    std::vector<fs::directory_entry> files;
    std::string error;
    if (!listFiles(src, files, error)) return error;
    if (error = makeFolders(dst); !error.empty()) return error;
    for (const auto &file : files) {
        std::string bytes;
        // An unreadable file is skipped without an error, so success does not mean that every file
        // arrived. Subfolders are not copied, as listFiles leaves them out.
        if (!readWhole(file.path().string(), bytes).empty()) continue;
        // A file that cannot be written is left out; the others still go.
        writeThroughTemp((fs::path(dst) / file.path().filename()).string(), bytes);
    }
    return "";
}
