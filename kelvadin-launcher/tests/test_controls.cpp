// Control maps: the pad sections for both presets, the user's overrides and
// the per-game key sets, labels, conflicts, the controls routes and the
// mouse speed.
#include "controls.h"
#include "controlsedit.h"
#include "launch.h"
#include "settings.h"
#include "shortcuts.h"
#include "support/engine_data_test.h"
#include "support/pad1_presets.h"
#include "support/launcher_process.h"
#include "support/scoped.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

// The title lookup strips the extension, the bracketed part, the punctuation and the capitals, so
// this name finds the entry "vromp wistlebun the brask of quenix". Tests use it where they need a
// game with its own entry in the embedded map.
const char *const demoID = "Vromp Wistlebun - The Brask of Quenix (E3 Demo).iso";

// The emulator's data folder with an ini, a fresh config folder, the
// embedded control map and no current game.
class ControlsTest : public EngineDataTest {
  protected:
    // This hides the base class's static function of the same name, so the base has to be called
    // by hand. The embedded map is loaded once here for the whole suite; TearDown loads it again
    // after each test.
    static void SetUpTestSuite() {
        EngineDataTest::SetUpTestSuite();
        loadControls();
    }
    // The base goes first because it provides the ini and config paths used below. The control and
    // shortcut choices are held in memory once loaded, so they must be forgotten here, or a test
    // would start with the previous test's overrides instead of its own files.
    void SetUp() override {
        EngineDataTest::SetUp();
        writeText(ini, "[Pad1]\nType = DualShock2\n");
        ctlForget();
        scForget();
        setCurrentGame("");
    }
    // Some tests swap in a small control map with loadControlsFrom, so the embedded one is put
    // back for the next test. The base cleans up last, after the state kept in memory has been
    // dropped.
    void TearDown() override {
        ctlForget();
        scForget();
        setCurrentGame("");
        loadControls();
        EngineDataTest::TearDown();
    }

    // Binary mode keeps each \n as it is, so tests can compare whole files byte for byte. The
    // temporary stream closes at the end of the statement, so the text is on disk before the code
    // under test reads it.
    static void writeText(const std::string &path, const std::string &text) {
        std::ofstream(path, std::ios::binary) << text;
    }
    // The current game is shared state guarded by hubLock, so the lock is taken even in a test. An
    // empty id stands for no running game.
    static void setCurrentGame(const std::string &id) {
        std::lock_guard lock(hubLock);
        currentGame.id = id;
    }
    // This only changes the file. A test that has already loaded the controls must also call
    // ctlForget, or the copy in memory still counts.
    void writeControls(const std::string &text) const { writeText(config + "/controls.json", text); }

    // The pairs of the ini's first [Pad1] section.
    IniPairs pad1() const {
        // The pairs keep the order and the duplicates of the file, because one input has a line
        // for each of its bindings and the tests check their order.
        IniPairs lines;
        std::istringstream in(readFile(ini));
        bool inside = false;
        for (std::string line; std::getline(in, line);) {
            if (line.starts_with("[")) {
                // Each header decides again whether the following lines count, so [Pad2] switches
                // collecting off. The header must match exactly.
                inside = line == "[Pad1]";
                continue;
            }
            // Only lines with " = " are pairs; comments and blank lines drop out. "Cross =
            // Keyboard/W" splits into "Cross" and, three characters after the match, "Keyboard/W".
            size_t equals = line.find(" = ");
            if (inside && equals != std::string::npos) lines.emplace_back(line.substr(0, equals), line.substr(equals + 3));
        }
        return lines;
    }
    // Returns the bindings in file order, so front() is the first key the pad section lists for
    // the input. An input without a line gives an empty list.
    static std::vector<std::string> bindingsOf(const IniPairs &lines, const std::string &input) {
        std::vector<std::string> found;
        for (const auto &[name, binding] : lines)
            if (name == input) found.push_back(binding);
        return found;
    }
};

// Calls the handler directly, with no server in between, and with the method set to POST. The
// mouse speed route stores a value only for that method; a request made with callRoute just reads
// it.
Response callPost(void (*handler)(const Request &, Response &), const std::map<std::string, std::string> &form) {
    Request req;
    req.method = "POST";
    for (const auto &[name, value] : form) req.params.emplace(name, value);
    Response res;
    handler(req, res);
    return res;
}

} // namespace

TEST_F(ControlsTest, BothPresetsWriteTheirPadSectionsWithTheFixedControllerBindings) {
    // The old text has a user comment, a stale Type, blank lines and a keyboard binding on the
    // second pad. Applying replaces the whole [Pad1] section and reduces [Pad2] to Type = None,
    // while [UI] and [Hotkeys] must come through unchanged.
    const std::string before = "[UI]\nx = 1\n[Pad1]\nType = Old\n; mine\n\n[Pad2]\nType = DualShock2\nUp = Keyboard/U\n\n"
                               "[Hotkeys]\nk = v\n";
    // An unknown preset name, broken JSON and a preset of the wrong type all have to end in the
    // same section as no file at all: the Universal one.
    struct Case {
        const char *controls;  // null: no controls.json
        const char *pad1;
    } cases[] = {
        {nullptr, universalPad1},
        {R"({"preset": "arrows"})", arrowsPad1},
        {R"({"preset": "nope"})", universalPad1},
        {"{not json", universalPad1},
        {R"({"preset": 5})", universalPad1},
    };
    for (const Case &c : cases) {
        // The choice loaded for the previous case is still in memory, so it is dropped before the
        // file is removed or rewritten; applyControls then reads this case's file.
        ctlForget();
        fs::remove(config + "/controls.json");
        if (c.controls) writeControls(c.controls);
        // The previous case has already replaced the pad sections, so each case starts again from
        // the same old text.
        writeText(ini, before);
        // A game with no entry of its own and no known genre: the default
        // profile has no key set, so the preset's lines go in unchanged.
        ASSERT_EQ(applyControls("Unheard Of (USA).iso"), "");
        // The whole file is compared, not just the pad pairs, so a lost neighbouring section or a
        // leftover line such as "; mine" shows up as well.
        EXPECT_EQ(readFile(ini), std::string("[UI]\nx = 1\n") + c.pad1 + "[Pad2]\nType = None\n[Hotkeys]\nk = v\n")
            << (c.controls ? c.controls : "no file");
    }
}

