// The launcher's side of voice: push-to-talk, the open microphone and its
// muted state, who is speaking, the epoch that tells the page a game ended,
// and the routes the page calls. The room itself lives in the page.
#pragma once

#include "web.h"

#include <cstdint>
#include <string>
#include <vector>

// The mode is push-to-talk and the talk key can be watched.
bool pttActive();
// Sets push-to-talk; a change is told to the page, an unchanged state does
// nothing.
void setPTT(bool down);
bool pttIsDown();

// At most 3 display names, in the page's order.
std::vector<std::string> speakingNow();

struct MicState {
    bool open = false;   // the page's microphone is live
    bool muted = false;
};
MicState micStatus();

// Raised by one each time a game's voice session ends.
uint64_t voiceEpoch();

// Ends voice for a finished game: a new epoch, push-to-talk up, nobody
// speaking, the page told to leave its room and the hub's room note cleared.
void voiceStopForSession(const std::string &reason);
// Room notes that voiceStopForSession is still clearing at the hub.
int roomNotesInFlight();

void apiVoiceToken(const Request &req, Response &res);
void apiVoiceHere(const Request &req, Response &res);
void apiVoiceGone(const Request &req, Response &res);
void apiVoiceSpeaking(const Request &req, Response &res);
void apiVoiceOpenMic(const Request &req, Response &res);
void apiVoiceMic(const Request &req, Response &res);
void apiVoiceState(const Request &req, Response &res);
void apiVoicePrefs(const Request &req, Response &res);
void apiVoicePrefsSet(const Request &req, Response &res);
void apiVoiceDiag(const Request &req, Response &res);
