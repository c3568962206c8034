// The emulator's data folder, the ini reader and writers, the fixed keys,
// the BIOS choice and the seeding from the application.
#include "enginedata.h"
#include "settings.h"
#include "support/engine_data_test.h"
#include "support/launcher_process.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace {

namespace fs = std::filesystem;

using IniWriterTest = EngineDataTest;

// One run of a writer: the complete file before, the section and pairs handed over, and the
// complete file expected after. The name appears only in failure messages.
struct IniCase {
    const char *name;
    std::string before;
    std::string section;
    IniPairs pairs;
    std::string after;
};

} // namespace

// Keys already in the section are replaced where they stand, every repeat included. Missing keys
// go to the end of the section's body, and an absent section is appended after a blank line.
// Sections and keys match in exact case here, unlike in iniValue.
TEST_F(IniWriterTest, MergesKeysIntoOneSection) {
    // The expected texts follow from splitting the file at line feeds. "[UI]\na = 1\n" is the
    // three lines "[UI]", "a = 1" and an empty one; the new key goes after the empty line, which
    // gives "[UI]\na = 1\n\nn = x" with no final line feed. In the same way an empty file is one
    // empty line, which already serves as the blank before a new header.
    const IniCase cases[] = {
        {"AbsentSectionAfterAFinalLineFeed", "[A]\nx = 1\n", "S", {{"k", "v"}, {"j", "w"}},
         "[A]\nx = 1\n\n[S]\nk = v\nj = w\n"},
        {"AbsentSectionAfterAKeyLine", "[A]\nx = 1", "S", {{"k", "v"}}, "[A]\nx = 1\n\n[S]\nk = v\n"},
        {"EmptyFile", "", "S", {{"k", "v"}}, "\n[S]\nk = v\n"},
        {"RepeatedKeyKeepsBothLines", "[Pad1]\nUp = a\nDown = d\nUp = b\n", "Pad1", {{"Up", "c"}},
         "[Pad1]\nUp = c\nDown = d\nUp = c\n"},
        {"MissingKeysBeforeTheNextHeader", "[UI]\na = 1\n\n[EmuCore]\nb = 2\n", "UI", {{"a", "9"}, {"n", "new"}},
         "[UI]\na = 9\n\nn = new\n[EmuCore]\nb = 2\n"},
        {"LastSectionLosesItsFinalLineFeed", "[UI]\na = 1\n", "UI", {{"n", "x"}}, "[UI]\na = 1\n\nn = x"},
        {"HeaderCaseDiffersSoASecondSection", "[ui]\nConfirmShutdown = true\n", "UI",
         {{"ConfirmShutdown", "false"}}, "[ui]\nConfirmShutdown = true\n\n[UI]\nConfirmShutdown = false\n"},
        {"KeyCaseDiffers", "[UI]\nconfirmshutdown = x\n[B]\n", "UI", {{"ConfirmShutdown", "false"}},
         "[UI]\nconfirmshutdown = x\nConfirmShutdown = false\n[B]\n"},
        {"SlashSectionApartFromItsParent", "[EmuCore]\nx = 1\n[EmuCore/GS]\nx = 2\n", "EmuCore/GS", {{"x", "3"}},
         "[EmuCore]\nx = 1\n[EmuCore/GS]\nx = 3\n"},
        {"ParentApartFromItsSlashSection", "[EmuCore]\nx = 1\n[EmuCore/GS]\nx = 2\n", "EmuCore", {{"x", "0"}},
         "[EmuCore]\nx = 0\n[EmuCore/GS]\nx = 2\n"},
        {"UntouchedLinesByteForByte",
         "; top\r\n[UI]\r\n  Keep =  spaced \r\n\tChange=1\r\n# note\r\n[Other]\r\nChange = 5\r\n", "UI",
         {{"Change", "2"}},
         "; top\r\n[UI]\r\n  Keep =  spaced \r\nChange = 2\n# note\r\n[Other]\r\nChange = 5\r\n"},
        {"IndentedHeaderMatches", "  [UI]  \na = 1\n", "UI", {{"a", "2"}}, "  [UI]  \na = 2\n"},
        {"SectionTwiceGetsMissingKeysOnce", "[S]\na = 1\n[T]\nt = 1\n[S]\na = 2\n", "S", {{"a", "9"}, {"n", "x"}},
         "[S]\na = 9\nn = x\n[T]\nt = 1\n[S]\na = 9\n"},
        {"FirstOfTwoEqualPairsWins", "[S]\na = 1\n", "S", {{"a", "first"}, {"a", "second"}}, "[S]\na = first\n"},
        {"ValueWithEquals", "[S]\na = x=y\n", "S", {{"a", "p=q"}}, "[S]\na = p=q\n"},
    };
    // Each case rewrites the ini first, so no case sees the result of another. An empty string
    // from the writer means success.
    for (const IniCase &c : cases) {
        writeFile(ini, c.before);
        EXPECT_EQ(setIniKeys(ini, c.section, c.pairs), "") << c.name;
        EXPECT_EQ(readFile(ini), c.after) << c.name;
    }
}