TEST_F(ControlsTest, OverridesReplaceOrRemoveKeyboardBindingsOfTheirPresetOnly) {
    // An override replaces all keyboard lines of its input and leaves the controller line in
    // place. With ["Keyboard/G"], the six Universal keys of Cross go and the result is Keyboard/G
    // followed by SDL-0/FaceSouth. One value of the wrong type discards the whole file, so all six
    // keys come back.
    struct Case {
        const char *name;
        std::string controls;
        std::vector<std::string> cross;  // Cross's bindings in Pad1
    } cases[] = {
        {"EmptyListKeepsTheController", R"({"overrides": {"universal": {"Cross": []}}})", {"SDL-0/FaceSouth"}},
        {"NullListIsEmpty", R"({"overrides": {"universal": {"Cross": null}}})", {"SDL-0/FaceSouth"}},
        {"OneKey", R"({"overrides": {"universal": {"Cross": ["Keyboard/G"]}}})", {"Keyboard/G", "SDL-0/FaceSouth"}},
        {"OtherPresetsOverridesIgnored", R"({"preset": "arrows", "overrides": {"universal": {"Cross": ["Keyboard/G"]}}})",
         {"Keyboard/Z", "Keyboard/Space", "SDL-0/FaceSouth"}},
        {"ALineBreakWouldStartAnIniLine",
         R"({"overrides": {"universal": {"Cross": ["Keyboard/G\n[UI]\nStartFullscreen = false", "Keyboard/H"]}}})",
         {"Keyboard/H", "SDL-0/FaceSouth"}},
        {"WrongTypeInsideMeansNoFile", R"({"overrides": {"universal": {"Cross": "Keyboard/G"}}})",
         {"Keyboard/Return", "Keyboard/Space", "Keyboard/K", "Keyboard/X", "Keyboard/NumpadReturn",
          "Keyboard/NumpadEnter", "SDL-0/FaceSouth"}},
    };
    for (const Case &c : cases) {
        ctlForget();
        writeControls(c.controls);
        ASSERT_EQ(applyControls("Unheard Of (USA).iso"), "") << c.name;
        EXPECT_EQ(bindingsOf(pad1(), "Cross"), c.cross) << c.name;
        // The binding with a line break is dropped whole while its neighbour Keyboard/H is kept.
        // If it were written out, its second line would open a new [UI] section and its third
        // would change a setting there.
        EXPECT_EQ(readFile(ini).find("StartFullscreen"), std::string::npos) << c.name;
    }
}

TEST_F(ControlsTest, AGamesKeySetTakesItsKeysOffEveryOtherInput) {
    // The racing entry claims W and Return for Cross, S for Square, and
    // empties the stick's forward and back.
    ASSERT_EQ(applyControls("Copperline Circuit (Europe).iso"), "");
    // LUp normally has W and LDown has S. Once the game's set uses those keys for Cross and
    // Square, only the stick axis is left on each, so one key press never drives two inputs.
    IniPairs lines = pad1();
    EXPECT_EQ(bindingsOf(lines, "LUp"), std::vector<std::string>{"SDL-0/-LeftY"});
    EXPECT_EQ(bindingsOf(lines, "LDown"), std::vector<std::string>{"SDL-0/+LeftY"});
    // The controller line now comes first, because the preset's keyboard lines are taken out and
    // the game's own keys are added at the end of the section.
    EXPECT_EQ(bindingsOf(lines, "Square"), (std::vector<std::string>{"SDL-0/FaceWest", "Keyboard/S"}));
    EXPECT_EQ(bindingsOf(lines, "Cross"), (std::vector<std::string>{"SDL-0/FaceSouth", "Keyboard/W", "Keyboard/Return"}));
    ASSERT_GE(lines.size(), 3u);
    // The appended lines are ordered by input name, and within one input by the order of the set:
    // both Cross keys, then Square.
    EXPECT_EQ(IniPairs(lines.end() - 3, lines.end()),
              (IniPairs{{"Cross", "Keyboard/W"}, {"Cross", "Keyboard/Return"}, {"Square", "Keyboard/S"}}));

    // Under "arrows" the game's arrows set takes Up and Down from the D-pad too.
    ctlConfig arrows;
    // A config saved through ctlSave takes effect at once, with no ctlForget. The ini is then
    // rebuilt from the arrows preset, not edited from the Universal result above.
    arrows.preset = "arrows";
    ASSERT_EQ(ctlSave(arrows), "");
    ASSERT_EQ(applyControls("Copperline Circuit (Europe).iso"), "");
    lines = pad1();
    // Cross has claimed the Up key, so the D-pad keeps only its controller line. Circle, which has
    // the X key under this preset, is left with its controller line too.
    EXPECT_EQ(bindingsOf(lines, "Up"), std::vector<std::string>{"SDL-0/DPadUp"});
    EXPECT_EQ(bindingsOf(lines, "Circle"), std::vector<std::string>{"SDL-0/FaceEast"});
    EXPECT_EQ(bindingsOf(lines, "Cross"),
              (std::vector<std::string>{"SDL-0/FaceSouth", "Keyboard/Up", "Keyboard/Z"}));
}

