// The player in an application layout of its own (a copy of it, links to
// the rest): its command line, the demo-disc check, where it finds the game,
// and the process and environment the game is given. A recording shell
// script stands in for the game.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Ends in a newline that the player's marker lacks: the player reads only as many bytes as its
// marker has, so what follows does not matter.
const std::string placeholder = "kh2 host placeholder: STREAM.IRX\n";

// Gives an empty string for a file that cannot be opened; play relies on this when the game never
// ran and left no record.
std::string readFile(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

const fs::perms readable = fs::perms::owner_read | fs::perms::owner_write;
const fs::perms executable = fs::perms::owner_all;

// Makes the missing parent folders too. The temporary stream closes at the end of its statement,
// so the bytes are written before the mode is set.
void writeFile(const fs::path &path, const std::string &bytes, fs::perms mode = readable) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
    fs::permissions(path, mode);
}

// Records its pid, its arguments (from its own path on) and its whole
// environment, one line each, into the file PLAYER_RECORD names.
const std::string recorder = "#!/bin/sh\n"
                             "{ echo \"pid $$\"; for a in \"$0\" \"$@\"; do echo \"arg $a\"; done; env; } "
                             "> \"$PLAYER_RECORD\"\n";

// What the recorder script wrote, parsed; pid stays -1 when there was no record.
struct Record {
    int pid = -1;
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
};

