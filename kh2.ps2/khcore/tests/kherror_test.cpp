// Reports: their exact forms, the limits, halting, the debug counter and the
// error file.
#include "host/hostconsole.h"
#include "host/hostfolder.h"
#include "host/testsupport/consoletest.h"
#include "khcore/kherror.h"

#include <fstream>
#include <sstream>
#include <string>

static std::string ErrorFile()
{
    std::ifstream file(std::string(HostFolderGet()) + "/KH2.ERR", std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

static void SetErrorFile(const std::string &text)
{
    HostFolderWrite("KH2.ERR", text.data(), text.size(), 0);
}

TEST(KhWarningProlog, PrintsTheFileAfterTheLastBackslashTheLineAndTheMessage)
{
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

TEST(KhErrorProlog, PrintsAndHalts)
{
    ConsoleCapture console;
    EXPECT_THROW(KhErrorProlog("..\\game\\crate", 12)("bad crate %d", 4), HostHalted);
    EXPECT_EQ(console.Text(), "KhError - crate(12) : bad crate 4\n");
}

TEST(KhErrorProlog, AssertionHaltsWithAssert)
{
    ConsoleCapture console;
    int line = __LINE__ + 1;
    EXPECT_THROW(KH_ASSERT("..\\x\\mod", 1 + 1 == 3), HostHalted);
    EXPECT_EQ(console.Text(), "KhError - mod(" + std::to_string(line) + ") : assert\n");
    KH_ASSERT("..\\x\\mod", true);
}

TEST(KhErrorProlog, WithoutPrintingStillHalts)
{
    ConsoleCapture console;
    allow_printf = 0;
    EXPECT_THROW(KhErrorProlog("e", 1)("silent"), HostHalted);
    KhWarningProlog("w", 2)("silent");
    KhDebugMsgProlog("d", 3)("silent");
    allow_printf = 1;
    EXPECT_EQ(console.Text(), "");
}

TEST(KhDebugMsgProlog, NumbersEachMessageAndEndsItWithCrLf)
{
    ConsoleCapture console;
    KhDebugMsgProlog("..\\a\\one", 5)("first %s", "%d");
    KhDebugMsgProlog("two", 6)("second");
    std::string text = console.Text();
    int first = std::stoi(text.substr(0, 5)); // earlier tests may have counted
    char expected[100];
    snprintf(expected, sizeof expected,
             "%05d KhDebugMsg - one(5) : first %%d\r\n%05d KhDebugMsg - two(6) : second\r\n", first,
             first + 1);
    EXPECT_EQ(text, expected);
}

TEST(KhErrorReports, AreCutAtTheirLimits)
{
    const std::string longtext(5000, 'x');
    const std::string longpath(400, 'p');
    ConsoleCapture console;

    EXPECT_THROW(KhErrorProlog("e", 1)("%s", longtext.c_str()), HostHalted);
    EXPECT_EQ(console.Text(), "KhError - e(1) : " + std::string(4095, 'x') + "\n");

    HostConsoleCapture(1);
    KhWarningProlog("w", 1)("%s", longtext.c_str());
    EXPECT_EQ(console.Text(), "KhWarning - w(1) : " + std::string(1023, 'x') + "\n");

    HostConsoleCapture(1);
    KhWarningProlog(longpath.c_str(), 1)("m");
    EXPECT_EQ(console.Text(), ("KhWarning - " + longpath).substr(0, 255) + "m\n");

    HostConsoleCapture(1);
    KhDebugMsgProlog("d", 1)("%s", longtext.c_str());
    std::string line = console.Text();
    EXPECT_EQ(line.size(), 1023u);
    EXPECT_EQ(line.substr(5, 21), " KhDebugMsg - d(1) : ");
    EXPECT_EQ(line.substr(1021), "\r\n");
}

TEST(KhAssertMsg, PrintsTheWholePathWithoutHaltingOrLineEnd)
{
    ConsoleCapture console;
    KhAssertMsg("..\\kh2.ps2\\khcore\\khlist", 40, "node != 0");
    EXPECT_EQ(console.Text(), "KhAssert - ..\\kh2.ps2\\khcore\\khlist(40) : assert(node != 0) failed!");
}

TEST(KhDebugMsgProlog, TheThirdMessageOfARunIs00003)
{
    InFreshProcess([] {
        ConsoleCapture console;
        KhDebugMsgProlog("..\\kh2.ps2\\khcore\\khmem", 1)("one");
        KhWarningProlog("w", 2)("not counted");
        KhDebugMsgProlog("b", 3)("two");
        KhDebugMsgProlog("c", 4)("three %d", 3);
        EXPECT_EQ(console.Text(), "00001 KhDebugMsg - khmem(1) : one\r\n"
                                  "KhWarning - w(2) : not counted\n"
                                  "00002 KhDebugMsg - b(3) : two\r\n"
                                  "00003 KhDebugMsg - c(4) : three 3\r\n");
    });
}

TEST(KhErrorFile, TheFirstReportEmptiesItOnceAndStillNamesItsCaller)
{
    InFreshProcess([] {
        SetErrorFile("from the last run");
        ConsoleCapture console;
        KhWarningProlog("..\\game\\first", 12)("hello");
        EXPECT_EQ(console.Text(), "KhWarning - first(12) : hello\n");
        EXPECT_EQ(ErrorFile(), "");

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
        errmsg_to_file = 1;
        ConsoleCapture console;
        KhDebugMsgProlog("..\\a\\f", 1)("one");
        KhDebugMsgProlog("g", 2)("two %s", "%d");
        EXPECT_EQ(console.Text(), "");
        EXPECT_EQ(ErrorFile(), "00001 KhDebugMsg - f(1) : one\r\n00002 KhDebugMsg - g(2) : two %d\r\n");
    });
}

TEST(KhErrorFile, ReportingGoesOnWhenTheFileCannotBeWritten)
{
    InFreshProcess([] {
        HostFolderSet("/nonexistent/host");
        ConsoleCapture console;
        KhWarningProlog("w", 1)("shown");
        errmsg_to_file = 1;
        KhDebugMsgProlog("d", 2)("dropped");
        EXPECT_EQ(console.Text(), "KhWarning - w(1) : shown\n");
    });
}