TEST_F(ControlsTest, KeySetsFallBackToAnyPresetAndExtrasAreAppended) {
    // The set for "universal" is empty, so the "*" set is used in its place. In it the blank key
    // name is skipped, and the empty list for LUp takes away that input's keys without giving it
    // new ones.
    loadControlsFrom(R"({"maps": {
        "set game": {"map": {}, "keys": {"universal": {}, "*": {"Cross": ["W", ""], "LUp": []}},
                     "extras": {"R1": ["Pointer-0/LeftButton", ""], "Cross": ["Keyboard/W"]}},
        "plain": {"map": {}, "keys": {"arrows": {"Cross": ["Q"]}}}}})");
    ASSERT_EQ(applyControls("Set Game (USA).iso"), "");
    IniPairs lines = pad1();
    EXPECT_EQ(bindingsOf(lines, "LUp"), std::vector<std::string>{"SDL-0/-LeftY"});
    // Extras come last, in input order, without filtering.
    ASSERT_GE(lines.size(), 3u);
    // The first Cross line comes from the key set and the second from the extras, so a repeated
    // binding is kept. The blank extra of R1 is still left out.
    EXPECT_EQ(IniPairs(lines.end() - 3, lines.end()),
              (IniPairs{{"Cross", "Keyboard/W"}, {"Cross", "Keyboard/W"}, {"R1", "Pointer-0/LeftButton"}}));

    // No set for the preset and none for "*": the lines stay.
    ASSERT_EQ(applyControls("Plain (USA).iso"), "");
    // The entry has keys for "arrows" only, while Universal is in force, so Cross still starts
    // with the preset's own first key.
    EXPECT_EQ(bindingsOf(pad1(), "Cross").front(), "Keyboard/Return");
}

TEST_F(ControlsTest, EachGameFindsItsEntryByTitleThenGenre) {
    // The first two games have entries under their own titles. The others have none and get the
    // profile of their genre, or profile:default where no genre is known for the title.
    struct Case {
        const char *id, *key;
    } cases[] = {
        {demoID, "vromp wistlebun the brask of quenix"},
        {"Copperline Circuit (Europe) (En,Fr).iso", "copperline circuit"},
        {"Gearwhistle Grand Prix (USA).iso", "profile:racing"},
        {"Bramblewick Brawlers (USA).iso", "profile:fighting"},
        {"Marrowgate Manor (USA).iso", "profile:action"},
        {"Dunecrawl Convoy (USA).iso", "profile:sports"},
        {"Pinwheel Puzzle Parlor (USA).iso", "profile:default"},
        {"Unheard Of (USA).iso", "profile:default"},
    };
    for (const Case &c : cases) {
        // The key tells which entry was chosen and the pointer gives the entry itself. An unknown
        // game must still get an entry, so callers have a key list to work with.
        auto [key, entry] = controlsFor(c.id);
        EXPECT_EQ(key, c.key) << c.id;
        EXPECT_NE(entry, nullptr) << c.id;
    }
}

TEST_F(ControlsTest, TheEmbeddedMapHasEveryProfileAndTheGenreTable) {
    for (const char *profile : {"profile:racing", "profile:fighting", "profile:action", "profile:rpg", "profile:shooter",
                                "profile:platformer", "profile:sports", "profile:default"})
        EXPECT_NE(controlEntryNamed(profile), nullptr) << profile;
    const controlEntry *demo = controlEntryNamed("vromp wistlebun the brask of quenix");
    ASSERT_NE(demo, nullptr);
    for (const char *input : {"Triangle", "Circle", "Cross", "Square", "L1", "L2", "R1", "R2", "Up", "Down", "Left",
                              "Right", "Start", "Select", "LLeft", "LRight"})
        EXPECT_TRUE(demo->map.count(input)) << input;
    // Each input maps to a pair: a key label at index 0 and the action text at index 1.
    EXPECT_EQ(demo->map.at("Cross")[1], "Jump / confirm / glider: fire");
}

TEST_F(ControlsTest, AControlMapThatDoesNotParseIsLogged) {
    // The log tells text that is not JSON from JSON of the wrong shape. The wrong shapes here are
    // an array at the top, a pair with only one string and a genre given as a number.
    struct Case {
        const char *text, *log;
    } cases[] = {
        {"{\"maps\": ", "controls load error: the control map is not valid JSON"},
        {"[]", "controls load error: the control map has the wrong form"},
        {R"({"maps": {"game": {"map": {"Cross": ["K"]}}}})", "controls load error: the control map has the wrong form"},
        {R"({"genres": {"Racing": 1}})", "controls load error: the control map has the wrong form"},
    };
    for (const Case &c : cases) {
        // Capture starts and ends inside the loop, so each case is matched against its own output
        // and not against a message from an earlier one.
        testing::internal::CaptureStderr();
        loadControlsFrom(c.text);
        std::string log = testing::internal::GetCapturedStderr();
        EXPECT_NE(log.find(c.log), std::string::npos) << c.text << ": " << log;
    }
}

