// Reports: their exact forms, the limits, halting, the debug counter and the
// error file.
#include "host/hostconsole.h"
#include "host/hostfile.h"
#include "host/testsupport/consoletest.h"
#include "khcore/kherror.h"
#include "khcore/khfile.h"
#include "khcore/tests/filetest.h"
#include "khcore/tests/firstreport.h"

#include <sstream>
#include <string>

using Messages = std::vector<std::string>;

static std::string ErrorFile(const std::string &name = "KH2.ERR") { return HostFileBytes(name); }

static void SetErrorFile(const std::string &text) { PutHostFile("KH2.ERR", text); }

// The lines of a text, each cut after the reporter's "file(line) : ".
static Messages MessagesOf(const std::string &text)
{
    Messages messages;
    std::istringstream lines(text);
    // getline takes off the line feed only, so the carriage return of a debug message's CR LF is
    // still there to remove.
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // Cuts at the first " : ", which each line must hold: "KhWarning - w(1) : hello" gives
        // "hello", and a later " : " stays in the message.
        messages.push_back(line.substr(line.find(" : ") + 3));
    }
    return messages;
}

// What the file system reports around the first report's emptying of kh2.err.
static const Messages error_file_emptied = {"opening file host:KH2.ERR ok!(1)", "closing file (1)"};

// Takes the first list by value, so the shared error_file_emptied is not changed by the appending.
static Messages Joined(Messages first, const Messages &then)
{
    first.insert(first.end(), then.begin(), then.end());
    return first;
}

// Reports after the first one of the run.
class KhReports : public testing::Test {
protected:
    // Runs before each case but empties kh2.err only in the first one of the process; after that
    // it is one more debug message, made before the case starts its capture.
    void SetUp() override { MakeTheFirstReport(); }
};

TEST_F(KhReports, WarningPrintsTheFileAfterTheLastBackslashTheLineAndTheMessage)
{
    // The path is cut after its last backslash, so one that ends in a backslash leaves an empty
    // name. The last message goes in as an argument of "%s", so its own percent signs must come
    // out unchanged.
    const struct {
        const char *path;
        int line;
        const char *message;
        const char *printed;
    } cases[] = {
        {"..\\kh2.ps2\\khcore\\khmem", 385, "low", "KhWarning - khmem(385) : low\n"},
        {"plain.c", 3, "whole path", "KhWarning - plain.c(3) : whole path\n"},
        {"ends\\", -1, "empty name", "KhWarning - (-1) : empty name\n"},
        {"a\\b", 7, "100%d %s", "KhWarning - b(7) : 100%d %s\n"},
    };
    for (const auto &test : cases) {
        ConsoleCapture console;
        KhWarningProlog(test.path, test.line)("%s", test.message);
        EXPECT_EQ(console.Text(), test.printed);
    }
    ConsoleCapture console;
    KhWarningProlog("w", 1)("%d-%s", 12, "x");
    EXPECT_EQ(console.Text(), "KhWarning - w(1) : 12-x\n");
}

TEST_F(KhReports, ErrorPrintsAndHalts)
{
    ConsoleCapture console;
    EXPECT_THROW(KhErrorProlog("..\\game\\crate", 12)("bad crate %d", 4), HostHalted);
    EXPECT_EQ(console.Text(), "KhError - crate(12) : bad crate 4\n");
}

TEST_F(KhReports, AssertionHaltsWithAssert)
{
    ConsoleCapture console;
    // The report carries the line of the KH_ASSERT itself, so this line must stay directly above
    // it.
    int line = __LINE__ + 1;
    EXPECT_THROW(KH_ASSERT("..\\x\\mod", 1 + 1 == 3), HostHalted);
    EXPECT_EQ(console.Text(), "KhError - mod(" + std::to_string(line) + ") : assert\n");
    // A true condition must not halt; a throw from here would fail the case.
    KH_ASSERT("..\\x\\mod", true);
}

TEST_F(KhReports, WithoutPrintingAnErrorStillHalts)
{
    ConsoleCapture console;
    // The switch is global and is set back below, before the text is checked, so that later cases
    // print again. Halting must not depend on it.
    allow_printf = 0;
    EXPECT_THROW(KhErrorProlog("e", 1)("silent"), HostHalted);
    KhWarningProlog("w", 2)("silent");
    KhDebugMsgProlog("d", 3)("silent");
    allow_printf = 1;
    EXPECT_EQ(console.Text(), "");
}

