// Shared by the sound client's tests: the batch as words, and a clean batch
// and rotation for each case.
#pragma once
#include "gamelib/sound/sound.h"

#include "host/testsupport/consoletest.h"

#include <cstring>
#include <functional>
#include <string>
#include <vector>

typedef std::vector<unsigned short> WORDS;

// Word 0 and the words in use after it.
inline WORDS Queued(void) { return WORDS(senddata, senddata + 1 + IOP_Cnt); }

inline WORDS RequestWords(const std::string &request)
{
    WORDS words(request.size() / 2);
    memcpy(words.data(), request.data(), words.size() * 2);
    return words;
}

class SoundClient : public testing::Test {
protected:
    void SetUp() override
    {
        senddata[0] = 0;
        IOP_Cnt = 0;
        SChan = 4;
    }
};