TEST_F(ControlsTest, BindingsAreShownAsKeyLabels) {
    // Controller bindings have no label, a few keys get a sign or another name, and the remaining
    // names are shown as they are without the "Keyboard/" prefix. A bare "G" with no prefix is
    // accepted too.
    struct Case {
        const char *binding, *label;
    } cases[] = {
        {"SDL-0/FaceSouth", ""},      {"Pointer-0/X+", "Mouse"},     {"Keyboard/Up", "↑"},
        {"Keyboard/Down", "↓"},       {"Keyboard/Left", "←"},        {"Keyboard/Right", "→"},
        {"Keyboard/Alt", "Option"},   {"Keyboard/Escape", "Esc"},    {"Keyboard/Return", "Enter"},
        {"Keyboard/NumpadEnter", "Enter"}, {"Keyboard/NumpadReturn", "Enter"}, {"Keyboard/Shift", "Shift"},
        {"Keyboard/Space", "Space"},  {"Keyboard/Backspace", "Backspace"}, {"Keyboard/F5", "F5"},
        {"G", "G"},
    };
    for (const Case &c : cases) EXPECT_EQ(ctlKeyLabel(c.binding), c.label) << c.binding;
    // Return gives "Enter", and Space and K follow. The controller binding and the mouse axis are
    // left out, even though the axis has a label of its own, and NumpadEnter adds nothing because
    // "Enter" is already there.
    EXPECT_EQ(ctlKeysLabel({"Keyboard/Return", "Keyboard/Space", "SDL-0/A", "Pointer-0/X+", "Keyboard/NumpadEnter",
                            "Keyboard/K"}),
              "Enter / Space / K");
    EXPECT_EQ(ctlKeysLabel({}), "");
}

// The KEYS list's short labels name every key the Universal preset binds, as
// the Controls view lists them; the arrows are spelt out there.
TEST_F(ControlsTest, TheStandardLabelsNameEveryKeyTheUniversalPresetBinds) {
    const std::map<std::string, std::string> spelt = {{"Up", "↑"}, {"Down", "↓"}, {"Left", "←"}, {"Right", "→"}};
    for (const std::string &input : ctlEditableInputs) {
        // at() throws for a missing input, so each editable input must have a standard label.
        // Someone who changes a Universal key has to change its label in ctlDefaultKeyLabels as
        // well.
        std::string label = ctlDefaultKeyLabels.at(input);
        if (spelt.count(label)) label = spelt.at(label);
        EXPECT_EQ(label, ctlKeysLabel(ctlPresets.front().binds.at(input))) << input;
    }
}

TEST_F(ControlsTest, ConflictsAreSharedKeysButNotTheStickTwins) {
    // Clashes are grouped by the label shown, not by the binding: NumpadEnter on Start and Return
    // on Square both read "Enter" and so clash with Cross. Up and LUp are twins and may share a
    // key, as with W, but once Cross takes that key too, all three are listed. A key given twice
    // to one input is no clash.
    struct Case {
        const char *name;
        std::string controls;
        std::map<std::string, std::vector<std::string>> conflicts;
    } cases[] = {
        {"UniversalHasNone", "{}", {}},
        {"ArrowsDriveBothStickAndPad", R"({"preset": "arrows"})", {}},
        {"UpOnCross", R"({"overrides": {"universal": {"Cross": ["Keyboard/Up"]}}})", {{"↑", {"Cross", "Up"}}}},
        {"UpOnCrossUnderArrows", R"({"preset": "arrows", "overrides": {"arrows": {"Cross": ["Keyboard/Up"]}}})",
         {{"↑", {"Cross", "LUp", "Up"}}}},
        {"TwinsShareAnyKey", R"({"overrides": {"universal": {"Up": ["Keyboard/W"]}}})", {}},
        {"NotTwins", R"({"overrides": {"universal": {"Up": ["Keyboard/S"]}}})", {{"S", {"LDown", "Up"}}}},
        {"OneInputTwice", R"({"overrides": {"universal": {"Cross": ["Keyboard/G", "Keyboard/G"]}}})", {}},
        {"TwoKeysOneLabel",
         R"({"overrides": {"universal": {"Start": ["Keyboard/NumpadEnter"], "Square": ["Keyboard/Return"]}}})",
         {{"Enter", {"Cross", "Square", "Start"}}}},
    };
    for (const Case &c : cases) {
        ctlForget();
        writeControls(c.controls);
        EXPECT_EQ(ctlConflicts(), c.conflicts) << c.name;
    }
}

TEST_F(ControlsTest, ChangesAreValidatedBeforeAnythingIsSaved) {
    // Input names are case sensitive, and RUp is not one of the editable inputs. A key is trimmed
    // first, so blanks alone count as empty, and 25 characters are one too many. The characters =,
    // [, ] and line breaks are refused because the key ends up in a line of the ini.
    struct Case {
        std::map<std::string, std::string> query;
        const char *body;
    } cases[] = {
        {{}, "nothing to change\n"},
        {{{"preset", "nope"}}, "unknown preset\n"},
        {{{"input", ""}, {"key", "G"}}, "nothing to change\n"},
        {{{"input", "RUp"}, {"key", "G"}}, "unknown control\n"},
        {{{"input", "cross"}, {"key", "G"}}, "unknown control\n"},
        {{{"input", "Cross"}}, "invalid key\n"},
        {{{"input", "Cross"}, {"key", "   "}}, "invalid key\n"},
        {{{"input", "Cross"}, {"key", "A=B"}}, "invalid key\n"},
        {{{"input", "Cross"}, {"key", "[UI]"}}, "invalid key\n"},
        {{{"input", "Cross"}, {"key", "G]"}}, "invalid key\n"},
        {{{"input", "Cross"}, {"key", "G\nH"}}, "invalid key\n"},
        {{{"input", "Cross"}, {"key", "G\rH"}}, "invalid key\n"},
        {{{"input", "Cross"}, {"key", std::string(25, 'K')}}, "invalid key\n"},
        {{{"reset", "yes"}}, "nothing to change\n"},
    };
    for (const Case &c : cases) {
        Response res = callRoute(apiControlsSet, c.query);
        EXPECT_EQ(res.status, 400) << c.body;
        EXPECT_EQ(res.body, c.body);
    }
    // Neither the file nor the copy in memory may change after a refused request, so both are
    // checked.
    EXPECT_FALSE(fs::exists(config + "/controls.json"));
    EXPECT_EQ(ctlLoad().overrides.size(), 0u);
}