TEST_F(KhReports, DebugMessagesAreNumberedAndEndInCrLf)
{
    ConsoleCapture console;
    KhDebugMsgProlog("..\\a\\one", 5)("first %s", "%d");
    KhDebugMsgProlog("two", 6)("second");
    std::string text = console.Text();
    // The number fills the first five characters. Only its step is fixed: the second message must
    // carry first + 1.
    int first = std::stoi(text.substr(0, 5)); // earlier tests may have counted
    char expected[100];
    snprintf(expected, sizeof expected,
             "%05d KhDebugMsg - one(5) : first %%d\r\n%05d KhDebugMsg - two(6) : second\r\n", first,
             first + 1);
    EXPECT_EQ(text, expected);
}

TEST_F(KhReports, AreCutAtTheirLimits)
{
    // 5000 characters exceed each message limit tested below, and 400 exceed the limit of the part
    // before the message.
    const std::string longtext(5000, 'x');
    const std::string longpath(400, 'p');
    ConsoleCapture console;

    EXPECT_THROW(KhErrorProlog("e", 1)("%s", longtext.c_str()), HostHalted);
    // The limit of 4095 counts the message alone; the prefix and the line end come on top of it.
    EXPECT_EQ(console.Text(), "KhError - e(1) : " + std::string(4095, 'x') + "\n");

    // Starts the capture afresh, so that the next check sees only the report that follows.
    HostConsoleCapture(1);
    KhWarningProlog("w", 1)("%s", longtext.c_str());
    EXPECT_EQ(console.Text(), "KhWarning - w(1) : " + std::string(1023, 'x') + "\n");

    HostConsoleCapture(1);
    KhWarningProlog(longpath.c_str(), 1)("m");
    // Here the prefix is cut, to 255 characters in all: "KhWarning - " takes 12, so 243 of the 400
    // path characters remain and the "(1) : " is lost. The message still follows in full.
    EXPECT_EQ(console.Text(), ("KhWarning - " + longpath).substr(0, 255) + "m\n");

    HostConsoleCapture(1);
    KhDebugMsgProlog("d", 1)("%s", longtext.c_str());
    std::string line = console.Text();
    // For debug messages the limit covers the whole line: 5 digits, 21 characters of prefix, 995
    // of the text and the CR LF make 1023. The text is what gets shortened, so the line end
    // survives.
    EXPECT_EQ(line.size(), 1023u);
    EXPECT_EQ(line.substr(5, 21), " KhDebugMsg - d(1) : ");
    EXPECT_EQ(line.substr(1021), "\r\n");
}

TEST_F(KhReports, AssertMsgPrintsTheWholePathWithoutHaltingOrLineEnd)
{
    ConsoleCapture console;
    // Called without EXPECT_THROW, so a halt here would fail the case.
    KhAssertMsg("..\\kh2.ps2\\khcore\\khlist", 40, "node != 0");
    EXPECT_EQ(console.Text(), "KhAssert - ..\\kh2.ps2\\khcore\\khlist(40) : assert(node != 0) failed!");
}

TEST(KhDebugMsgProlog, TheThirdMessageOfARunIs00003)
{
    // The message counter and the emptying of kh2.err happen once per process, so exact numbers
    // can be checked only in a new one.
    InFreshProcess([] {
        ConsoleCapture console;
        // Opening and closing kh2.err take numbers 1 and 2, so this message gets 3. The warning
        // after it takes none, and the last message gets 4.
        KhDebugMsgProlog("..\\kh2.ps2\\khcore\\khmem", 1)("one");
        KhWarningProlog("w", 2)("not counted");
        KhDebugMsgProlog("b", 3)("two %d", 2);
        std::string text = console.Text();
        // Compares only up to the bracket, which leaves out the line number within the file
        // system's source.
        EXPECT_EQ(text.substr(0, 26), "00001 KhDebugMsg - khfile(") << "the file system's opening of kh2.err";
        EXPECT_NE(text.find("\r\n00003 KhDebugMsg - khmem(1) : one\r\n"
                            "KhWarning - w(2) : not counted\n"
                            "00004 KhDebugMsg - b(3) : two 2\r\n"),
                  std::string::npos)
            << text;
        EXPECT_EQ(console.Messages(), Joined(error_file_emptied, {"one", "not counted", "two 2"}));
    });
}

