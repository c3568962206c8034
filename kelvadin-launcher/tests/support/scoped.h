// Small scoped helpers of the launcher's tests: an environment variable and
// a temporary folder, each put back or removed when the scope ends.
#pragma once

#include "support/launcher_process.h"

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

// Sets an environment variable for the test and puts the old value back.
class ScopedEnv {
  public:
    ScopedEnv(const char *name, const std::string &value) : variable(name) {
        if (const char *old = std::getenv(name)) previous = old;
        setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (previous) setenv(variable, previous->c_str(), 1);
        else unsetenv(variable);
    }
    ScopedEnv(const ScopedEnv &) = delete;
    ScopedEnv &operator=(const ScopedEnv &) = delete;

  private:
    const char *variable;
    std::optional<std::string> previous;
};

// A folder of the test's own, removed afterwards.
struct TempFolder {
    std::string path = makeTempFolder();
    ~TempFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};