TEST_F(ControlsTest, ChangesAreSavedAndWrittenIntoTheIni) {
    // The value is 26 characters long as sent but 24 after trimming, which is the longest key
    // allowed. This shows that the length is measured after the blanks are removed.
    Response res = callRoute(apiControlsSet, {{"input", "Cross"}, {"key", std::string(" ") + std::string(24, 'K') + " "}});
    ASSERT_EQ(res.status, 200) << res.body;
    // No game is running, so the change is written to the ini but "live" stays false.
    EXPECT_EQ(json::parse(res.body), (json{{"ok", true}, {"applied", true}, {"live", false}}));
    EXPECT_EQ(bindingsOf(pad1(), "Cross"), (std::vector<std::string>{"Keyboard/" + std::string(24, 'K'), "SDL-0/FaceSouth"}));
    json saved = json::parse(readFile(config + "/controls.json"));
    EXPECT_EQ(saved["overrides"]["universal"]["Cross"], json::array({"Keyboard/" + std::string(24, 'K')}));
    EXPECT_EQ(readFile(config + "/controls.json").substr(0, 13), "{\n \"preset\": ") << "one blank per level";

    // The preset wins over every other parameter.
    res = callRoute(apiControlsSet, {{"preset", "arrows"}, {"reset", "1"}, {"input", "Bogus"}});
    // If the reset had been carried out as well, the Universal override of Cross would be gone,
    // and the input "Bogus" alone would have been refused as an unknown control.
    ASSERT_EQ(res.status, 200) << res.body;
    EXPECT_EQ(ctlLoad().preset, "arrows");
    EXPECT_EQ(ctlLoad().overrides.count("universal"), 1u);

    // The preset is now arrows, so these overrides are stored under "arrows". Clearing removes one
    // input but must leave the preset's own entry in place, since at("arrows") would throw without
    // it; a reset removes the entry itself.
    callRoute(apiControlsSet, {{"input", "Square"}, {"key", "G"}});
    callRoute(apiControlsSet, {{"input", "Square"}, {"clear", "1"}});
    EXPECT_EQ(ctlLoad().overrides.at("arrows").count("Square"), 0u);
    callRoute(apiControlsSet, {{"input", "Square"}, {"key", "G"}});
    callRoute(apiControlsSet, {{"reset", "1"}});
    EXPECT_EQ(ctlLoad().overrides.count("arrows"), 0u);
    EXPECT_EQ(ctlLoad().overrides.count("universal"), 1u) << "a reset is for the current preset only";

    // A key that is not UTF-8 still leaves a readable file.
    res = callRoute(apiControlsSet, {{"input", "L1"}, {"key", "\xff"}});
    // The byte passes the key check, but nlohmann's dump throws by default on text that is not
    // UTF-8. Saving has to cope with that, and the file must still parse afterwards.
    EXPECT_EQ(res.status, 200) << res.body;
    EXPECT_NO_THROW(json::parse(readFile(config + "/controls.json")));

    // Read back from the file by a fresh start.
    ctlForget();
    EXPECT_EQ(ctlLoad().preset, "arrows");
}

// Each request loads the config, changes one input and saves the whole of it. If two could
// interleave, the later save would write back an old copy and lose the other's key.
TEST_F(ControlsTest, ChangesOfDifferentInputsAtOnceAreAllKept) {
    for (int round = 0; round < 4; ++round) {
        std::map<std::string, std::string> keyOf;
        std::vector<std::function<void()>> requests;
        for (size_t i = 0; i < ctlEditableInputs.size(); ++i) {
            const std::string &input = ctlEditableInputs[i];
            // The number shifts by one each round, so the first input gets F1, then F2, and so on.
            // A lost change then shows as the key of an earlier round. The modulo keeps the
            // numbers within F1 to F24.
            keyOf[input] = "F" + std::to_string(1 + (i + round) % 24);
            // The input and the key are copied into the lambda, so the threads don't read keyOf
            // while they run.
            requests.push_back([input, key = keyOf[input]] {
                EXPECT_EQ(callRoute(apiControlsSet, {{"input", input}, {"key", key}}).status, 200);
            });
        }
        runTogether(requests);
        // The copy in memory is checked first and the file second. In the other order, ctlForget
        // would already have replaced the copy that the requests left behind.
        for (bool fromFile : {false, true}) {
            if (fromFile) ctlForget();
            ctlConfig loaded = ctlLoad();
            std::map<std::string, std::string> kept;
            for (const auto &[input, bindings] : loaded.overrides["universal"])
                kept[input] = bindings.empty() ? "" : bindings.front().substr(std::string("Keyboard/").size());
            EXPECT_EQ(kept, keyOf) << "round " << round << (fromFile ? ", as the file holds them" : "");
        }
    }
}