TEST(KhErrorFile, TheFirstReportEmptiesItOnceAndStillNamesItsCaller)
{
    InFreshProcess([] {
        SetErrorFile("from the last run");
        ConsoleCapture console;
        KhWarningProlog("..\\game\\first", 12)("hello");
        EXPECT_EQ(console.Messages(), Joined(error_file_emptied, {"hello"}));
        // The file system reports in the middle of this report, yet the name and line printed must
        // still be those given here, on a line of their own.
        EXPECT_NE(console.Text().find("\nKhWarning - first(12) : hello\n"), std::string::npos);
        EXPECT_EQ(ErrorFile(), "");

        // Filled again after the first report: a warning, an error and a debug message must then
        // all leave the text alone.
        SetErrorFile("kept");
        KhWarningProlog("w", 1)("again");
        EXPECT_THROW(KhErrorProlog("e", 1)("again"), HostHalted);
        KhDebugMsgProlog("d", 1)("again");
        EXPECT_EQ(ErrorFile(), "kept");
    });
}

TEST(KhErrorFile, TakesDebugMessagesInsteadOfTheConsoleWhenSwitchedOn)
{
    InFreshProcess([] {
        SetErrorFile("from the last run");
        // Switched on before the first report, so the messages about emptying the file end up in
        // the file as well.
        errmsg_to_file = 1;
        ConsoleCapture console;
        KhDebugMsgProlog("..\\a\\f", 1)("one");
        KhDebugMsgProlog("g", 2)("two %s", "%d");
        EXPECT_EQ(console.Text(), "");
        // The messages of the writes themselves are neither written nor printed.
        std::string file = ErrorFile();
        EXPECT_EQ(MessagesOf(file), Joined(error_file_emptied, {"one", "two %d"}));
        // The numbers 3 and 4 follow each other directly, so the messages dropped during the
        // writes do not use up numbers either.
        EXPECT_NE(file.find("\r\n00003 KhDebugMsg - f(1) : one\r\n00004 KhDebugMsg - g(2) : two %d\r\n"),
                  std::string::npos);
    });
}

TEST(KhErrorFile, IsLookedUpInTheWorkingFolder)
{
    InFreshProcess([] {
        // Written in lower case but reported as LOGS\KH2.ERR; the check on its contents below
        // shows that this file is the one emptied.
        PutHostFile("logs/kh2.err", "old");
        KhFileSetCurrentDirectory("logs");
        ConsoleCapture console;
        KhWarningProlog("w", 1)("hello");
        EXPECT_EQ(console.Messages()[0], "opening file host:LOGS\\KH2.ERR ok!(1)");
        EXPECT_EQ(ErrorFile("logs/kh2.err"), "");
    });
}

// Each in a fresh process, where the first report is still to come.
static void ExpectReportingToGoOnWithout(const char *path)
{
    ConsoleCapture console;
    KhWarningProlog("w", 1)("shown");
    // With the file unavailable, a debug message meant for it is lost without a halt and does not
    // fall back to the console.
    errmsg_to_file = 1;
    KhDebugMsgProlog("d", 2)("dropped");
    std::string failed = std::string("!!!!!!!!!!!!!!!!!!! opening file ") + path + " failed!!!!!!!!!!!!!!!!!!!!1";
    // The exact list also shows that the failed opening is reported once, not again for the second
    // report.
    EXPECT_EQ(console.Messages(), (Messages{failed, "shown"}));
}

TEST(KhErrorFile, ReportingGoesOnWhenTheHostFolderCannotBeWritten)
{
    InFreshProcess([] {
        // A root folder that does not exist makes the opening of kh2.err fail.
        HostFileSetHostRoot("/nonexistent/host");
        ExpectReportingToGoOnWithout("host:KH2.ERR");
    });
}

TEST(KhErrorFile, ReportingGoesOnOnTheReadOnlyDisc)
{
    InFreshProcess([] {
        // Makes the disc the current device, so the name takes the disc's form, with a backslash
        // and ";1".
        KhFileInitEx(KHFILE_CDROM, 0);
        ExpectReportingToGoOnWithout("cdrom0:\\KH2.ERR;1");
    });
}
