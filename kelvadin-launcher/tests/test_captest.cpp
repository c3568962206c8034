// Capture test runs with a fake ffmpeg: the variants' argument lists, the
// private output folder, the results, the deadline and a missing tool.
#include "captest.h"
#include "playable.h"
#include "settings.h"
#include "support/inprocess.h"
#include "support/launcher_process.h"
#include "support/scoped.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// An error text longer than the 400 bytes a result keeps.
std::string longErrorText() {
    std::string text;
    // Numbered lines make each stretch of the text different, so a tail cut at the wrong place
    // cannot match. The loop ends after "warning 91" with 1002 bytes.
    for (int i = 0; text.size() < 1000; ++i) text += "warning " + std::to_string(i) + "\n";
    return text;
}

// Private TMPDIR and a fake ffmpeg in it that logs, for each run, the mode
// and entry count of its output file's folder and the folder, then writes
// bytes to its last argument, prints the error text and ends as told.
class CapTestRun : public ::testing::Test {
  protected:
    // The setting is global to the process, so TearDown has to clear it or later tests would run a
    // tool whose folder is gone.
    void SetUp() override { settings.ffmpeg = tool; }
    void TearDown() override { settings.ffmpeg.clear(); }

    // The empty loop over the arguments leaves the last one, the output path, in $last. The folder
    // is logged before the output is written, so an entry count of 0 means nothing was left from
    // an earlier run. The error text sits in single quotes and must not contain one; ending is
    // shell code, run last.
    void fakeTool(int bytes, const std::string &errorText, const std::string &ending) {
        // The stream is a temporary, closed at the end of this statement, so the whole script is
        // written before it is made executable and run.
        std::ofstream(tool) << "#!/bin/sh\n"
                               "for last; do :; done\n"
                               "dir=$(dirname \"$last\")\n"
                               "echo \"$(stat -c %a \"$dir\") $(ls -A \"$dir\" | wc -l) $dir\" >> '"
                            << runLog << "'\n"
                            << "head -c " << bytes << " /dev/zero > \"$last\"\n"
                            << "printf '%s' '" << errorText << "' >&2\n"
                            << ending << "\n";
        ::chmod(tool.c_str(), 0755);
    }
    std::vector<std::string> logLines() const {
        std::vector<std::string> lines;
        std::istringstream in(readFile(runLog));
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    // Must stay the first member: the initializers below read temp.path. Members are destroyed in
    // reverse, so the folder outlives the TMPDIR setting that points into it.
    TempFolder temp;
    ScopedEnv tmpdir{"TMPDIR", temp.path + "/tmp"};
    std::string tool = temp.path + "/ffmpeg";
    std::string runLog = temp.path + "/runs.log";
    // A member only so that the folder TMPDIR names is created along with the fixture; its value
    // is not read.
    const bool madeTmp = fs::create_directory(temp.path + "/tmp");
};

// The order matters, as the tests match variants and results to these names by index.
const char *const variantNames[] = {"A_vt_name", "B_vt_nv12", "C_vt_noscale", "D_vt_nofps_uyvy", "E_x264_nv12"};

} // namespace

TEST(CapVariants, RecordTheXScreenFiveWaysIntoTheGivenFolder) {
    ScopedEnv input("KD_CAPTURE_INPUT", ":7.0");
    using Args = std::vector<std::string>;
    // The duration stands before -i, so ffmpeg applies it to the input and reads 3 seconds of it.
    const Args head = {"-hide_banner", "-loglevel", "warning", "-t", "3", "-f", "x11grab", "-draw_mouse", "0"};
    const Args hardware = {"-c:v", "h264_vaapi", "-realtime", "1", "-b:v", "3000k"};
    // An expected list is head, middle, the hardware options if flagged, then format, overwrite
    // flag and output path. The first two cases are equal on purpose of the comparison: those
    // variants differ only in name and file. The last one brings its own encoder options.
    struct Case {
        Args middle;
        bool hardware;
    } cases[] = {
        {{"-framerate", "30", "-i", ":7.0", "-vf", "scale=960:-2"}, true},
        {{"-framerate", "30", "-i", ":7.0", "-vf", "scale=960:-2"}, true},
        {{"-i", ":7.0"}, true},
        {{"-i", ":7.0", "-vf", "scale=960:-2,format=nv12"}, true},
        {{"-framerate", "30", "-i", ":7.0", "-vf", "scale=960:-2,format=yuv420p", "-c:v", "libx264", "-preset",
          "ultrafast", "-tune", "zerolatency", "-b:v", "3000k"},
         false},
    };
    std::vector<CapVariant> variants = capVariants("/private/out");
    ASSERT_EQ(variants.size(), std::size(cases));
    for (size_t i = 0; i < variants.size(); ++i) {
        SCOPED_TRACE(variantNames[i]);
        EXPECT_EQ(variants[i].name, variantNames[i]);
        Args expected = head;
        expected.insert(expected.end(), cases[i].middle.begin(), cases[i].middle.end());
        if (cases[i].hardware) expected.insert(expected.end(), hardware.begin(), hardware.end());
        for (const char *arg : {"-f", "h264", "-y"}) expected.push_back(arg);
        // The output path has to be the last argument; the fake tool in the tests below finds it
        // by that position.
        expected.push_back(std::string("/private/out/captest_") + variantNames[i] + ".h264");
        EXPECT_EQ(variants[i].args, expected);
    }
}

