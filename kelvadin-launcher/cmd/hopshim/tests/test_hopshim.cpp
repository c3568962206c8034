// The player shim: hands its command line to the emulator beside it, or
// starts the launcher when it has none.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

const char *const playerFolder = "Resources/engine/Orvane Project Player.app/Contents/MacOS";

struct TempFolder {
    std::string path;
    TempFolder() {
        std::string pattern = fs::temp_directory_path() / "hopshim-XXXXXX";
        path = mkdtemp(pattern.data());
    }
    ~TempFolder() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

void copyProgram(const std::string &from, const std::string &to) {
    fs::create_directories(fs::path(to).parent_path());
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
}

std::string readFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

bool waitFor(int timeoutMs, const auto &done) {
    for (int waited = 0;; waited += 20) {
        if (done()) return true;
        if (waited >= timeoutMs) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// One run of a program as argv names it, from a working folder, with extra
// environment; standard output and error go to one file.
struct Outcome {
    int status = -1;  // exit status, or -1 when it did not end in time
    std::string output;
};

Outcome run(const std::string &program, const std::vector<std::string> &argv, const std::string &cwd,
        const std::map<std::string, std::string> &env) {
    std::string outputFile = cwd + "/.output";
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(cwd.c_str()) != 0) _exit(126);
        int out = open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(out, STDOUT_FILENO);
        dup2(out, STDERR_FILENO);
        for (const auto &[name, value] : env) setenv(name.c_str(), value.c_str(), 1);
        std::vector<char *> args;
        for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
        args.push_back(nullptr);
        execv(program.c_str(), args.data());
        _exit(127);
    }
    Outcome result;
    int status = 0;
    // The bound only keeps a hanging shim from hanging the test.
    if (!waitFor(10000, [&] { return waitpid(pid, &status, WNOHANG) == pid; })) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    } else if (WIFEXITED(status)) {
        result.status = WEXITSTATUS(status);
    }
    result.output = readFile(outputFile);
    fs::remove(outputFile);
    return result;
}

// What a stand-in wrote about itself.
struct Record {
    std::map<std::string, std::string> facts;  // pid, sid, cwd, stdin
    std::vector<std::string> args;
};

Record readRecord(const std::string &path) {
    Record record;
    std::istringstream lines(readFile(path));
    std::string line;
    while (std::getline(lines, line)) {
        size_t space = line.find(' ');
        std::string key = line.substr(0, space), value = space == std::string::npos ? "" : line.substr(space + 1);
        if (key == "arg") record.args.push_back(value);
        else record.facts[key] = value;
    }
    return record;
}

} // namespace

TEST(PlayerShim, BecomesTheEmulatorNamedFromItsPathAsCalled) {
    struct Case {
        const char *name;
        std::string shimAs;     // the shim's own path as the caller gave it
        std::string emulatorIn; // where the emulator lies, in the folder
        std::vector<std::string> arguments;
        std::string target;     // the emulator's own path as it sees it
    } cases[] = {
        {"relative in the working folder", "./hopshim", ".", {"--fullscreen"}, "./OrvanePlayer"},
        {"bare name", "hopshim", ".", {"game.iso"}, "./OrvanePlayer"},
        {"not resolved", "other/hopshim", "other", {"-a", "two words", ""}, "other/OrvanePlayer"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        copyProgram(HOPSHIM_BIN, folder.path + "/hopshim");
        copyProgram(STANDIN_BIN, folder.path + "/" + c.emulatorIn + "/OrvanePlayer");
        std::string record = folder.path + "/record";
        std::vector<std::string> argv = {c.shimAs};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());

        // The environment reaches the emulator unchanged: the stand-in finds
        // its record through it.
        Outcome shim = run(folder.path + "/hopshim", argv, folder.path, {{"STANDIN_RECORD", record}});
        EXPECT_EQ(shim.status, 0);
        Record emulator = readRecord(record);
        std::vector<std::string> expected = {c.target};
        expected.insert(expected.end(), c.arguments.begin(), c.arguments.end());
        EXPECT_EQ(emulator.args, expected);
        EXPECT_EQ(emulator.facts["cwd"], fs::canonical(folder.path).string());
    }
}

TEST(PlayerShim, EndsWithStatusZeroAndNoWordWhenTheEmulatorCannotStart) {
    struct Case {
        const char *name;
        bool plainFile;  // an "OrvanePlayer" that is not a program
    } cases[] = {{"missing", false}, {"not executable", true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        copyProgram(HOPSHIM_BIN, folder.path + "/hopshim");
        if (c.plainFile) std::ofstream(folder.path + "/OrvanePlayer") << "not a program";
        Outcome shim = run(folder.path + "/hopshim", {"./hopshim", "game.iso"}, folder.path, {});
        EXPECT_EQ(shim.status, 0);
        EXPECT_EQ(shim.output, "");
    }
}

TEST(PlayerShim, WithoutArgumentsStartsTheLauncherDetachedAndDoesNotWait) {
    TempFolder application;
    std::string shimPath = application.path + "/" + playerFolder + "/hopshim";
    std::string launcherPath = application.path + "/bin/kelvadin-launcher";
    copyProgram(HOPSHIM_BIN, shimPath);
    copyProgram(STANDIN_BIN, launcherPath);
    std::string record = application.path + "/record", hold = application.path + "/hold";

    Outcome shim = run(shimPath, {shimPath}, application.path, {{"STANDIN_RECORD", record}, {"STANDIN_HOLD", hold}});
    EXPECT_EQ(shim.status, 0);
    EXPECT_EQ(shim.output, "");

    // The shim has ended while the launcher it started still runs, held.
    ASSERT_TRUE(waitFor(10000, [&] { return fs::exists(record); }));
    Record launcher = readRecord(record);
    EXPECT_FALSE(fs::exists(record + ".released"));
    pid_t pid = std::stoi(launcher.facts["pid"]);
    EXPECT_EQ(kill(pid, 0), 0);
    EXPECT_EQ(launcher.args, std::vector<std::string>{launcherPath});
    // Its own session, no terminal or output of the shim's.
    EXPECT_EQ(launcher.facts["sid"], launcher.facts["pid"]);
    EXPECT_EQ(launcher.facts["stdin"], "/dev/null");

    std::ofstream(hold) << "";
    EXPECT_TRUE(waitFor(10000, [&] { return fs::exists(record + ".released"); }));
}
