// Start-up steps and services whose areas are not in this launcher yet. Each
// is a named no-op that says so in the log; the area that provides it takes
// its entry out of this file.
#pragma once

#include <string>

void keepRelaysMeasured();
void gsEnsureProvisioned();
void keepLANAddressPublished();

// Called for every game; silent until their areas exist.
struct NetConfig {
    std::string device;  // the network adapter used
    std::string err;
};
// Writes the emulator's network section and repairs the memory card.
NetConfig configurePCSX2Online(const std::string &dns);
// Sets or clears the warning that the network settings failed.
void netConfigWarn(bool on);
struct LoginState {
    int slot = 0;  // save-state slot to boot from; 0 with err when none
    std::string err;
};
// Places the online sign-in save state.
LoginState gsEnsureLoginState();
