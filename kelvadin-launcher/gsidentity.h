// The game-service identity: the profile this installation plays online
// with, its sign-in save state and the starter memory card from the account
// server, and the save state placed in the slot the emulator boots from.
#pragma once

#include <string>

// "gamespy.json" in the config folder, mode 0600.
struct gsIdentity {
    std::string profileid;  // decimal digits
    std::string nick;
};

// The profile in use: the file's, else KD_GS_PROFILEID and KD_GS_NICK, else
// the shared built-in one, field by field. Cached until gsSaveIdentity.
gsIdentity gsLoad();
// Writes "gamespy.json" and drops the cached record. Error text, empty on
// success.
std::string gsSaveIdentity(const std::string &profileid, const std::string &nick);

// Gives the installation a profile of its own, with its save state and the
// starter card, when "gamespy.json" does not exist yet. Logs only.
void gsEnsureProvisioned();

// "login.p2s" in the config folder, and the starter card "Mcd001.ps2" unless
// a card exists. Each arrives through ".tmp" and one rename and must be at
// least 1 MiB. Error text, empty on success.
std::string gsFetchSavestate(const std::string &profileid);
std::string gsFetchMemcard();

struct LoginState {
    int slot = 0;  // save-state slot to boot from; 0 with err when none
    std::string err;
};
// Copies "login.p2s" into the online title's slot 2, fetching it first when
// missing; falls back to an existing slot-1 state.
LoginState gsEnsureLoginState();

// Copies through target + ".tmp", synced, and one rename. Error text, empty
// on success; the temporary file never stays behind.
std::string copyFileAtomic(const std::string &source, const std::string &target);