// Unlike setIniKeys, this drops the old body up to the next header, comments and blank lines
// included, and writes the header afresh without its surrounding spaces. A section that occurs
// twice gets the new body in both places.
TEST_F(IniWriterTest, ReplacesTheBodyOfOneSection) {
    // The same key twice on purpose: setIniSection writes both lines in the given order, so one
    // button can have two bindings. setIniKeys would use only the first of them.
    const IniPairs keys = {{"Up", "Keyboard/W"}, {"Up", "Keyboard/Up"}};
    const IniCase cases[] = {
        {"CommentsAndBlanksDropped", "[A]\na = 1\n[Pad1]\n; c\nold = 1\n\n[Pad2]\nz = 1\n", "Pad1", keys,
         "[A]\na = 1\n[Pad1]\nUp = Keyboard/W\nUp = Keyboard/Up\n[Pad2]\nz = 1\n"},
        {"LastSectionEndsWithTheLastKey", "[A]\na = 1\n[Pad1]\nold = 1\n\n", "Pad1", keys,
         "[A]\na = 1\n[Pad1]\nUp = Keyboard/W\nUp = Keyboard/Up"},
        {"AbsentAfterAKeyLine", "[A]\na = 1", "Pad1", keys, "[A]\na = 1\n\n[Pad1]\nUp = Keyboard/W\nUp = Keyboard/Up\n"},
        {"AbsentAfterAFinalLineFeed", "[A]\na = 1\n", "Pad1", keys,
         "[A]\na = 1\n\n[Pad1]\nUp = Keyboard/W\nUp = Keyboard/Up\n"},
        {"HeaderMadeCanonical", " [Pad1] \nold = 1\n[B]\n", "Pad1", keys,
         "[Pad1]\nUp = Keyboard/W\nUp = Keyboard/Up\n[B]\n"},
        {"EveryOccurrence", "[Pad1]\na = 1\n[B]\nb = 1\n[Pad1]\nc = 1\n[C]\n", "Pad1", {{"k", "v"}},
         "[Pad1]\nk = v\n[B]\nb = 1\n[Pad1]\nk = v\n[C]\n"},
        {"CaseDiffersSoAppended", "[pad1]\na = 1\n", "Pad1", {{"k", "v"}}, "[pad1]\na = 1\n\n[Pad1]\nk = v\n"},
        {"SlashSection", "[DEV9]\nx = 1\n[DEV9/Eth]\nEthEnable = false\n[DEV9/Hdd]\n", "DEV9/Eth",
         {{"EthEnable", "true"}}, "[DEV9]\nx = 1\n[DEV9/Eth]\nEthEnable = true\n[DEV9/Hdd]\n"},
        {"NoPairsLeavesABareHeader", "[Pad1]\na = 1\n[B]\n", "Pad1", {}, "[Pad1]\n[B]\n"},
    };
    for (const IniCase &c : cases) {
        writeFile(ini, c.before);
        EXPECT_EQ(setIniSection(ini, c.section, c.pairs), "") << c.name;
        EXPECT_EQ(readFile(ini), c.after) << c.name;
    }
}

