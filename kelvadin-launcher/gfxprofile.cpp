// The picture-quality ladder: "picture.txt" holds the user's choice,
// "picture-auto.json" where "auto" stands, and every start writes the rung's
// keys into the emulator ini.
#include "gfxprofile.h"
#include "files.h"
#include "hostfacts.h"
#include "jsonfields.h"
#include "text.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <filesystem>
#include <mutex>

namespace {

// Chooses a picture-quality rung and turns it into emulator ini keys. A fixed choice is used as it
// stands; for "auto", the rung comes from a saved state, or from a first guess based on processor
// and memory that is then saved. After a game, gfxRecordSession converts processor time into a
// load, and climbOrDrop may move the saved rung one step, which applyPictureSettings picks up the
// next time it runs. The page handlers share that state, so each load, change and save happens
// under gfxAutoLock.
struct PictureChoice {
    const char *key, *name, *about;
};

const PictureChoice pictureChoices[] = {
    {"auto", "Best for this computer",
     "Picks the right setting for your machine, and lowers it by itself if a game struggles."},
    {"smoothest", "Smoothest", "Lowest detail, best speed. Use this on older or very thin laptops."},
    {"balanced", "Balanced", "Sharper picture, still fast on most laptops."},
    {"sharper", "Sharper", "A cleaner, higher detail picture. Needs a decent graphics chip."},
    {"sharpest", "Sharpest", "The best picture the game can show. For gaming desktops."},
};

// Lowest first; the index is the height on the ladder.
const char *const rungs[] = {"smoothest", "balanced", "sharper", "sharpest"};
// A new rung needs a row in rungs, in rungLooks and in pictureChoices, at the same height in all
// three, because heights are used as indexes across them.
constexpr int rungCount = 4;

// Per rung: upscale_multiplier, accurate_blending_unit, MaxAnisotropy,
// VsyncQueueSize.
const char *const rungLooks[rungCount][4] = {
    {"1", "0", "0", "3"},
    {"2", "1", "4", "2"},
    {"3", "1", "8", "2"},
    {"4", "1", "16", "2"},
};

// apiPictureSet compares the returned error with this text to answer 400 rather than 500, so
// setGfxChoice must return this very constant.
const char *const unknownPictureSetting = "unknown picture setting";

// Guards each read and write of "picture.txt".
std::mutex gfxLock;
// One read-change-write of "picture-auto.json" at a time, so a reset from
// the page and a move after a game cannot interleave. Taken before gfxLock.
std::mutex gfxAutoLock;

// -1 for a name that is not a rung.
int rungIndex(std::string_view name) {
    for (int i = 0; i < rungCount; ++i)
        if (name == rungs[i]) return i;
    return -1;
}

// An empty or unknown rung counts as the lowest.
int rungHeight(const std::string &name) { return std::max(rungIndex(name), 0); }

// A decimal fact; 0 when absent or not a number.
int factNumber(const std::map<std::string, std::string> &facts, const char *name) {
    auto it = facts.find(name);
    if (it == facts.end()) return 0;
    int value = 0;
    const std::string &text = it->second;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be a positive number: "16 GiB", "-4" and an overflowing value all give
    // 0, which callers treat as unknown.
    return error == std::errc() && end == text.data() + text.size() && value > 0 ? value : 0;
}

int logicalProcessors(const std::map<std::string, std::string> &facts) { return factNumber(facts, "cores"); }

std::string choicePath() { return configFilePath("picture.txt"); }
std::string autoStatePath() { return configFilePath("picture-auto.json"); }

bool decodeRung(const nlohmann::json &value, std::string &rung) {
    if (!decodeText(value, rung)) return false;
    // An unknown rung name is cleared rather than refused, so the other members still load and
    // rungLocked makes a new guess.
    if (rungIndex(rung) < 0) rung.clear();
    return true;
}

bool decodeLoads(const nlohmann::json &value, std::vector<int64_t> &loads) {
    // gfxAutoSave writes an empty list as null, so null has to be accepted here.
    if (value.is_null()) return true;
    if (!value.is_array()) return false;
    // Decoding into a separate list leaves loads untouched when a later element turns out to be
    // bad.
    std::vector<int64_t> decoded(value.size());
    for (size_t i = 0; i < decoded.size(); ++i)
        if (!value[i].is_number_integer() || !decodeWholeNumber(value[i], decoded[i])) return false;
    loads = std::move(decoded);
    return true;
}

bool decodeNumber(const nlohmann::json &value, double &number) {
    if (value.is_null()) return true;
    if (!value.is_number()) return false;
    number = value.get<double>();
    return true;
}

// Members with other names are accepted and ignored, so an extra key does not discard the state. A
// false return can leave state half filled, and the caller must drop it.
bool decodeAutoState(const nlohmann::json &value, gfxAutoState &state) {
    if (!value.is_object()) return false;
    return decodeObject(value, [&](const std::string &key, const nlohmann::json &member) {
        return key == "rung"       ? decodeRung(member, state.rung)
               : key == "ceiling"  ? decodeRung(member, state.ceiling)
               : key == "loads"    ? decodeLoads(member, state.loads)
               : key == "drops"    ? decodeWholeNumber(member, state.drops)
               : key == "note"     ? decodeText(member, state.note)
               : key == "updated"  ? decodeWholeNumber(member, state.updated)
               : key == "last_cpu" ? decodeNumber(member, state.lastCPU)
                                   : true;
    });
}

// The rung now. Called with gfxAutoLock held.
std::string rungLocked() {
    // gfxChoice takes gfxLock while gfxAutoLock is held, which is the required order. Code holding
    // gfxAutoLock must call this function and not gfxRung, which would lock the same mutex again.
    std::string choice = gfxChoice();
    if (choice != "auto") return choice;
    gfxAutoState state = gfxAutoLoad();
    if (!state.rung.empty()) return state.rung;
    std::map<std::string, std::string> facts = gfxHostFacts();
    auto cpu = facts.find("cpu");
    std::string guess = gfxGuess(cpu == facts.end() ? "" : cpu->second, logicalProcessors(facts),
                                 factNumber(facts, "ram"));
    // Saving the guess fixes the starting point: later calls return this rung even if the machine
    // facts read differently then. It also starts with no loads and no drops.
    gfxAutoState fresh;
    fresh.rung = guess;
    fresh.ceiling = guess;
    gfxAutoSave(fresh);
    return guess;
}

// 100 x processor seconds / (logical processors x wall seconds), the
// fraction dropped, within 0..100.
int64_t sessionLoad(double cpuSeconds, double wallSeconds, int processors) {
    // For example, 3600 processor seconds over 600 wall seconds on 8 logical processors give 100 x
    // 3600 / 4800 = 75. An unknown processor count of 0 is taken as 1 to avoid dividing by zero;
    // wallSeconds must be above zero, which gfxRecordSession ensures.
    double load = 100.0 * cpuSeconds / (std::max(processors, 1) * wallSeconds);
    return static_cast<int64_t>(std::clamp(load, 0.0, 100.0));
}

// One step of the ladder after a game of that load.
void climbOrDrop(gfxAutoState &state, int64_t load) {
    state.loads.push_back(load);
    // Trims to the last three, which also shortens a longer list read from the file.
    if (state.loads.size() > 3) state.loads.erase(state.loads.begin(), state.loads.end() - 3);
    bool full = state.loads.size() == 3;
    auto heavy = std::count_if(state.loads.begin(), state.loads.end(), [](int64_t l) { return l >= 80; });
    // Loads from 56 to 79 count as neither heavy nor light, so a machine in that band stays on its
    // rung: 50, 55, 60 does not climb, because of the 60.
    bool light = std::all_of(state.loads.begin(), state.loads.end(), [](int64_t l) { return l < 56; });
    int height = rungHeight(state.rung);
    // One game at 90 or more lowers the rung at once. Otherwise two heavy games among the last
    // three are needed, and the newest need not be one of them: 82, 85, 40 still drops. The lowest
    // rung has nowhere to go, so its loads just keep rolling.
    if (height > 0 && (load >= 90 || (full && heavy >= 2))) {
        state.rung = rungs[height - 1];
        state.drops++;
        state.note = "Lowered to " + gfxRungName(state.rung) +
                     " after your last game, because this computer was working too hard.";
        // Loads measured on the old rung say little about the new one, so the three-game rules
        // start over. The single-game rule at 90 still applies to the very next game.
        state.loads.clear();
    } else if (full && light && state.drops < 2 && height < rungHeight(state.ceiling)) {
        // After two drops the ladder stops climbing until the state is reset, which keeps it from
        // swinging between two rungs. Staying below the ceiling also keeps height + 1 inside the
        // rungs array.
        state.rung = rungs[height + 1];
        state.note = "Raised to " + gfxRungName(state.rung) + ", because this computer had room to spare.";
        state.loads.clear();
    }
}

int64_t unixNow() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

} // namespace

