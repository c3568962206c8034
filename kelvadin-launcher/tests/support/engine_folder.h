// A folder laid out like the emulator's, with the stand-in emulator as its
// executable: inis/PCSX2.ini, bios/ with a usable image, and the stand-in's
// behaviour and records (fakes/stand_in_emulator.cpp).
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

class EngineFolder {
  public:
    EngineFolder();
    ~EngineFolder();
    EngineFolder(const EngineFolder &) = delete;
    EngineFolder &operator=(const EngineFolder &) = delete;

    // The folder and the executable in it, for KD_PCSX2.
    const std::string &folder() const { return root; }
    std::string executable() const { return root + "/emulator"; }
    std::string biosFolder() const { return root + "/bios"; }
    std::string ini() const { return root + "/inis/PCSX2.ini"; }

    // Replaces the behaviour file's directives.
    void behave(const std::string &directives) const;
    // The record lines of the starts so far, oldest first.
    std::vector<nlohmann::json> starts() const;
    // Polls until count starts are recorded; false after the time-out (ms).
    bool waitForStarts(size_t count, int timeoutMs = 5000) const;
    // The key log's lines.
    std::vector<std::string> keys() const;

  private:
    std::string root;
};
