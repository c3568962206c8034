// Shared by the sound module's tests: the module loaded from a disc folder
// under the test clock, a bound client, and raw command batches.
#pragma once
#include "gamelib/siop/siop.h"

#include "host/hostfile.h"
#include "host/hostiop.h"
#include "host/iop/iopkernel.h"
#include "host/iop/iopsd.h"
#include "host/testsupport/consoletest.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace iop;

enum { SERVER = 0x12345, BATCH_BYTES = 2048, REPLY_BYTES = 512 };

typedef struct COMMAND {
    int code;
    std::vector<int> args;
} COMMAND;

typedef std::vector<unsigned short> WORDS;
typedef std::vector<int> STATUS;

inline std::string HostPath(const std::string &name) { return std::string(HostFileHostRoot()) + "/" + name; }

// A disc holding the module's file, the module loaded from it, a client bound.
inline void StartModule(HOSTSIFCLIENT *client)
{
    IopClockUse(IOP_CLOCK_TEST);
    fs::create_directories(HostPath("disc/SYS"));
    std::ofstream(HostPath("disc/SYS/STREAM.IRX")) << "module";
    ASSERT_EQ(HostFileSetDiscRoot(HostPath("disc").c_str()), 1);
    ASSERT_GT(sceSifLoadModule("cdrom0:\\SYS\\STREAM.IRX;1", 0, nullptr), 0);
    ASSERT_EQ(HostSifBindRpc(client, SERVER), 0);
    ASSERT_NE(client->server, 0u);
}

inline WORDS Batch(const std::vector<COMMAND> &commands)
{
    WORDS words = {(unsigned short)commands.size()};
    for (const COMMAND &command : commands) {
        words.push_back((unsigned short)command.code);
        words.push_back((unsigned short)command.args.size());
        for (int arg : command.args)
            words.push_back((unsigned short)arg);
    }
    return words;
}

// One waiting call with the words at the start of a 2,048-byte request.
inline STATUS CallWords(HOSTSIFCLIENT *client, const WORDS &words, unsigned int function = 0)
{
    unsigned char request[BATCH_BYTES] = {};
    memcpy(request, words.data(), std::min(sizeof request, words.size() * 2));
    STATUS reply(REPLY_BYTES / 4, 0x5A5A5A5A);
    EXPECT_EQ(HostSifCallRpc(client, function, HOST_SIF_WAIT, request, sizeof request, reply.data(), REPLY_BYTES), 0);
    return reply;
}

inline STATUS Call(HOSTSIFCLIENT *client, const std::vector<COMMAND> &commands)
{
    return CallWords(client, Batch(commands));
}

inline STATUS Poll(HOSTSIFCLIENT *client) { return Call(client, {{9, {0xFFFF}}}); }


inline SDWRITE Param(unsigned int selector, unsigned int value) { return {SD_LOG_PARAM, selector, value}; }
inline SDWRITE Switch(unsigned int selector, unsigned int value) { return {SD_LOG_SWITCH, selector, value}; }
inline SDWRITE Addr(unsigned int selector, unsigned int value) { return {SD_LOG_ADDR, selector, value}; }
inline SDWRITE Attr(unsigned int selector, unsigned int value) { return {SD_LOG_CORE_ATTR, selector, value}; }
