// Small scoped helpers of the launcher's tests: an environment variable, a
// temporary folder and a small drive, each put back, removed or unmounted
// when the scope ends.
#pragma once

#include "support/launcher_process.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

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

// A small drive (tmpfs) mounted at a fresh folder, which fill() fills to the
// last byte; unmounted when the scope ends. Mounting needs root: mounted()
// says whether it worked.
class SmallDrive {
  public:
    explicit SmallDrive(std::string at, const char *size = "256k") : folder(std::move(at)) {
        std::filesystem::create_directories(folder);
        isMounted = ::geteuid() == 0 && ::mount("tmpfs", folder.c_str(), "tmpfs", 0, (std::string("size=") + size).c_str()) == 0;
    }
    ~SmallDrive() {
        if (isMounted) ::umount2(folder.c_str(), MNT_DETACH);
    }
    SmallDrive(const SmallDrive &) = delete;
    SmallDrive &operator=(const SmallDrive &) = delete;

    bool mounted() const { return isMounted; }
    const std::string &path() const { return folder; }
    // Writes a file until the drive refuses more.
    void fill() const {
        int fd = ::open((folder + "/filler").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        const std::string block(4096, 'f');
        while (fd >= 0 && ::write(fd, block.data(), block.size()) > 0) {
        }
        // The last partial block too.
        while (fd >= 0 && ::write(fd, "f", 1) > 0) {
        }
        if (fd >= 0) ::close(fd);
    }

  private:
    std::string folder;
    bool isMounted = false;
};