TEST_F(IniWriterTest, AMissingIniIsAnErrorAndNothingIsCreated) {
    // The two writers share one signature, so the loop can hold them as plain function pointers
    // and ask the same of both.
    for (auto write : {setIniKeys, setIniSection}) {
        std::string error = write(ini, "UI", {{"a", "1"}});
        // The message carries the system's own text for a missing file, so only that part is
        // compared.
        EXPECT_NE(error.find("No such file"), std::string::npos) << error;
        EXPECT_FALSE(pathExists(ini));
        EXPECT_FALSE(pathExists(ini + ".tmp"));
    }
    // The caller above the writers has its own wording for the same condition, and it must not
    // create the file either.
    EXPECT_EQ(ensureEngineUIConfig(), "engine ini not found");
    EXPECT_FALSE(pathExists(ini));
}

TEST_F(IniWriterTest, AFailedWriteLeavesTheIniAsItWas) {
    writeFile(ini, "[UI]\na = 1\n");
    // A folder where the temporary file would go: the write cannot start.
    fs::create_directories(ini + ".tmp/inside");
    EXPECT_NE(setIniKeys(ini, "UI", {{"a", "2"}}), "");
    EXPECT_NE(setIniSection(ini, "UI", {{"a", "2"}}), "");
    // The new text goes to the ".tmp" file first, so a failure there has not touched the ini
    // itself.
    EXPECT_EQ(readFile(ini), "[UI]\na = 1\n");
}

TEST_F(IniWriterTest, AFailedRenameLeavesTheTemporaryFile) {
    std::string target = engine + "/inis/occupied";
    // A file cannot be renamed over a folder, so the write succeeds and only the last step fails.
    // The temporary file then still holds the full text.
    fs::create_directories(target + "/inside");
    EXPECT_NE(writeIniAtomic(target, {"a", "b"}), "");
    // Lines are joined with line feeds and none is added at the end: {"a", "b"} becomes "a\nb".
    EXPECT_EQ(readFile(target + ".tmp"), "a\nb");
}

