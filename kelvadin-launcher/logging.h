// The launcher's log: "app.log" in the config folder, truncated at start
// (never by a second start) and mirrored to standard error; every line
// starts with date, time and microseconds. A run writes at most 10 MB of it,
// then only errors.
#pragma once

#include "format.h"

#include <string>
#include <string_view>

// Creates the config folder, opens "app.log" and writes the first line. When
// the file cannot be opened the log stays on standard error alone.
void setupLogging();
// Opens "app.log" to add lines after those of the launcher that runs
// already, keeping them all.
void joinRunningLog();

// Writes one line with the time prefix; safe from any thread. Past the
// run's limit only error lines are written.
void logLine(std::string_view message);
void logErrorLine(std::string_view message);

// The most bytes of one value a log line holds: a request can carry far more.
inline constexpr size_t logValueLimit = 200;
// The value cut to logValueLimit bytes, never inside a UTF-8 character.
fmtarg::Arg logValue(fmtarg::Arg value);

template <typename... Args>
void logf(std::string_view format, const Args &...args) {
    logLine(fmtarg::apply(format, {logValue(fmtarg::make(args))...}));
}
// For failures: still written once the log has reached its limit.
template <typename... Args>
void logErrorf(std::string_view format, const Args &...args) {
    logErrorLine(fmtarg::apply(format, {logValue(fmtarg::make(args))...}));
}

// Bytes a run writes to the log before it keeps only errors; tests set a
// smaller limit.
void setLogLimit(size_t bytes);

// The prefix "YYYY/MM/DD HH:MM:SS.uuuuuu " of the current local time.
std::string logTimePrefix();