TEST_F(ControlsTest, AKeyThatCouldNotBeSavedIsShownAsTheNextStartReadsIt) {
    // The drive can be filled completely, which makes a save really fail. Mounting it needs root,
    // so without that the test is skipped.
    SmallDrive drive(config + "/small");
    if (!drive.mounted()) GTEST_SKIP() << "mounting a small drive needs root";
    // The config folder follows the games folder, so controls.json and the shortcuts now both go
    // to the small drive.
    settings.gamesDir = drive.path() + "/games";  // the config folder is the drive; SetUp puts it back
    struct Shown {
        std::string crossKeys, guide;
        bool operator==(const Shown &) const = default;
    };
    // Collects what a user would see: the keys of Cross from the settings rows and the guide
    // shortcut. Comparing both at once shows whether a failed save of one kind has disturbed the
    // other.
    auto shown = [] {
        json rows = json::parse(callRoute(apiControlsConfig).body)["rows"];
        Shown seen{"", scLoad().guide};
        for (const json &row : rows)
            if (row["input"] == "Cross") seen.crossKeys = row["keys"];
        return seen;
    };
    // Both choices are saved while the drive still has room. They are the values that every failed
    // change below must leave in force.
    ASSERT_EQ(callRoute(apiControlsSet, {{"input", "Cross"}, {"key", "G"}}).status, 200);
    ASSERT_EQ(callRoute(apiShortcutsSet, {{"which", "guide"}, {"key", "H"}}).status, 200);
    drive.fill();

    struct Case {
        void (*route)(const Request &, Response &);
        std::map<std::string, std::string> query;
    } cases[] = {
        {apiControlsSet, {{"input", "Cross"}, {"key", "Y"}}},
        {apiControlsSet, {{"preset", "arrows"}}},
        {apiControlsSet, {{"reset", "1"}}},
        {apiShortcutsSet, {{"which", "guide"}, {"key", "INSERT"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.query.begin()->first + "=" + c.query.begin()->second);
        Response res = callRoute(c.route, c.query);
        EXPECT_EQ(res.status, 500);
        EXPECT_EQ(res.body, "could not save\n");
        // This is taken before the copies in memory are dropped. If a failed save left its change
        // there, the page would show Y for Cross until the next start and G after it.
        Shown beforeRestart = shown();
        ctlForget();
        scForget();
        EXPECT_EQ(beforeRestart, shown()) << "shown " << beforeRestart.crossKeys << ", " << beforeRestart.guide;
        EXPECT_EQ(shown(), (Shown{"G", "H"}));
        // The failed switch to arrows must be undone as well, which the keys of Cross alone might
        // not show.
        EXPECT_EQ(ctlLoad().preset, "universal");
    }
}

// The choice is kept even when it can't be applied, and the answer carries the reason in place of
// "live". Applying must not create an ini of its own.
TEST_F(ControlsTest, WithoutAnIniTheChangeIsSavedButNotApplied) {
    fs::remove(ini);
    testing::internal::CaptureStderr();
    Response res = callRoute(apiControlsSet, {{"input", "Cross"}, {"key", "G"}});
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(json::parse(res.body), (json{{"ok", true}, {"applied", false}, {"error", "engine settings not found"}}));
    EXPECT_NE(log.find("[controls] saved but could not apply: engine settings not found"), std::string::npos) << log;
    EXPECT_TRUE(fs::exists(config + "/controls.json"));
    EXPECT_EQ(applyControls(demoID), "engine ini not found");
    EXPECT_FALSE(fs::exists(ini));
}

TEST_F(ControlsTest, TheRunningGamesEntryIsWrittenOnApply) {
    setCurrentGame("Copperline Circuit (Europe).iso");
    // ctlApply takes the game from currentGame. With the racing game set, W belongs to Cross; with
    // no game, W is back on the stick, because the section is built afresh from the preset each
    // time.
    ASSERT_EQ(ctlApply(), "");
    EXPECT_EQ(bindingsOf(pad1(), "LUp"), std::vector<std::string>{"SDL-0/-LeftY"});
    setCurrentGame("");
    ASSERT_EQ(ctlApply(), "");
    EXPECT_EQ(bindingsOf(pad1(), "LUp"), (std::vector<std::string>{"Keyboard/W", "SDL-0/-LeftY"}));
}

TEST_F(ControlsTest, NextPresetGoesRoundAndApplies) {
    struct Case {
        const char *from, *to, *name;
    } cases[] = {{"universal", "arrows", "Arrow keys"}, {"arrows", "universal", "Universal"}};
    for (const Case &c : cases) {
        // This local hides the fixture's config folder path of the same name, so that path can't
        // be used inside the loop.
        ctlConfig config;
        config.preset = c.from;
        ASSERT_EQ(ctlSave(config), "");
        auto [name, error] = ctlNextPreset();
        EXPECT_EQ(name, c.name);
        EXPECT_EQ(error, "");
        EXPECT_EQ(ctlLoad().preset, c.to);
        // The comparison goes through std::string because the fields are C strings, where == would
        // compare addresses. The first Cross key shows that the new preset reached the ini as well
        // as the saved choice.
        EXPECT_EQ(bindingsOf(pad1(), "Cross").front(), c.to == std::string("arrows") ? "Keyboard/Z" : "Keyboard/Return");
    }
}

TEST_F(ControlsTest, TheSettingsRowsShowKeysCustomRowsAndClashes) {
    // One override causes a clash on the Up key and the other takes all keys off L3. An empty list
    // still counts as a change by the user, so L3 is marked custom although it has no keys.
    writeControls(R"({"overrides": {"universal": {"Cross": ["Keyboard/Up"], "L3": []}}})");
    json answer = json::parse(callRoute(apiControlsConfig).body);
    EXPECT_EQ(answer["preset"], "universal");
    EXPECT_EQ(answer["presets"], json::parse(R"([
        {"Key": "universal", "Name": "Universal", "Note": "WASD to drive, Enter to confirm, mouse to look"},
        {"Key": "arrows", "Name": "Arrow keys", "Note": "Arrows to drive, Z and X to confirm, like a classic emulator"}])"));
    ASSERT_EQ(answer["rows"].size(), 20u);
    EXPECT_EQ(answer["rows"][0], json::parse(R"({"input": "Cross", "label": "Cross", "keys": "↑", "custom": true,
                                                 "clash": true})"));
    // A row without a clash has no "clash" member at all, rather than a false one. Up, in row 8,
    // is marked although the user only changed Cross, because a clash belongs to both inputs.
    EXPECT_EQ(answer["rows"][1], json::parse(R"({"input": "Circle", "label": "Circle", "keys": "Backspace / L",
                                                 "custom": false})"));
    EXPECT_EQ(answer["rows"][8]["input"], "Up");
    EXPECT_EQ(answer["rows"][8]["clash"], true);
    EXPECT_EQ(answer["rows"][16], json::parse(R"j({"input": "L3", "label": "L3 (stick press)", "keys": "",
                                                  "custom": true})j"));
    EXPECT_EQ(answer["running"], false);
    EXPECT_TRUE(answer.contains("live"));
    EXPECT_TRUE(answer.contains("needs_permission"));
}

TEST_F(ControlsTest, AGamesControlsListTheActionsItUses) {
    json demo = json::parse(callRoute(apiControls, {{"id", demoID}}).body);
    EXPECT_EQ(demo["key"], "vromp wistlebun the brask of quenix");
    // The application's own player runs the demo, and Escape ends it.
    EXPECT_EQ(demo["note"], "Same keys in every game · Esc ends the demo at once");
    std::vector<std::string> inputs;
    // The rows keep the page's fixed order, which is why the Cross row is looked up at index 6
    // below.
    for (const json &row : demo["rows"]) inputs.push_back(row["input"]);
    // Select, the stick presses and the right stick do nothing in the demo.
    EXPECT_EQ(inputs, (std::vector<std::string>{"Up", "Down", "Left", "Right", "Triangle", "Circle", "Cross", "Square",
                                                "Start", "L1", "L2", "R1", "R2", "LUp", "LDown", "LLeft", "LRight"}));
    EXPECT_EQ(demo["rows"][6],
              (json{{"input", "Cross"}, {"kbd", "Enter / Space / K / X"}, {"action", "Jump / confirm / glider: fire"}}));

    json shooter = json::parse(callRoute(apiControls, {{"id", "Cinderbolt Arena (USA).iso"}}).body);
    EXPECT_EQ(shooter["note"], "Mouse to aim, left click fires, right click aims down the sights · Esc opens the "
                               "system menu");
    std::map<std::string, std::string> kbd;
    for (const json &row : shooter["rows"]) kbd[row["input"]] = row["kbd"];
    // The shooter's mouse buttons come as extras behind the keyboard keys, so R1 shows its key
    // first and the click second.
    EXPECT_EQ(kbd["R1"], "E / Left click");
    EXPECT_EQ(kbd["L1"], "Q / Right click");
    EXPECT_EQ(kbd["Square"], "J / R");

    json unknown = json::parse(callRoute(apiControls, {{"id", "Unheard Of (USA).iso"}}).body);
    EXPECT_EQ(unknown["key"], "profile:default");
    EXPECT_EQ(unknown["rows"].size(), 24u);
    EXPECT_EQ(unknown["note"], "Same keys in every game · Esc opens the system menu (save states, quit)");

    // An empty id, a path that leaves the folder and a hidden file name are refused, and don't
    // fall back to the default profile as an unknown title does.
    for (const char *bad : {"", "../controls.json", ".hidden"}) {
        Response res = callRoute(apiControls, {{"id", bad}});
        EXPECT_EQ(res.status, 400) << bad;
        EXPECT_EQ(res.body, "that is not a valid game\n");
    }
}

// Every button a level of the demo reads has a row on the page and a key in
// the pad section the game is started with, under either preset.
TEST_F(ControlsTest, TheDemosKeysCoverEveryButtonItsLevelsUse) {
    const char *const used[] = {"Cross", "Square", "Circle", "Triangle", "Start", "L1", "R1"};
    json demo = json::parse(callRoute(apiControls, {{"id", demoID}}).body);
    std::map<std::string, json> rows;
    for (const json &row : demo["rows"]) rows[row["input"]] = row;
    for (const char *input : used) {
        // This has to stop the test: rows[input] would create an empty entry for a missing row,
        // and its null values differ from "", so the two checks below would pass.
        ASSERT_TRUE(rows.count(input)) << input;
        EXPECT_NE(rows[input]["kbd"], "") << input;
        EXPECT_NE(rows[input]["action"], "") << input;
    }
    EXPECT_NE(rows["L1"]["action"].get<std::string>().find("roll left"), std::string::npos);
    EXPECT_NE(rows["R1"]["action"].get<std::string>().find("roll right"), std::string::npos);

    for (const ctlPreset &preset : ctlPresets) {
        ctlConfig config;
        config.preset = preset.key;
        ASSERT_EQ(ctlSave(config), "") << preset.key;
        // The preset is saved first because applyControls takes the keys from the saved choice.
        // The pad section is then read afresh for each preset.
        ASSERT_EQ(applyControls(demoID), "") << preset.key;
        IniPairs lines = pad1();
        for (const char *input : used) {
            std::vector<std::string> bindings = bindingsOf(lines, input);
            bool keyboard = std::any_of(bindings.begin(), bindings.end(),
                                        [](const std::string &b) { return b.starts_with("Keyboard/"); });
            EXPECT_TRUE(keyboard) << preset.key << " " << input;
        }
    }
}

TEST_F(ControlsTest, EmptyActionsFallBackToTheDefaultProfile) {
    // Circle has an empty action and borrows "Back" from the default profile. Square is marked
    // "(unused)" and gets no row, even though the default profile has an action for it. The keys
    // shown come from the preset, not from the labels in this map.
    loadControlsFrom(R"j({"maps": {
        "sparse": {"map": {"Cross": ["K", "Leap"], "Circle": ["L", ""], "Square": ["J", "(unused)"]}},
        "profile:default": {"map": {"Circle": ["L", "Back"], "Square": ["J", "Hit"], "Up": ["Up", "(unused)"]}}}})j");
    json answer = json::parse(callRoute(apiControls, {{"id", "Sparse.iso"}}).body);
    EXPECT_EQ(answer["rows"], json::parse(R"([{"input": "Circle", "kbd": "Backspace / L", "action": "Back"},
                                              {"input": "Cross", "kbd": "Enter / Space / K / X", "action": "Leap"}])"));
}