TEST(CapVariants, TheInputIsTheChosenScreenElseTheDisplay) {
    // An empty variable counts as not set: with both empty the input is :0.0. A chosen screen is
    // passed on unchanged, offset included.
    struct Case {
        const char *chosen, *display, *input;
    } cases[] = {{":3.0+10,20", ":1", ":3.0+10,20"}, {"", ":1", ":1"}, {"", "", ":0.0"}};
    for (const Case &c : cases) {
        ScopedEnv chosen("KD_CAPTURE_INPUT", c.chosen), display("DISPLAY", c.display);
        EXPECT_EQ(captureInput(), c.input) << c.chosen << " " << c.display;
    }
}

TEST(FfmpegPath, TheSettingElseTheSystemsElseTheSearchPath) {
    {
        // Limited to this block so that the second loadSettings reads the environment without it
        // and drops the path chosen here.
        ScopedEnv chosen("KD_FFMPEG", "/opt/tools/ffmpeg");
        loadSettings();
        EXPECT_EQ(ffmpegPath(), "/opt/tools/ffmpeg");
    }
    loadSettings();
    // Rules out an ffmpeg at this place first, so that the expectation below depends only on
    // /usr/bin. The bare name at the end leaves the lookup to the search path.
    ASSERT_FALSE(fs::exists(fs::path(executableDir()) / ".." / "Resources" / "ffmpeg"));
    EXPECT_EQ(ffmpegPath(), fs::exists("/usr/bin/ffmpeg") ? "/usr/bin/ffmpeg" : "ffmpeg");
}

TEST_F(CapTestRun, EachVariantRunsInAPrivateFolderThatIsRemovedAfterwards) {
    std::string errorText = longErrorText();
    fakeTool(1234, errorText, "exit 0");
    std::vector<CapResult> results = capTests();

    ASSERT_EQ(results.size(), std::size(variantNames));
    for (size_t i = 0; i < results.size(); ++i) {
        EXPECT_EQ(results[i].name, variantNames[i]);
        EXPECT_EQ(results[i].bytes, 1234);
        // Text on the error stream alone is no failure: with exit status 0 it appears in tail
        // while err stays empty.
        EXPECT_EQ(results[i].err, "");
        // Of the 1002 bytes the last 400 are kept, from offset 602 on.
        EXPECT_EQ(results[i].tail, errorText.substr(errorText.size() - 400));
    }
    // One folder for the call, mode 0700, empty at each run: every output
    // file is deleted after its run; the folder is gone at the end.
    std::vector<std::string> runs = logLines();
    ASSERT_EQ(runs.size(), std::size(variantNames));
    // A log line reads like "700 0 /path", so the folder is what follows the last space; this
    // needs a temporary path without spaces.
    std::string folder = runs[0].substr(runs[0].rfind(' ') + 1);
    EXPECT_EQ(fs::path(folder).parent_path(), temp.path + "/tmp");
    for (const std::string &run : runs) EXPECT_EQ(run, "700 0 " + folder);
    EXPECT_TRUE(fs::is_empty(temp.path + "/tmp"));
}

TEST_F(CapTestRun, AFailingRunKeepsItsOutputSizeAndSaysHowItEnded) {
    fakeTool(10, "short", "exit 3");
    for (const CapResult &result : capTests()) {
        EXPECT_EQ(result.bytes, 10);
        EXPECT_EQ(result.err, "exit status 3");
        EXPECT_EQ(result.tail, "short");
    }
}