// Sorts lines by their prefix, and takes the rest as environment entries split at the first '=',
// so "A=b=c" gives A the value "b=c". A line with no '=', such as the tail of a value that spans
// lines, is dropped.
Record parseRecord(const std::string &text) {
    Record record;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        // A last line without a newline still counts; start then passes the end of the text and
        // the loop stops.
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        if (line.rfind("pid ", 0) == 0)
            record.pid = std::stoi(line.substr(4));
        else if (line.rfind("arg ", 0) == 0)
            record.args.push_back(line.substr(4));
        else if (size_t eq = line.find('='); eq != std::string::npos)
            record.env[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return record;
}

// One run of the player as its parent sees it. The player replaces itself with the game, so pid
// and status belong to the game once it has started.
struct Outcome {
    int pid = -1;
    int status = -1;  // -1 when it did not end in time
    std::string errors;
    bool gameRan = false;
    Record game;
};

// A folder laid out as the application: the player copied into its player
// folder, everything else placed by the test.
class PlayerLayout : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "player-XXXXXX").string();
        // mkdtemp fills in the X letters in place, so it needs the string's own writable buffer.
        root = mkdtemp(pattern.data());
        app = root / "The Orvane Project";
        // Five folders below app, the depth that the player climbs to reach bin/.
        playerFolder = app / "Resources/engine/Orvane Project Player.app/Contents/MacOS";
        fs::create_directories(playerFolder);
        // A real copy, not a link: the player finds its folder through /proc/self/exe, which would
        // lead through a link to the build's folder.
        fs::copy_file(PLAYER_BIN, playerFolder / "OrvanePlayer");
        writeFile(root / "recorder.sh", recorder, executable);
        fs::create_directories(app / "bin");
        // The script is started under the link's path and records that path, so a test can tell
        // which demogame was chosen.
        fs::create_symlink(root / "recorder.sh", app / "bin/demogame");
        writeFile(root / "disc/SYS/STREAM.IRX", placeholder);
        writeFile(root / "disc/SYSTEM.CNF", "BOOT2 = cdrom0:\\DEMO.ELF;1\n");
    }
    void TearDown() override {
        // With an error code, a failed removal does not throw out of the teardown.
        std::error_code ec;
        fs::remove_all(root, ec);
    }

    // An ISO 9660 image of a folder, as the demo disc's image is made.
    fs::path image(const fs::path &folder, const std::string &name) {
        fs::path out = root / name;
        // The tool's messages go to a file so that a failure can show them; the quotes keep paths
        // with spaces whole.
        fs::path said = root / (name + ".said");
        std::string command = std::string(XORRISO) + " -as mkisofs -quiet -iso-level 1 --norock -V DEMO -o '" + out.string() +
                              "' '" + folder.string() + "' 2>'" + said.string() + "'";
        EXPECT_EQ(std::system(command.c_str()), 0) << command << "\n" << readFile(said);
        return out;
    }

    // Runs the player with the arguments, from the player folder as the
    // launcher does, with extra environment (an empty value unsets).
    Outcome play(const std::vector<std::string> &args, const std::map<std::string, std::string> &env = {}) {
        fs::path errors = root / "errors.txt", record = root / "record.txt";
        // A test may play several times, and a record left from an earlier run would make gameRan
        // true for a game that never started.
        fs::remove(record);
        Outcome outcome;
        outcome.pid = fork();
        if (outcome.pid == 0) {
            // Failures in the child end with _exit, so the forked copy of the test program never
            // goes on to run tests or flush the parent's buffers.
            if (chdir(playerFolder.c_str()) != 0) _exit(126);
            int fd = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(fd, STDERR_FILENO);
            setenv("PLAYER_RECORD", record.c_str(), 1);
            // Cleared before the caller's entries are applied: a setting in the tester's own shell
            // cannot leak in, yet a test can still set it.
            unsetenv("KH_FULLSCREEN");
            for (const auto &[name, value] : env)
                value.empty() ? unsetenv(name.c_str()) : setenv(name.c_str(), value.c_str(), 1);
            std::string program = (playerFolder / "OrvanePlayer").string();
            std::vector<char *> argv = {program.data()};
            // execv wants writable char pointers, and args is const. The copies must outlive the
            // call, as argv only points into them.
            std::vector<std::string> copies = args;
            for (std::string &arg : copies) argv.push_back(arg.data());
            argv.push_back(nullptr);
            execv(program.c_str(), argv.data());
            _exit(126);
        }
        // The bound only keeps a hanging player from hanging the test.
        int raw = 0;
        // Polls every 10 ms, up to 3000 times, so about 30 seconds.
        for (int waited = 0; waited < 30000; waited += 10) {
            if (waitpid(outcome.pid, &raw, WNOHANG) == outcome.pid) {
                // An end by signal is reported as the shell does it: SIGSEGV, 11, gives 139, which
                // no expected status here matches.
                outcome.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (outcome.status == -1) {
            // The killed child is still waited for, so that no zombie remains and nothing writes
            // into root during teardown. The status stays -1.
            kill(outcome.pid, SIGKILL);
            waitpid(outcome.pid, &raw, 0);
        }
        // Read only after the child has ended, when the messages and the record are complete.
        outcome.errors = readFile(errors);
        outcome.gameRan = fs::exists(record);
        outcome.game = parseRecord(readFile(record));
        return outcome;
    }

    // The usual full command line, for tests that are about something other than options.
    std::vector<std::string> launcherLine(const fs::path &disc) {
        return {"-nogui", "-fastboot", "-fullscreen", "--", disc.string()};
    }

    fs::path root, app, playerFolder;
};

// Unknown options and a save slot are only reported and the game still runs, while a bad slot or a
// wrong number of images ends with status 2 before any game starts.
TEST_F(PlayerLayout, TakesTheEmulatorsCommandLine) {
    const std::string disc = (root / "disc").string();
    struct Case {
        const char *name;
        std::vector<std::string> args;
        int status;
        bool gameRuns;
        const char *said;
    } cases[] = {
        {"the launcher's", {"-nogui", "-fastboot", "-fullscreen", "--", disc}, 0, true, ""},
        {"a sign-in slot", {"-nogui", "-fastboot", "-fullscreen", "-state", "2", "--", disc}, 0, true,
         "save state slot 2 ignored"},
        {"an unknown option", {"-nogui", "-turbo", "--", disc}, 0, true, "unknown option -turbo ignored"},
        {"a slot without its number", {"-nogui", "-state", "--", disc}, 2, false, "usage: OrvanePlayer"},
        {"no image", {"-nogui", "-fastboot", "-fullscreen", "--"}, 2, false, "expected one image, got 0"},
        {"two images", {"-nogui", "--", disc, disc}, 2, false, "expected one image, got 2"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Outcome outcome = play(c.args);
        EXPECT_EQ(outcome.status, c.status) << outcome.errors;
        EXPECT_EQ(outcome.gameRan, c.gameRuns) << outcome.errors;
        // An empty text is found in any string, so the launcher's own line sets no condition on
        // the messages.
        EXPECT_NE(outcome.errors.find(c.said), std::string::npos) << outcome.errors;
    }
}

// Images and folders take different paths through the player's check, so both kinds are tried on
// each side.
TEST_F(PlayerLayout, PlaysOnlyTheDemoDisc) {
    fs::path demoImage = image(root / "disc", "demo.iso");
    writeFile(root / "other/SYS/STREAM.IRX", "a module of another game");
    writeFile(root / "bare/SYSTEM.CNF", "BOOT2 = cdrom0:\\OTHER.ELF;1\n");
    fs::path otherImage = image(root / "other", "other.iso");
    // 64 KB of one letter: large enough to have sectors, but with no disc structure in them.
    writeFile(root / "not-an-image.iso", std::string(64 * 1024, 'x'));
    // The game's disc device finds names in any letter case.
    writeFile(root / "lower/sys/stream.irx", placeholder);

    for (const fs::path &demo : {demoImage, root / "disc", root / "lower"}) {
        SCOPED_TRACE(demo);
        Outcome outcome = play(launcherLine(demo));
        EXPECT_EQ(outcome.status, 0) << outcome.errors;
        // A name that is absent reads as an empty string here, so the comparison fails instead of
        // throwing.
        EXPECT_EQ(outcome.game.env["KH_DISC"], demo.string());
    }
    // These fail in different ways: a marker file with other contents, no marker file at all, and
    // a file that is no disc image.
    for (const fs::path &foreign : {otherImage, root / "other", root / "bare", root / "not-an-image.iso"}) {
        SCOPED_TRACE(foreign);
        Outcome outcome = play(launcherLine(foreign));
        EXPECT_EQ(outcome.status, 1);
        EXPECT_FALSE(outcome.gameRan);
        EXPECT_NE(outcome.errors.find(foreign.string() + ": this build plays only its demo disc"), std::string::npos)
            << outcome.errors;
    }
    // Existence is checked before the marker, so a missing image gets its own message.
    Outcome missing = play(launcherLine(root / "gone.iso"));
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.errors.find("gone.iso: no such image"), std::string::npos) << missing.errors;
}

TEST_F(PlayerLayout, FindsTheGameBesideItselfElseInTheApplication) {
    Outcome inApp = play(launcherLine(root / "disc"));
    // An assertion that stops the test, as args.at(0) would throw on an empty record.
    ASSERT_TRUE(inApp.gameRan) << inApp.errors;
    EXPECT_EQ(inApp.game.args.at(0), (app / "bin/demogame").string());

    // Both places now hold a game, which shows that the one beside the player wins.
    fs::create_symlink(root / "recorder.sh", playerFolder / "demogame");
    Outcome beside = play(launcherLine(root / "disc"));
    ASSERT_TRUE(beside.gameRan) << beside.errors;
    // Comparing the whole list also shows that none of the player's own options reach the game.
    EXPECT_EQ(beside.game.args, std::vector<std::string>{(playerFolder / "demogame").string()});

    // Removes the links only; the script they point to stays.
    fs::remove(playerFolder / "demogame");
    fs::remove(app / "bin/demogame");
    Outcome none = play(launcherLine(root / "disc"));
    EXPECT_EQ(none.status, 127);
    EXPECT_NE(none.errors.find("no demogame"), std::string::npos) << none.errors;
}

TEST_F(PlayerLayout, BecomesTheGameWithTheDiscTheKeysAndTheCards) {
    // Six steps up from the player folder lead to root, so this relative path must arrive as an
    // absolute one without dots. The KH_DISC given here must be replaced, and the unrelated
    // variable must pass through.
    Outcome outcome = play({"-nogui", "-fastboot", "-fullscreen", "--", "../../../../../../disc"},
                           {{"KH_DISC", "/elsewhere"}, {"PLAYER_PASSED", "kept as it was"}});
    ASSERT_EQ(outcome.status, 0) << outcome.errors;
    // exec keeps the pid, so the shell's $$ equals what fork returned.
    EXPECT_EQ(outcome.game.pid, outcome.pid) << "the launcher's child is the game";
    std::map<std::string, std::string> &env = outcome.game.env;
    EXPECT_EQ(env["KH_DISC"], (root / "disc").string());
    EXPECT_EQ(env["KH_FULLSCREEN"], "1");
    EXPECT_EQ(env["KH_HOST"], (playerFolder / "demogame-host").string() + "/");
    // Nothing in the layout makes this folder; the player does, before it starts the game.
    EXPECT_TRUE(fs::is_directory(playerFolder / "demogame-host"));
    EXPECT_EQ(env["KH_KEYS"], (playerFolder / "inis/PCSX2.ini").string());
    EXPECT_EQ(env["PLAYER_PASSED"], "kept as it was");

    Outcome windowed = play({"--", (root / "disc").string()}, {{"KH_FULLSCREEN", ""}});
    ASSERT_EQ(windowed.status, 0) << windowed.errors;
    // Uses count, as the index operator would add the missing name.
    EXPECT_EQ(windowed.game.env.count("KH_FULLSCREEN"), 0u);
}

TEST_F(PlayerLayout, RunsARefusedProgramUnderQemuInTheSameProcess) {
    // No interpreter line and no executable format: the kernel refuses it,
    // as one without i386 support refuses the game.
    fs::remove(app / "bin/demogame");
    // The link had to go first, since writing through it would overwrite the recorder script. The
    // literal is split because E is a hex digit and would join the \x7f escape.
    writeFile(app / "bin/demogame", std::string("\x7f" "ELF refused"), executable);
    writeFile(root / "qemu/qemu-i386", recorder, executable);
    std::string path = (root / "qemu").string() + ":/usr/bin:/bin";

    Outcome outcome = play(launcherLine(root / "disc"), {{"PATH", path}});
    ASSERT_EQ(outcome.status, 0) << outcome.errors;
    EXPECT_EQ(outcome.game.pid, outcome.pid);
    EXPECT_EQ(outcome.game.args,
              (std::vector<std::string>{(root / "qemu/qemu-i386").string(), (app / "bin/demogame").string()}));
    EXPECT_EQ(outcome.game.env["KH_DISC"], (root / "disc").string());

    // With no qemu-i386 on the path the second exec fails as well, and the player returns 127
    // itself.
    Outcome without = play(launcherLine(root / "disc"), {{"PATH", "/nonexistent"}});
    EXPECT_EQ(without.status, 127);
    EXPECT_FALSE(without.gameRan);
    EXPECT_NE(without.errors.find("nor qemu-i386"), std::string::npos) << without.errors;
}

} // namespace