std::function<std::map<std::string, std::string>()> gfxHostFacts = hostSpecs;

std::string gfxChoice() {
    std::string text;
    {
        std::lock_guard lock(gfxLock);
        if (!readFileBytes(choicePath(), text)) return "auto";
    }
    // Surrounding white space is dropped, so a file edited by hand that ends in a newline still
    // matches its key.
    text = trimSpace(text);
    for (const PictureChoice &choice : pictureChoices)
        if (text == choice.key) return text;
    return "auto";
}

std::string setGfxChoice(const std::string &key) {
    auto known = std::find_if(std::begin(pictureChoices), std::end(pictureChoices),
                              [&](const PictureChoice &choice) { return key == choice.key; });
    // Checked before anything is written, so an unknown key leaves the stored choice as it was.
    if (known == std::end(pictureChoices)) return unknownPictureSetting;
    std::lock_guard lock(gfxLock);
    if (!replaceFile(choicePath(), key, 0644)) return "could not store the picture setting";
    return "";
}

gfxAutoState gfxAutoLoad() {
    std::string bytes;
    gfxAutoState state;
    if (!readFileBytes(autoStatePath(), bytes)) return state;
    // With exceptions off, broken JSON yields a discarded value; that is not an object, so
    // decodeAutoState refuses it.
    nlohmann::json file = nlohmann::json::parse(bytes, nullptr, false);
    // Returns a new empty state and not the local one, which may already hold members decoded
    // before the bad one.
    if (!decodeAutoState(file, state)) return {};
    return state;
}

