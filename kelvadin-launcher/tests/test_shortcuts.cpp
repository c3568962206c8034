// The shortcut keys: the file and its repair, the route's checks in order,
// the saved pair, and the key names the watch can follow.
#include "support/launcher_process.h"
#include "support/voice_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

class ShortcutRoutes : public VoiceTestWithoutDisplay {
  protected:
    // The temporary stream is closed at the end of the statement, so the text is in the file
    // before the next call reads it. Earlier contents are replaced.
    void writeShortcuts(const std::string &text) const {
        std::ofstream(config + "/shortcuts.json", std::ios::binary) << text;
    }
    json shortcuts() { return answer(apiShortcuts); }
};

} // namespace

// Each name falls back alone: a guide of 5 becomes H while the valid talk key Y beside it stays.
// An accepted name is reported just as the file spells it, so " caps lock " keeps its case and
// spaces.
TEST_F(ShortcutRoutes, TheFileLoadsWithRefusedNamesAtTheirDefaults) {
    struct Case {
        const char *file, *guide, *talk;
    } cases[] = {
        {"", "H", "T"},
        {"not json", "H", "T"},
        {R"({"talk": "F5"})", "H", "T"},
        {R"({"guide": "insert", "talk": " caps lock "})", "insert", " caps lock "},
        {R"({"guide": 5, "talk": "Y"})", "H", "Y"},
        {R"({"guide": "", "talk": "TT"})", "H", "T"},
    };
    for (const Case &c : cases) {
        // Drops the pair already loaded, so that the next read takes this row's file and not the
        // answer of the row before.
        scForget();
        // An empty text stands for no file at all. Removing a file that does not exist is no
        // error, which the first row needs.
        if (*c.file) writeShortcuts(c.file);
        else fs::remove(config + "/shortcuts.json");
        json got = shortcuts();
        EXPECT_EQ(got["guide"], c.guide) << c.file;
        EXPECT_EQ(got["talk"], c.talk) << c.file;
    }
}

TEST_F(ShortcutRoutes, KeyNamesAllowedAndWatchable) {
    struct Case {
        const char *name;
        // vk is 0 for a name that may not be used, mac is -1 for a key that cannot be watched.
        // Zero is a real mac code, that of A, so it cannot mark a failure there. INSERT shows the
        // two apart: allowed, but not watchable.
        int vk, mac;
    } cases[] = {
        {"a", 'A', 0},          {" t ", 'T', 17},       {"5", '5', 23},        {"`", 192, 50},
        {"backquote", 192, 50}, {"Tab", 9, 48},         {"SPACE", 32, 49},     {"INSERT", 45, -1},
        {"CapsLock", 20, -1},   {"caps lock", 20, -1},  {"F5", 0, -1},         {"", 0, -1},
        {"AB", 0, -1},          {"capslock ", 20, -1},  {"ESC", 0, -1},        {"é", 0, -1},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(vkFor(c.name), c.vk) << c.name;
        EXPECT_EQ(macKeyCode(c.name), c.mac) << c.name;
    }
    // Pins the size of the table, so adding or removing a watchable key means changing this number
    // too.
    EXPECT_EQ(macKeyCodes.size(), 40u);
    // Every watchable key is also allowed.
    for (const auto &[name, code] : macKeyCodes) EXPECT_NE(vkFor(name), 0) << name;
}

// Rows with two faults show which check wins. "nope" with F5 gets the answer about the key, and
// "nope" with " k " gets the clash with the game, so the shortcut's name is looked at after both.
// The clash between the two shortcuts comes last. The name is case-sensitive: "Talk" is unknown.
TEST_F(ShortcutRoutes, RefusalsComeInOrderAndSaveNothing) {
    struct Case {
        std::map<std::string, std::string> query;
        int status;
        std::string refusal;
    } cases[] = {
        {{{"which", "nope"}, {"key", "F5"}}, 400, "That key cannot be used. Try a letter or a number."},
        {{{"which", "talk"}, {"key", ""}}, 400, "That key cannot be used. Try a letter or a number."},
        // K drives Cross under the default preset.
        {{{"which", "nope"}, {"key", " k "}}, 409, "K already drives Cross in the game. Pick another key."},
        {{{"which", "talk"}, {"key", "space"}}, 409, "SPACE already drives Cross in the game. Pick another key."},
        {{{"which", "guide"}, {"key", "w"}}, 409, "W already drives Stick up in the game. Pick another key."},
        {{{"which", "Talk"}, {"key", "G"}}, 400, "unknown shortcut"},
        {{{"key", "G"}}, 400, "unknown shortcut"},
        {{{"which", "talk"}, {"key", "h"}}, 409, "That is already the guide key."},
        {{{"which", "guide"}, {"key", "t"}}, 409, "That is already the talk key."},
    };
    for (const Case &c : cases) {
        Response res = callRoute(apiShortcutsSet, c.query);
        EXPECT_EQ(res.status, c.status) << c.refusal;
        EXPECT_EQ(res.body, c.refusal + "\n");
        // Looked at after each row, so a refusal that wrote even the default pair would show.
        EXPECT_FALSE(fs::exists(config + "/shortcuts.json")) << c.refusal;
    }
    EXPECT_EQ(shortcuts(), (json{{"guide", "H"}, {"talk", "T"}, {"works", false}}));
}

