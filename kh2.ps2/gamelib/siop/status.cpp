// The status block that answers every call, the voices' key states and the
// load handshake's variables.
#include "gamelib/siop/siop.h"

namespace iop::siop {

enum { REPORTED_SLOTS = 4, KEY_GROUP = 16 };

int ret[STATUS_WORDS];
unsigned char SPU_KeyStatus[VOICES];
int IOPRequestLoad = -1, LoadFromEE = NO_ECHO, MyCounter, LoadEECounter, StreamBusy;

// A voice reserved for a requested stream keeps its state until the stream
// keys it on or the request is cancelled.
void GetChannelStatus(void)
{
    for (int voice = 0; voice < VOICES; voice++)
        if (SPU_KeyStatus[voice] != KEY_STREAM_REQUESTED)
            SPU_KeyStatus[voice] = sceSdGetParam(SdVoiceSelector(SD_ENVELOPE_LEVEL, voice)) ? KEY_SOUNDING : KEY_SILENT;
}

// The stream that asked was stopped: its voice is free again and the start
// hold, if its start set one, is released.
void CancelRequest(void)
{
    SPU_KeyStatus[StreamBuffer[IOPRequestLoad].Channel] = KEY_SILENT;
    IOPRequestLoad = -1;
    LoadFromEE = NO_ECHO;
    SYSTEMWAIT = 0;
}

int AdpcmGetStatus(int)
{
    ret[0] = cd_stage && cd_stream < REPORTED_SLOTS ? cd_stage << (2 * cd_stream) : 0;
    ret[1] = 0;
    for (int slot = 0; slot < REPORTED_SLOTS; slot++) {
        const STREAMDATA &s = StreamBuffer[slot];
        ret[1] |= (s.Status & 1) << slot;
        ret[2 + slot] = s.Channel;
        ret[6 + slot] = s.ID;
        ret[10 + slot] = s.SPUCurrent;
        ret[14 + slot] = s.PlayingHalf;
        ret[18 + slot] = s.KeyStat;
    }
    ret[22] = ResStatus;
    ret[23] = StreamBusy;
    ret[24] = IOPRequestLoad;
    ret[25] = LoadEECounter;
    ret[26] = CD_SPOT_TRANS;
    ret[27] = (int)StreamMemoryEnd;
    ret[28] = StereoStarted;
    // The game unpacks voice 16g + j from bits 31 - 2j and 30 - 2j of word 29 + g.
    for (int group = 0; group < 3; group++) {
        unsigned int packed = 0;
        for (int j = 0; j < KEY_GROUP; j++)
            packed |= (unsigned int)(SPU_KeyStatus[group * KEY_GROUP + j] & 3) << (30 - 2 * j);
        ret[29 + group] = (int)packed;
    }
    return ret[0];
}

} // namespace iop::siop