// Under umask 077 a file created with mode 0644 would end up as 0600. Finding 0644 shows that the
// writer does not leave the mode to the umask.
TEST_F(IniWriterTest, WritesThroughARenameWithMode0644) {
    ::mode_t old = ::umask(077);
    // The empty last entry is what yields the final line feed.
    EXPECT_EQ(writeIniAtomic(ini, {"[S]", "a = 1", ""}), "");
    ::umask(old);
    EXPECT_EQ(readFile(ini), "[S]\na = 1\n");
    struct stat info;
    ASSERT_EQ(::stat(ini.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0644u);
    EXPECT_FALSE(pathExists(ini + ".tmp"));
}

TEST_F(IniWriterTest, WritersFromManyThreadsLoseNoKey) {
    writeFile(ini, "[S]\n");
    std::vector<std::thread> writers;
    // Every update reads the whole file, changes one line and writes it all back. If two of them
    // overlapped, the later write would restore an old copy and lose the other's key, so the
    // writers must take turns, from reading to renaming.
    for (int t = 0; t < 8; ++t)
        writers.emplace_back([this, t] {
            for (int round = 0; round < 20; ++round)
                setIniKeys(ini, "S", {{"k" + std::to_string(t), std::to_string(round)}});
        });
    for (auto &writer : writers) writer.join();
    // Each thread writes only its own key, with rounds 0 to 19, so k0 to k7 must each end at 19.
    for (int t = 0; t < 8; ++t) EXPECT_EQ(iniValue(ini, "S", "k" + std::to_string(t)), "19") << t;
}

// Reading ignores case in sections and keys, while the writers match exactly. A key that a writer
// added beside a differently cased one can therefore be hidden by the earlier line.
TEST_F(IniWriterTest, ReadsTheFirstMatchIgnoringCase) {
    // The commented header does not count, so the search starts in "[ui]". "Other" is missing
    // there and is found in the later "[UI]", so sections of one name are searched one after the
    // other.
    writeFile(ini, "; [UI]\n[ui]\n  confirmshutdown =  true  \nConfirmShutdown = false\nbare line\n"
                   "[UI]\nOther = 2\n[EmuCore/GS\nRenderer = 14\n[Pad]\nEmpty =\n");
    struct Case {
        const char *section, *key, *value;
    } cases[] = {
        {"UI", "ConfirmShutdown", "true"},
        {"Ui", "CONFIRMSHUTDOWN", "true"},
        {"UI", "Other", "2"},
        {"UI", "bare line", ""},
        {"UI", "Missing", ""},
        {"Missing", "Other", ""},
        // A line that starts with "[" closes the section without a "]".
        {"EmuCore/GS", "Renderer", ""},
        {"Pad", "Empty", ""},
    };
    // An empty value, a missing key, a missing section and a line without "=" all give "", so a
    // caller cannot tell them apart.
    for (const Case &c : cases) EXPECT_EQ(iniValue(ini, c.section, c.key), c.value) << c.section << "/" << c.key;
    EXPECT_EQ(iniValue(engine + "/inis/none.ini", "UI", "Other"), "");
}

TEST_F(EngineDataTest, TheDataFolderIsTheEmulatorsWhenItHoldsInis) {
    EXPECT_EQ(engineDataDir(), engine);
    EXPECT_EQ(pcsx2IniPath(), engine + "/inis/PCSX2.ini");

    // The "inis" folder is what marks the emulator's folder as its data folder. Once it is gone,
    // the path falls back to the home folder.
    fs::remove(engine + "/inis");
    // HOME points into the test's own folder for a while, which keeps the real home out of the
    // result. EXPECT does not leave the function, so the restoring line is reached even after a
    // mismatch.
    std::string savedHome = envValue("HOME");
    ::setenv("HOME", config.c_str(), 1);
    EXPECT_EQ(engineDataDir(), config + "/.config/PCSX2");
    EXPECT_EQ(pcsx2IniPath(), config + "/.config/PCSX2/inis/PCSX2.ini");
    ::setenv("HOME", savedHome.c_str(), 1);
}

// Candidates are created from the lowest rank upwards, so each new folder has to win over those
// already there: the emulator's folder, then "engine" beside the launcher, then "Resources/engine"
// one level up.
TEST_F(EngineDataTest, TheApplicationEngineFolderIsTheFirstThatExists) {
    const std::string app = config + "/app";
    const std::string bin = app + "/bin";
    fs::create_directories(bin);
    EXPECT_EQ(engineBundleDir(bin), engine) << "the emulator's folder is the last resort";
    fs::create_directories(bin + "/engine");
    EXPECT_EQ(engineBundleDir(bin), bin + "/engine");
    fs::create_directories(app + "/Resources/engine");
    // The path is returned as it was put together, with the ".." still in it, so a comparison with
    // a normalised path would fail.
    EXPECT_EQ(engineBundleDir(bin), bin + "/../Resources/engine");
    EXPECT_EQ(engineBundleDir(""), "") << "no launcher path, no application folder";
    fs::remove_all(app);
    fs::create_directories(bin);
    // With the application's folders removed and the emulator's path leading nowhere, no candidate
    // is left and the answer is empty.
    settings.enginePath = config + "/nowhere/pcsx2";
    EXPECT_EQ(engineBundleDir(bin), "");
}

TEST_F(EngineDataTest, FixedKeysAreMergedLeavingTheRestAlone) {
    // The file starts with two values that the fixed keys must overwrite, ConfirmShutdown and
    // TogglePause, and with two that are the user's own and must survive, Theme and Custom.
    writeFile(ini, "; the user's\n[UI]\nConfirmShutdown = true\nTheme = dark\n[Hotkeys]\nTogglePause = Keyboard/P\n"
                   "Custom = Keyboard/K\n");
    ASSERT_EQ(ensureEngineUIConfig(), "");
    struct Case {
        const char *section, *key, *value;
    } expected[] = {
        {"UI", "ConfirmShutdown", "false"},
        {"UI", "HideMainWindowWhenRunning", "true"},
        {"UI", "PauseOnFocusLoss", "false"},
        {"UI", "EnableMouseMapping", "true"},
        {"UI", "StartFullscreen", "true"},
        {"UI", "DoubleClickTogglesFullscreen", "false"},
        {"UI", "HideMouseCursor", "true"},
        {"UI", "Theme", "dark"},
        {"EmuCore", "EnableMouseLock", "true"},
        {"SPU2/Output", "OutputMuted", "false"},
        {"AutoUpdater", "CheckAtStartup", "false"},
        {"InputSources", "Keyboard", "true"},
        {"InputSources", "SDL", "true"},
        {"Pad", "PointerXSpeed", "55"},
        {"Pad", "PointerYSpeed", "55"},
        {"Pad", "PointerXDeadZone", "25"},
        {"Pad", "PointerYDeadZone", "25"},
        {"Pad", "PointerInertia", "20"},
        {"Hotkeys", "OpenPauseMenu", "Keyboard/Escape"},
        {"Hotkeys", "TogglePause", "Keyboard/Control & Keyboard/F10"},
        {"Hotkeys", "PreviousSaveStateSlot", "Keyboard/Control & Keyboard/Shift & Keyboard/F2"},
        {"Hotkeys", "InputRecToggleMode", "Keyboard/Control & Keyboard/Alt & Keyboard/F12"},
        {"Hotkeys", "ReloadInputBindings", "Keyboard/Control & Keyboard/Shift & Keyboard/F1"},
        {"Hotkeys", "Custom", "Keyboard/K"},
    };
    for (const Case &c : expected) EXPECT_EQ(iniValue(ini, c.section, c.key), c.value) << c.section << "/" << c.key;
    std::string text = readFile(ini);
    // rfind with position 0 can only match at the start, so this is a prefix test. It shows that
    // the comment and the order of the lines are kept and that new keys follow the existing ones.
    EXPECT_EQ(text.rfind("; the user's\n[UI]\nConfirmShutdown = false\nTheme = dark\nHideMainWindowWhenRunning", 0), 0u)
        << text;
    // Hotkeys was the file's last section: its new keys follow the last line.
    EXPECT_NE(text.find("Custom = Keyboard/K\n\nOpenPauseMenu = Keyboard/Escape\n"), std::string::npos) << text;
    // On Linux, Control+Alt+F1 commonly switches to a virtual terminal. The line feed in the
    // pattern limits the match to F1 itself, because the expected Control+Alt+F12 also contains
    // "Alt & Keyboard/F1".
    EXPECT_EQ(text.find("Alt & Keyboard/F1\n"), std::string::npos) << "no virtual-terminal chord";

    // A second run changes nothing more.
    ASSERT_EQ(ensureEngineUIConfig(), "");
    // Comparing the full text also catches repeated keys and added blank lines, which iniValue
    // would not show.
    EXPECT_EQ(readFile(ini), text);
}

// A choice whose file exists is kept, whatever its size. Otherwise an image from the folder is
// chosen: of c.bin and b.BIN it is b.BIN, which comes first by name although it is written second.
// The folder a.bin and the text file are passed over.
TEST_F(EngineDataTest, TheBiosChoicePointsAtAnExistingImage) {
    struct Case {
        const char *name;
        std::string iniText;
        std::vector<std::string> files;  // a trailing "/" makes a folder
        std::string chosen;              // [Filenames] BIOS afterwards
        std::string log;                 // a part of the log, empty for none
    } cases[] = {
        {"ExistingChoiceKeptEvenWhenSmall", "[Filenames]\nBIOS = tiny.bin\n", {"tiny.bin", "a.bin"}, "tiny.bin", ""},
        {"MissingChoiceReplaced", "[Filenames]\nBIOS = gone.bin\n", {"c.bin", "b.BIN", "a.txt", "a.bin/"}, "b.BIN",
         "[bios] selected b.BIN"},
        {"NoChoiceYet", "[UI]\n", {"scph.bin"}, "scph.bin", "[bios] selected scph.bin"},
        {"NothingUsable", "[UI]\n", {"readme.txt", "x.bin/"}, "", "; the engine will ask for one"},
        {"NoFolder", "[UI]\n", {}, "", "[bios] no BIOS folder at "},
    };
    for (const Case &c : cases) {
        fs::remove_all(engine + "/bios");
        writeFile(ini, c.iniText);
        // An empty list leaves the bios folder absent, which is a different case from a folder
        // without images and has its own log line.
        if (!c.files.empty()) fs::create_directories(engine + "/bios");
        for (const std::string &file : c.files) {
            if (file.back() == '/') fs::create_directories(engine + "/bios/" + file);
            else writeFile(engine + "/bios/" + file, "rom");
        }
        testing::internal::CaptureStderr();
        ensureBiosSelected(ini);
        std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(iniValue(ini, "Filenames", "BIOS"), c.chosen) << c.name;
        if (c.log.empty()) {
            EXPECT_EQ(log, "") << c.name;
        } else {
            EXPECT_NE(log.find(c.log), std::string::npos) << c.name << ": " << log;
        }
        // Where nothing was chosen or the old choice stood, the ini must be unchanged to the byte,
        // without even an empty [Filenames] section.
        if (c.chosen.empty() || c.log.empty()) {
            EXPECT_EQ(readFile(ini), c.iniText) << c.name;
        }
    }
}

// The limit is 3 x 1024 x 1024 = 3145728 bytes and belongs to the usable side. The ending must be
// .bin, in upper or lower case.
TEST_F(EngineDataTest, ABiosImageIsUsableFromThreeMebibytes) {
    struct Case {
        const char *name;
        std::string file;
        size_t bytes;
        bool usable;
    } cases[] = {
        {"OneByteShort", "rom.bin", 3145727, false},
        {"Exactly", "rom.bin", 3145728, true},
        {"UpperCaseExtension", "ROM.BIN", 4194304, true},
        {"OtherExtension", "rom.img", 4194304, false},
    };
    for (const Case &c : cases) {
        // Removing the folder keeps a usable image of the previous case from answering for this
        // one.
        fs::remove_all(engine + "/bios");
        writeFile(engine + "/bios/" + c.file, std::string(c.bytes, 'r'));
        EXPECT_EQ(biosUsable(engine + "/bios"), c.usable) << c.name;
    }
    fs::remove_all(engine + "/bios");
    fs::create_directories(engine + "/bios/big.bin");
    EXPECT_FALSE(biosUsable(engine + "/bios")) << "a folder is no image";
    EXPECT_FALSE(biosUsable(engine + "/missing"));
}

// Builds an application folder to seed from. The image has exactly the 3145728 bytes at which
// biosUsable accepts it, and the ini mixes both kinds of line ending so that a copy which
// normalises them would show.
class SeedingTest : public EngineDataTest {
  protected:
    void SetUp() override {
        EngineDataTest::SetUp();
        bundle = config + "/app/engine";
        writeFile(bundle + "/bios/shipped.bin", std::string(3145728, 's'));
        writeFile(bundle + "/seed/PCSX2.ini", "[UI]\r\nSeeded = true\n");
    }
    std::string bundle;
};

// With neither an ini nor a BIOS image in place, both are copied and each copy is logged. The ini
// keeps its "\r\n", so it is copied as bytes and does not pass through the line writers.
TEST_F(SeedingTest, AFreshDataFolderGetsTheBiosAndTheStartingIni) {
    testing::internal::CaptureStderr();
    seedEngineDataFrom(bundle);
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(readFile(ini), "[UI]\r\nSeeded = true\n");
    EXPECT_EQ(fs::file_size(engine + "/bios/shipped.bin"), 3145728u);
    EXPECT_NE(log.find("[seed] copied BIOS into " + engine + "/bios"), std::string::npos) << log;
    EXPECT_NE(log.find("[seed] wrote engine config " + ini), std::string::npos) << log;
}

// The ini and the BIOS are judged separately, and here both are already good. The empty log shows
// that seeding stays silent when it has nothing to do.
TEST_F(SeedingTest, AnExistingIniAndAUsableBiosAreLeftAlone) {
    writeFile(ini, "[UI]\nMine = 1\n");
    writeFile(engine + "/bios/own.bin", std::string(3145728, 'o'));
    testing::internal::CaptureStderr();
    seedEngineDataFrom(bundle);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(readFile(ini), "[UI]\nMine = 1\n");
    EXPECT_FALSE(pathExists(engine + "/bios/shipped.bin"));
}

TEST_F(SeedingTest, ASmallBiosIsToppedUpAndTheIniFolderMade) {
    fs::remove_all(engine + "/inis");
    // Without "inis" the emulator folder is no data folder: the home's is.
    std::string savedHome = envValue("HOME");
    ::setenv("HOME", config.c_str(), 1);
    std::string data = config + "/.config/PCSX2";
    // Four bytes are far below the 3 MiB limit, so this folder counts as having no usable image.
    // The shipped image is put beside the file, which itself stays as it was.
    writeFile(data + "/bios/partial.bin", "tiny");
    seedEngineDataFrom(bundle);
    ::setenv("HOME", savedHome.c_str(), 1);
    EXPECT_EQ(readFile(data + "/inis/PCSX2.ini"), "[UI]\r\nSeeded = true\n");
    EXPECT_TRUE(pathExists(data + "/bios/shipped.bin"));
    EXPECT_EQ(readFile(data + "/bios/partial.bin"), "tiny");
}

// engineBundleDir gives an empty path when it finds no folder, and seeding must then create
// nothing.
TEST_F(SeedingTest, NoApplicationFolderNoSeeding) {
    seedEngineDataFrom("");
    EXPECT_FALSE(pathExists(ini));
    EXPECT_FALSE(pathExists(engine + "/bios"));
}

// Files of the same name are overwritten, other files in the destination stay, and subfolders are
// not followed.
TEST_F(EngineDataTest, CopiesTheFilesOfOneFolderOnly) {
    std::string src = config + "/src", dst = config + "/deep/dst";
    writeFile(src + "/a.bin", "new a");
    writeFile(src + "/b.txt", "b");
    writeFile(src + "/sub/c.bin", "c");
    writeFile(dst + "/a.bin", "old a");
    writeFile(dst + "/keep", "k");
    EXPECT_EQ(copyDirFiles(src, dst), "");
    EXPECT_EQ(readFile(dst + "/a.bin"), "new a");
    EXPECT_EQ(readFile(dst + "/b.txt"), "b");
    EXPECT_EQ(readFile(dst + "/keep"), "k");
    EXPECT_FALSE(pathExists(dst + "/sub"));
    struct stat info;
    ASSERT_EQ(::stat((dst + "/b.txt").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0644u);

    // A source that cannot be read has to fail before the destination is made, so no empty folder
    // is left behind.
    EXPECT_NE(copyDirFiles(config + "/missing", config + "/other"), "");
    EXPECT_FALSE(pathExists(config + "/other"));
    writeFile(config + "/plain", "x");
    EXPECT_NE(copyDirFiles(src, config + "/plain/dst"), "") << "a destination under a file cannot be made";
}