// A killed process is gone only once the kernel has run its exit, which a
// loaded machine can put off for a moment.
static bool goneWithin(pid_t pid, std::chrono::milliseconds limit) {
    auto until = std::chrono::steady_clock::now() + limit;
    // The process is checked before the clock, so one that is already gone gives true even when
    // the limit has passed. The steady clock keeps the wait independent of changes to the system
    // time.
    while (processAlive(pid)) {
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

TEST_F(CapTestRun, AHangingRunIsKilledWithItsChildrenAtTheDeadline) {
    // The hanging part is a child of the tool's own: killing the tool alone
    // would leave it holding the error pipe. Once the tool has printed, it
    // notes its output's name and the child.
    std::string hung = runLog + ".hung";
    // The child inherits the error stream, and wait keeps the tool itself alive. A note looks like
    // "captest_A_vt_name.h264 1234", with the child's process number last.
    fakeTool(77, "before the hang", "sleep 60 & echo \"$(basename \"$last\") $!\" >> '" + hung + "'; wait");
    // The deadline holds for each run, not for the whole call: every one of the results below
    // reports its own 500 ms.
    std::vector<CapResult> results = capTests(500ms);
    ASSERT_EQ(results.size(), std::size(variantNames));
    std::map<std::string, pid_t> hungRuns;
    std::istringstream notes(readFile(hung));
    std::string output;
    for (pid_t child; notes >> output >> child;) hungRuns[output] = child;
    // The note is written after the output and the error text, so a run that has one must show all
    // 77 bytes and the full text. Without a note only err can be checked, as the deadline may have
    // struck earlier.
    for (const CapResult &result : results) {
        SCOPED_TRACE(result.name);
        EXPECT_EQ(result.err, "killed at the deadline of 500 ms");
        auto note = hungRuns.find("captest_" + result.name + ".h264");
        if (note == hungRuns.end()) continue;  // killed before it printed
        EXPECT_EQ(result.bytes, 77);
        EXPECT_EQ(result.tail, "before the hang");
        EXPECT_TRUE(goneWithin(note->second, 5s));
    }
    EXPECT_TRUE(fs::is_empty(temp.path + "/tmp"));
}

TEST_F(CapTestRun, AMissingToolGivesNoBytes) {
    settings.ffmpeg = temp.path + "/no-such-ffmpeg";
    std::vector<CapResult> results = capTests();
    ASSERT_EQ(results.size(), std::size(variantNames));
    for (const CapResult &result : results) {
        EXPECT_EQ(result.bytes, 0);
        // A tool that cannot be started is reported with the system's error text instead of an
        // exit status, and each variant still gets its result.
        EXPECT_EQ(result.err, "cannot start " + settings.ffmpeg + ": No such file or directory");
        EXPECT_EQ(result.tail, "");
    }
    EXPECT_TRUE(fs::is_empty(temp.path + "/tmp"));
}

TEST_F(CapTestRun, WithoutAPrivateFolderNothingRuns) {
    fakeTool(5, "ran", "exit 0");
    // Overrides the fixture's TMPDIR with a path whose parent does not exist either. The tool is
    // in place all the same, so a run would leave the log file that is checked for at the end.
    ScopedEnv missing("TMPDIR", temp.path + "/not/there");
    for (const CapResult &result : capTests()) {
        EXPECT_EQ(result.bytes, 0);
        EXPECT_EQ(result.err, "cannot make a private folder: No such file or directory");
    }
    EXPECT_FALSE(fs::exists(runLog));
}

TEST_F(CapTestRun, TheRouteAnswersTheScreenFlagAndEveryResult) {
    fakeTool(42, "warn", "exit 0");
    // The route's screen flag must be false when no X server answers on this display; the fake
    // tool needs none, so the runs still succeed.
    ScopedEnv noDisplay("DISPLAY", ":4242");
    Response res = callRoute(apiCapTest);
    EXPECT_EQ(res.status, 200);
    nlohmann::json answer = nlohmann::json::parse(res.body);
    EXPECT_EQ(answer["screen"], false);
    // Has to stop the test on a mismatch: indexing a non-const JSON array past its end would add
    // null entries instead of failing.
    ASSERT_EQ(answer["results"].size(), std::size(variantNames));
    // Whole objects are compared, so an additional or missing member in a result fails too.
    for (size_t i = 0; i < std::size(variantNames); ++i)
        EXPECT_EQ(answer["results"][i],
                  (nlohmann::json{{"name", variantNames[i]}, {"bytes", 42}, {"err", ""}, {"tail", "warn"}}));
}
