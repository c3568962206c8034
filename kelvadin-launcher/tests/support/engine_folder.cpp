#include "support/engine_folder.h"
#include "support/launcher_process.h"
#include "support/processes.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

EngineFolder::EngineFolder() : root(makeTempFolder()) {
    // A copy rather than a link, so the running program's path lies under root, where the
    // destructor looks.
    fs::copy_file(KD_STAND_IN_BIN, executable());
    fs::create_directories(root + "/inis");
    fs::create_directories(biosFolder());
    std::ofstream(ini()) << "[UI]\nStartFullscreen = true\n";
    // The smallest image the launcher counts as a usable BIOS: 3 MiB.
    std::ofstream(biosFolder() + "/scph.bin", std::ios::binary) << std::string(3 << 20, '\0');
}

EngineFolder::~EngineFolder() {
    // A stand-in still running must not outlive the test, nor one started
    // that has not written its record yet: found by its executable.
    endProcesses([&] { return processesRunningFrom(root); });
    // With an error code, a failed removal cannot throw from the destructor.
    std::error_code ec;
    fs::remove_all(root, ec);
}

void EngineFolder::behave(const std::string &directives) const {
    std::ofstream(root + "/stand-in-behaviour.txt") << directives << "\n";
}

// A line that fails to parse stays as a discarded value and still counts as a start.
std::vector<nlohmann::json> EngineFolder::starts() const {
    std::vector<nlohmann::json> lines;
    std::istringstream in(readFile(root + "/stand-in-record.jsonl"));
    std::string line;
    while (std::getline(in, line)) lines.push_back(nlohmann::json::parse(line, nullptr, false));
    return lines;
}

bool EngineFolder::waitForStarts(size_t count, int timeoutMs) const {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (starts().size() < count) {
        // Checked after the count, so records already there pass even with a time-out of 0.
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// Lines come back unparsed, a last one without its newline included.
std::vector<std::string> EngineFolder::keys() const {
    std::vector<std::string> lines;
    std::istringstream in(readFile(root + "/stand-in-keys.log"));
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}