void gfxAutoSave(gfxAutoState state) {
    state.updated = unixNow();
    nlohmann::ordered_json file;
    file["rung"] = state.rung;
    file["ceiling"] = state.ceiling;
    file["loads"] = state.loads.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(state.loads);
    file["drops"] = state.drops;
    file["note"] = state.note;
    file["updated"] = state.updated;
    file["last_cpu"] = state.lastCPU;
    replaceFile(autoStatePath(), file.dump(), 0644);
}

std::string gfxRung() {
    // Needed even though this looks like a read, because rungLocked may save a first guess.
    std::lock_guard lock(gfxAutoLock);
    return rungLocked();
}

// Takes the brand word by word and keeps what follows the last dash. "i7-9750h" becomes "9750h",
// and with suffix "h" the rest, "9750", is all digits, so it matches. "7945hx" matches neither "h"
// nor "x", since "7945h" is not all digits; that is why "hx" is a suffix of its own.
bool gfxHasSuffix(std::string_view brand, const std::vector<std::string_view> &suffixes) {
    auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    const char *space = " \t\r\n\v\f";
    size_t start = brand.find_first_not_of(space);
    while (start != std::string_view::npos) {
        // The last word has no space after it, so the npos is capped to the length of the text;
        // the next search then finds nothing and ends the loop.
        size_t end = std::min(brand.find_first_of(space, start), brand.size());
        std::string_view word = brand.substr(start, end - start);
        start = brand.find_first_not_of(space, end);
        while (!word.empty() && word.back() == '@') word.remove_suffix(1);
        size_t dash = word.rfind('-');
        if (dash != std::string_view::npos) word.remove_prefix(dash + 1);
        for (std::string_view suffix : suffixes) {
            // The word must be longer than the suffix, because all_of is true for an empty range
            // and a bare "x" would otherwise pass as a model number.
            if (word.size() <= suffix.size() || word.substr(word.size() - suffix.size()) != suffix) continue;
            std::string_view model = word.substr(0, word.size() - suffix.size());
            if (std::all_of(model.begin(), model.end(), isDigit)) return true;
        }
    }
    return false;
}