// The page's key list shows the keys the game gets, not the standard layout.
TEST_F(ControlsTest, AGamesControlsShowTheKeysInForce) {
    const char *const racer = R"j({"maps": {"racer": {
        "map": {"Cross": ["", "Go"], "Square": ["", "Brake"], "LUp": ["", "Look"], "Start": ["", "Pause"]},
        "keys": {"universal": {"Cross": ["W", "Return"]}}, "extras": {"Square": ["Keyboard/R"]}}}})j";
    // Only the inputs listed in kbd are compared. Under arrows, LUp has moved from W to the arrow
    // key and shows the sign, while Up has the same key as in Universal and keeps the standard
    // label, the word "Up".
    struct Case {
        const char *what;
        const char *controls;  // controls.json, null: none
        const char *map;       // a control map in place of the embedded one, null: the embedded one
        const char *id;
        std::map<std::string, std::string> kbd;
    } cases[] = {
        {"no choice made: the standard labels", nullptr, nullptr, demoID,
         {{"Cross", "Enter / Space / K / X"}, {"Circle", "Backspace / L"}, {"LUp", "W"}, {"Up", "Up"}}},
        {"the arrow keys preset", R"({"preset": "arrows"})", nullptr, demoID,
         {{"Triangle", "S"}, {"Circle", "X"}, {"Cross", "Z / Space"}, {"Start", "Enter / Tab"}, {"LUp", "↑"},
          {"Up", "Up"}}},
        {"rebound keys", R"({"overrides": {"universal": {"Circle": ["Keyboard/Z"], "LUp": ["Keyboard/G"]}}})",
         nullptr, demoID, {{"Circle", "Z"}, {"LUp", "G"}, {"Cross", "Enter / Space / K / X"}}},
        {"a rebinding kept for the other preset", R"({"overrides": {"arrows": {"Circle": ["Keyboard/Z"]}}})",
         nullptr, demoID, {{"Circle", "Backspace / L"}}},
        {"a key taken off", R"({"overrides": {"universal": {"Cross": []}}})", nullptr, demoID, {{"Cross", ""}}},
        // The game's own keys claim W from the stick; its extra key follows a rebinding.
        {"a game's key set and extras", R"({"overrides": {"universal": {"Square": ["Keyboard/F"]}}})", racer,
         "Racer.iso", {{"Cross", "W / Enter"}, {"LUp", ""}, {"Square", "F / R"}, {"Start", "Tab / P"}}},
    };
    for (const Case &c : cases) {
        fs::remove(config + "/controls.json");
        if (c.controls) writeControls(c.controls);
        ctlForget();
        // The embedded map is loaded again when a case brings none, so the racer map can't carry
        // over into another case.
        if (c.map) loadControlsFrom(c.map);
        else loadControls();
        json answer = json::parse(callRoute(apiControls, {{"id", c.id}}).body);
        std::map<std::string, std::string> kbd;
        for (const json &row : answer["rows"]) kbd[row["input"]] = row["kbd"];
        for (const auto &[input, shown] : c.kbd) EXPECT_EQ(kbd[input], shown) << c.what << ": " << input;
    }
}

