// The playable-file search, the demo import and the process test.
#include "playable.h"
#include "settings.h"
#include "support/account_launcher.h"
#include "support/inprocess.h"
#include "support/launcher_process.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace {

using PlayableFileTest = InProcessTest;

class DemoImportTest : public InProcessTest {
  protected:
    // The base SetUp has to come first, because the paths are built from the folders it prepares.
    // The source lies outside the games folder, so listing that folder shows just what the import
    // left there.
    void SetUp() override {
        InProcessTest::SetUp();
        source = config + "/demo.iso";
        image = std::string(5000, '\0');
        // Steps of 7 run through all 256 byte values before repeating, so zeros, line ends and
        // high bytes are in the image and a copy that alters or stops at one of them shows.
        for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<char>(i * 7);
        // The temporary stream closes at the end of the statement, so the file is complete before
        // an import reads it.
        std::ofstream(source, std::ios::binary) << image;
        target = gameFile(demoFileName);
    }
    std::string source, image, target;
};

std::vector<std::string> folderNames(const std::string &folder) {
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    // Directory iteration has no fixed order, so the names are sorted to be comparable. Subfolders
    // are listed as well, and a missing folder throws.
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

TEST_F(PlayableFileTest, TheImageIsPreferredToItsCompressedForm) {
    writeGame("Both (USA).iso", 4);
    writeGame("Both (USA).chd", 4);
    writeGame("Packed (USA).chd", 4);
    struct Case {
        std::string id, path, err;
    } cases[] = {
        {"Both (USA).iso", gameFile("Both (USA).iso"), ""},
        {"Packed (USA).iso", gameFile("Packed (USA).chd"), ""},
        {"Missing (USA).iso", "", "file does not exist"},
    };
    for (const Case &c : cases) {
        ResolvedGame found = resolveGameFile(c.id);
        EXPECT_EQ(found.path, c.path) << c.id;
        EXPECT_EQ(found.err, c.err) << c.id;
        // The cleanup is there even when the search failed, so a caller can run it without looking
        // at err first.
        ASSERT_TRUE(found.cleanup);
        found.cleanup();
    }
}

TEST_F(PlayableFileTest, OneSearchPerGameUntilItIsCollected) {
    // prepareGame hands out a shared job, and asking again for the same id gives the same one. The
    // wait on done comes before reading err, which the search fills in.
    std::shared_ptr<prepJob> first = prepareGame("Later (USA).iso");
    EXPECT_EQ(prepareGame("Later (USA).iso"), first);
    first->done.wait();
    EXPECT_EQ(first->err, "file does not exist");

    // The image arrives after the search: the finished job keeps its answer
    // until a launch collects it; the next one searches again.
    writeGame("Later (USA).iso", 4);
    EXPECT_EQ(prepareGame("Later (USA).iso"), first);
    // This call collects the finished job: it returns the old answer and gives the job up, so the
    // call after it searches anew and finds the image.
    EXPECT_EQ(resolveGameFile("Later (USA).iso").err, "file does not exist");
    ResolvedGame again = resolveGameFile("Later (USA).iso");
    EXPECT_EQ(again.err, "");
    EXPECT_EQ(again.path, gameFile("Later (USA).iso"));
    std::shared_ptr<prepJob> fresh = prepareGame("Later (USA).iso");
    // Comparing pointers is reliable because first still holds the old job, so a new one cannot
    // reuse its address.
    EXPECT_NE(fresh, first);
    fresh->done.wait();
    // Collects nothing but drops the job, after waiting for it, so that no search is left over
    // when the test's folders go away.
    clearPrep("Later (USA).iso");
}

TEST_F(DemoImportTest, CopiesTheImageWholeThroughAPartialName) {
    std::ofstream(target + ".part") << "left over from a crash";
    importDemoImage(source);
    EXPECT_EQ(readFile(target), image);
    // The leftover partial file was overwritten and then renamed: its old text is not in the image
    // and its name is gone from the folder.
    EXPECT_EQ(folderNames(games), std::vector<std::string>{demoFileName});
}

TEST_F(DemoImportTest, ASameSizeImageStaysAndAnotherSizeIsReplaced) {
    // Same length, other contents: the import goes by size alone, so these bytes stay. The 13-byte
    // file below differs in size and is replaced.
    std::string sameSize(image.size(), 'x');
    std::ofstream(target, std::ios::binary) << sameSize;
    importDemoImage(source);
    EXPECT_EQ(readFile(target), sameSize);

    std::ofstream(target, std::ios::binary) << "an older demo";
    importDemoImage(source);
    EXPECT_EQ(readFile(target), image);
}

TEST_F(DemoImportTest, AFailedImportLeavesNoPartialFileAndTheOldImage) {
    std::ofstream(target, std::ios::binary) << "an older demo";
    std::filesystem::create_directory(target + ".part");  // cannot be created as a file
    importDemoImage(source);
    EXPECT_EQ(readFile(target), "an older demo");
    // Clears the obstacle, so that the next failure comes from reading the source and not from
    // creating the partial file.
    std::filesystem::remove(target + ".part");

    std::filesystem::remove(source);
    std::filesystem::create_directory(source);  // exists, but reading it fails
    importDemoImage(source);
    EXPECT_EQ(readFile(target), "an older demo");
    EXPECT_EQ(folderNames(games), std::vector<std::string>{demoFileName});

    std::filesystem::remove_all(games);
    importDemoImage(config + "/no such image.iso");
    // A missing source ends the import before it creates the games folder.
    EXPECT_FALSE(std::filesystem::exists(games));
}

TEST(ProcessAlive, OnlyRunningProcessesAreAlive) {
    EXPECT_TRUE(processAlive(getpid()));
    // To kill(), 0 means the caller's own process group and -1 every process it may signal, so a
    // bare signal 0 would succeed for both. They have to be refused before asking the system.
    EXPECT_FALSE(processAlive(0));
    EXPECT_FALSE(processAlive(-1));

    pid_t child = fork();
    if (child == 0) {
        pause();
        // _exit leaves without running the parent's exit handlers or flushing its copied output
        // buffers a second time.
        _exit(0);
    }
    EXPECT_TRUE(processAlive(child));
    kill(child, SIGKILL);
    // Ended but not reaped: signal 0 still reaches it.
    siginfo_t info;
    // Blocks until the child has ended, and WNOWAIT leaves it unreaped, so the next check surely
    // meets a zombie. The waitpid below then reaps it.
    waitid(P_PID, child, &info, WEXITED | WNOWAIT);
    EXPECT_FALSE(processAlive(child));
    waitpid(child, nullptr, 0);
}

// The running launcher imports the application's demo image at start.
using DemoStartTest = AccountLauncherTest;

TEST_F(DemoStartTest, TheApplicationsDemoIsImportedAndListedReady) {
    // The account lists another game, so a demo row in the library can come only from the import.
    // The answer is set before the start, ready for the launcher's first request.
    fake.answer("GET", "/v1/manifest", 200, {{"games", {"Other (USA).iso"}}});
    start();
    std::string shipped = readFile((std::filesystem::path(KD_LAUNCHER_BIN).parent_path() / ".." / "Resources" / "demo.iso").string());
    ASSERT_FALSE(shipped.empty());
    std::string imported = config + "/games/" + demoFileName;
    // The import runs in the launcher's own process, so the test polls until the whole image can
    // be read.
    ASSERT_TRUE(eventually([&] { return readFile(imported) == shipped; }));
    EXPECT_NE(appLog().find("[demo] imported bundled demo -> " + imported), std::string::npos);

    nlohmann::json answer = nlohmann::json::parse(get("/api/library")->body);
    bool listed = false;
    for (const nlohmann::json &row : answer["games"]) {
        if (row["id"] != demoFileName) continue;
        listed = true;
        EXPECT_EQ(row["state"], "ready");
        EXPECT_EQ(row["local"], shipped.size());
        EXPECT_FALSE(row.contains("coming"));
    }
    // An answer without the demo would skip every check in the loop, so its presence is checked
    // separately.
    EXPECT_TRUE(listed);
}

TEST(DefaultEngine, IsThePlayerInTheApplicationsEngineFolderOnceAnEmulatorIsThere) {
    std::string application = makeTempFolder();
    std::string launcherFolder = application + "/bin";
    std::string playerFolder = application + "/Resources/engine/Orvane Project Player.app/Contents/MacOS";
    std::filesystem::create_directories(launcherFolder);
    std::filesystem::create_directories(playerFolder);
    std::ofstream(playerFolder + "/hopshim") << "the shim alone is no emulator";
    // The player's folder alone does not count: without the player itself the search falls back to
    // the installed emulator.
    EXPECT_EQ(defaultPCSX2(launcherFolder), "/Applications/PCSX2.app/Contents/MacOS/PCSX2");

    std::ofstream(playerFolder + "/OrvanePlayer") << "an emulator";
    std::string found = defaultPCSX2(launcherFolder);
    // Both paths are made canonical because the one found may be spelled differently, for instance
    // with ".." or through a linked temporary folder.
    EXPECT_EQ(std::filesystem::canonical(found), std::filesystem::canonical(playerFolder + "/OrvanePlayer"));
    std::filesystem::remove_all(application);
}