// The first matching test wins, so the order carries meaning. Low-end names and small memory come
// before the model suffixes: an "i7-9750h" with 6 GiB gets "smoothest", while with 16 GiB and 12
// logical processors it gets "sharpest".
std::string gfxGuess(std::string_view brandText, int logicalProcessors, int memoryGiB) {
    std::string brand = lowerASCII(brandText);
    auto names = [&](std::initializer_list<const char *> parts) {
        return std::any_of(parts.begin(), parts.end(),
                           [&](const char *part) { return brand.find(part) != std::string::npos; });
    };
    if (names({"celeron", "pentium", "atom"})) return "smoothest";
    // A memory size that could not be read (0) decides nothing.
    if (memoryGiB >= 1 && memoryGiB < 8) return "smoothest";
    if (names({"apple m"})) return logicalProcessors < 10 ? "sharper" : "sharpest";
    if (gfxHasSuffix(brand, {"y"})) return "smoothest";
    if (gfxHasSuffix(brand, {"hx", "hk", "h", "k", "x"})) return logicalProcessors < 12 ? "sharper" : "sharpest";
    if (gfxHasSuffix(brand, {"u", "g7", "g4"})) return "balanced";
    // Reached when the brand says nothing useful. 8 logical processors with 16 GiB give "sharper",
    // while unknown memory (0) fails this test and falls through.
    if (logicalProcessors > 7 && memoryGiB > 15) return "sharper";
    // An unknown processor count of 0 also lands here and gets the lowest rung.
    if (logicalProcessors <= 2) return "smoothest";
    return "balanced";
}

IniPairs gfxSettings(const std::string &rung) {
    const char *const *look = rungLooks[rungHeight(rung)];
    return {
        {"upscale_multiplier", look[0]},
        {"accurate_blending_unit", look[1]},
        {"MaxAnisotropy", look[2]},
        {"VsyncQueueSize", look[3]},
        {"TriFilter", "-1"},
        {"filter", "2"},
        {"CASMode", "0"},
        {"fxaa", "false"},
        {"ShadeBoost", "false"},
    };
}

std::string gfxRungName(const std::string &rung) {
    int index = rungIndex(rung);
    // The rungs follow "auto" among the choices, in the same order.
    return index < 0 ? rung : pictureChoices[index + 1].name;
}

