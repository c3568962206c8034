// The launcher's log: "app.log" in the config folder, truncated at start and
// mirrored to standard error; every line starts with date, time and
// microseconds.
#pragma once

#include "format.h"

#include <string>
#include <string_view>

// Creates the config folder, opens "app.log" and writes the first line. When
// the file cannot be opened the log stays on standard error alone.
void setupLogging();

// Writes one line with the time prefix; safe from any thread.
void logLine(std::string_view message);

template <typename... Args>
void logf(std::string_view format, const Args &...args) {
    logLine(kdformat(format, args...));
}

// The prefix "YYYY/MM/DD HH:MM:SS.uuuuuu " of the current local time.
std::string logTimePrefix();