TEST_F(ShortcutRoutes, TheGuideAndTalkKeysNeverMeetInAnyCase) {
    // Lower case in the file and upper case in the request, then the reverse role for the other
    // key: the comparison has to ignore case.
    writeShortcuts(R"({"guide": "g", "talk": "y"})");
    EXPECT_EQ(callRoute(apiShortcutsSet, {{"which", "talk"}, {"key", "G"}}).body, "That is already the guide key.\n");
    EXPECT_EQ(callRoute(apiShortcutsSet, {{"which", "guide"}, {"key", "Y"}}).body, "That is already the talk key.\n");
}

TEST_F(ShortcutRoutes, AKeyIsSavedUpperCasedBesideTheOther) {
    // " g " is trimmed and upper-cased before it is saved. The answer carries the whole pair,
    // including the key that was not changed.
    EXPECT_EQ(answer(apiShortcutsSet, {{"which", "guide"}, {"key", " g "}}),
              (json{{"ok", true}, {"guide", "G"}, {"talk", "T"}}));
    EXPECT_EQ(answer(apiShortcutsSet, {{"which", "talk"}, {"key", "insert"}}),
              (json{{"ok", true}, {"guide", "G"}, {"talk", "INSERT"}}));
    EXPECT_EQ(json::parse(readFile(config + "/shortcuts.json")), (json{{"guide", "G"}, {"talk", "INSERT"}}));
    // With the loaded pair dropped, INSERT can only come back from the file.
    scForget();
    EXPECT_EQ(shortcuts()["talk"], "INSERT");
}

TEST_F(ShortcutRoutes, AKeyRebindingFreesItForAShortcut) {
    // The user moved Cross off K: K no longer drives anything.
    std::ofstream(config + "/controls.json") << R"({"preset": "universal", "overrides": {"universal": {"Cross": ["Keyboard/Return"]}}})";
    // Makes the next check read the controls file just written; with older bindings K could still
    // count as Cross and be refused.
    ctlForget();
    EXPECT_EQ(callRoute(apiShortcutsSet, {{"which", "talk"}, {"key", "K"}}).status, 200);
}

TEST_F(ShortcutRoutes, TheTwoKeysChangedAtOnceAreBothKept) {
    // The guide keys and the talk keys never meet, so every change is allowed.
    const char *guides[] = {"G", "H"}, *talks[] = {"Y", "T"};
    for (int round = 0; round < 20; ++round) {
        // The guide key changes every round and the talk key every second one: G/Y, H/Y, G/T, H/T,
        // then again. All four pairs come up five times in twenty rounds.
        std::string guide = guides[round % 2], talk = talks[(round / 2) % 2];
        // Each request saves both keys, so one that worked from a pair read before the other's
        // save would write the old key back. The checks below look at the loaded pair and the
        // file, since either could lose a change.
        runTogether({
            [&] { EXPECT_EQ(callRoute(apiShortcutsSet, {{"which", "guide"}, {"key", guide}}).status, 200); },
            [&] { EXPECT_EQ(callRoute(apiShortcutsSet, {{"which", "talk"}, {"key", talk}}).status, 200); },
        });
        EXPECT_EQ(scLoad().guide, guide) << "round " << round;
        EXPECT_EQ(scLoad().talk, talk) << "round " << round;
        EXPECT_EQ(json::parse(readFile(config + "/shortcuts.json")), (json{{"guide", guide}, {"talk", talk}}))
            << "round " << round;
    }
}
