// The main of every 32-bit test program: the fresh-process server first, then
// the console's memory, a host device folder of its own, halts and exits that
// throw, and the tests.
#include "host/hostconsole.h"
#include "host/hostfile.h"
#include "host/hostmem.h"
#include "host/testsupport/consoletest.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <unistd.h>

static char host_folder[] = "/tmp/kh-host-XXXXXX";
static pid_t host_folder_owner;

// A forked death test that exits must leave its parent's folder alone.
static void RemoveHostFolder(void)
{
    if (getpid() == host_folder_owner)
        std::filesystem::remove_all(host_folder);
}

static int RunTests(int argc, char **argv)
{
    HostMapConsoleMemory();
    if (!mkdtemp(host_folder)) {
        perror("host folder");
        return 1;
    }
    HostFileSetHostRoot(host_folder);
    host_folder_owner = getpid();
    atexit(RemoveHostFolder);
    HostSetHaltHook([] { throw HostHalted{}; });
    HostSetExitHook([](int status) { throw HostExited{status}; });
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

int main(int argc, char **argv)
{
    // ctest's run of all the program's cases at once (host/testsupport/batchcase).
    static const char batch_flag[] = "--case_batch=";
    if (argc == 2 && strncmp(argv[1], batch_flag, strlen(batch_flag)) == 0)
        return RunCaseBatch(RunTests, argv[0], argv[1] + strlen(batch_flag));
    StartFreshProcessServer(RunTests, argv[0]);
    return RunTests(argc, argv);
}