std::string applyPictureSettings() {
    std::string ini = pcsx2IniPath();
    std::error_code ec;
    // Without an ini there is nothing to change, and that counts as success. Returning before
    // gfxRung also means no first guess is saved yet.
    if (!std::filesystem::exists(ini, ec)) return "";
    std::string rung = gfxRung();
    // An unknown processor count reads as 0 and so turns vuThread off.
    bool vuThread = logicalProcessors(gfxHostFacts()) >= 4;
    const std::pair<const char *, IniPairs> sections[] = {
        {"EmuCore", {{"WarnAboutUnsafeSettings", "false"}}},
        {"EmuCore/GS",
         {{"UserHacks", "false"},
          {"texture_preloading", "2"},
          {"hw_mipmap", "true"},
          {"DisableShaderCache", "false"},
          {"Renderer", "-1"}}},
        {"EmuCore/Speedhacks", {{"vuThread", vuThread ? "true" : "false"}}},
        {"EmuCore/GS", gfxSettings(rung)},
    };
    // "EmuCore/GS" is listed twice, first with the fixed keys and then with the rung's. The first
    // error ends the loop, and sections already written stay written.
    for (const auto &[section, pairs] : sections) {
        std::string error = setIniKeys(ini, section, pairs);
        if (!error.empty()) return error;
    }
    return "";
}

void gfxRecordSession(double cpuSeconds, double wallSeconds) {
    // Games shorter than 90 seconds are not counted. Written as negated comparisons, the tests
    // also turn away NaN, for which a plain "less than" would be false.
    if (!(wallSeconds >= 90) || !(cpuSeconds > 0)) return;
    std::lock_guard lock(gfxAutoLock);
    // Checked under gfxAutoLock, which apiPictureSet also holds while it changes the choice, so a
    // game ending at that moment cannot move a ladder that has just been reset.
    if (gfxChoice() != "auto") return;
    int64_t load = sessionLoad(cpuSeconds, wallSeconds, logicalProcessors(gfxHostFacts()));
    gfxAutoState state = gfxAutoLoad();
    if (state.rung.empty()) {
        // rungLocked saves its guess to the file but does not touch this copy, so the rung and
        // ceiling are set here too; otherwise the save below would overwrite them with empty ones.
        state.rung = rungLocked();
        state.ceiling = state.rung;
    }
    state.lastCPU = cpuSeconds;
    climbOrDrop(state, load);
    gfxAutoSave(state);
}

void apiPicture(const Request &, Response &res) {
    gfxAutoState state;
    std::string now;
    {
        std::lock_guard lock(gfxAutoLock);
        // Loaded before rungLocked, which may replace the file with a fresh state that has no
        // note.
        state = gfxAutoLoad();
        now = gfxRungName(rungLocked());
    }
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const PictureChoice &choice : pictureChoices)
        list.push_back({{"id", choice.key}, {"name", choice.name}, {"about", choice.about}});
    nlohmann::ordered_json body;
    body["choice"] = gfxChoice();
    body["now"] = now;
    body["note"] = state.note;
    body["list"] = std::move(list);
    writeJSON(res, body);
}

void apiPictureSet(const Request &req, Response &res) {
    std::string key = trimSpace(queryValue(req, "v"));
    std::string now;
    {
        // Held over both the choice and the ladder reset, so no recorded game can fall between the
        // two.
        std::lock_guard lock(gfxAutoLock);
        std::string error = setGfxChoice(key);
        if (!error.empty()) {
            writeError(res, error == unknownPictureSetting ? 400 : 500, error);
            return;
        }
        // A fixed choice forgets the ladder, so "auto" later starts from a
        // fresh guess.
        if (key != "auto") gfxAutoSave({});
        // When "auto" is picked and no rung is stored, this call makes the first guess and saves
        // it, so the answer already names the rung that will be used.
        now = gfxRungName(rungLocked());
    }
    nlohmann::ordered_json body;
    body["ok"] = true;
    body["now"] = now;
    writeJSON(res, body);
}

void apiPictureSeen(const Request &, Response &res) {
    {
        std::lock_guard lock(gfxAutoLock);
        // Loads the current state again and clears just the note, so the rung, loads and drops are
        // kept. If no state was stored, the saved rung is empty and rungLocked still makes its
        // guess later.
        gfxAutoState state = gfxAutoLoad();
        state.note.clear();
        gfxAutoSave(state);
    }
    writeJSON(res, nlohmann::json{{"ok", true}});
}
