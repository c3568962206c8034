// The launcher's entry and exit.
#pragma once

#include <string>

// Runs the start-up steps in order and never returns: the process ends when
// the window closes, on SIGINT or SIGTERM, or when no port can be bound.
[[noreturn]] void runLauncher();

// True when a launcher answers "/whoami" at the loopback "host:port".
bool isOurServer(const std::string &hostPort);

// Tells the hub that this machine left voice, waiting at most 2 s.
void voiceStopOnExit();