TEST_F(ControlsTest, MouseSpeedIsClampedAndDefaultsTo55) {
    // Numbers are held between 10 and 100, so 7 becomes 10 and 250 becomes 100. Blanks around the
    // number are allowed, but text, a fraction or a number too large for 64 bits gives the default
    // of 55.
    struct Case {
        const char *file;  // null: no file
        int speed;
    } cases[] = {{nullptr, 55}, {"7", 10}, {"250", 100}, {"abc", 55}, {" 42\n", 42}, {"", 55},
                 {"-3", 10}, {"4.5", 55}, {"99999999999999999999", 55}};
    for (const Case &c : cases) {
        fs::remove(config + "/mousespeed.txt");
        if (c.file) writeText(config + "/mousespeed.txt", c.file);
        EXPECT_EQ(mouseSpeed(), c.speed) << (c.file ? c.file : "no file");
    }
}

TEST_F(ControlsTest, TheMouseSpeedRouteStoresPostedValues) {
    // A posted number is brought into range before it is stored, so 99999999999, which doesn't fit
    // in 32 bits, still becomes 100. Unlike a bad file, a bad posted value is an error and not the
    // default.
    struct Case {
        std::string value;
        int status;
        std::string body;
        std::string stored;  // the file afterwards
    } cases[] = {
        {"70", 200, "{\"speed\":70}\n", "70"},
        {"5", 200, "{\"speed\":10}\n", "10"},
        {"+120", 200, "{\"speed\":100}\n", "100"},
        {"99999999999", 200, "{\"speed\":100}\n", "100"},
        {"abc", 400, "bad value\n", "100"},
        {"", 400, "bad value\n", "100"},
        {"4.5", 400, "bad value\n", "100"},
    };
    // The cases build on each other: the refused values must leave the 100 stored by the case
    // before them, so their order matters.
    for (const Case &c : cases) {
        Response res = callPost(apiMouseSpeed, {{"v", c.value}});
        EXPECT_EQ(res.status, c.status) << c.value;
        EXPECT_EQ(res.body, c.body) << c.value;
        EXPECT_EQ(readFile(config + "/mousespeed.txt"), c.stored) << c.value;
    }
    // Other methods only read.
    Response res = callRoute(apiMouseSpeed, {{"v", "20"}});
    EXPECT_EQ(res.body, "{\"speed\":100}\n");

    // The next start's pointer keys take it.
    writeText(ini, "[Pad]\n");
    // The ini has an empty [Pad] section at this point, so the value read below can only have been
    // written by this call, from the stored speed of 100.
    ASSERT_EQ(ensureEngineUIConfig(), "");
    EXPECT_EQ(iniValue(ini, "Pad", "PointerXSpeed"), "100");
}
