// Host facts, read from sysconf, /proc and /etc/os-release.
#include "hostfacts.h"
#include "diskcheck.h"
#include "files.h"
#include "settings.h"
#include "text.h"

#include <unistd.h>

namespace {

// The processor architecture of this build, in the names the server knows.
const char *buildArch() {
#if defined(__x86_64__)
    return "amd64";
#elif defined(__aarch64__)
    return "arm64";
#elif defined(__i386__)
    return "386";
#else
    // An empty name makes hostSpecs leave "arch" out.
    return "";
#endif
}

// The text of each line, without its line feed.
template <typename Visit>
void eachLine(std::string_view text, Visit visit) {
    // The visitor returns true to stop. A last line without a line feed is still visited, and a
    // final line feed adds no empty line: "a\nb\n" gives "a" and "b".
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        if (visit(text.substr(start, end - start))) return;
        start = end + 1;
    }
}

} // namespace

// Rounds down: 17179869183 bytes, one short of 16 GiB, gives "15".
std::string gibText(uint64_t bytes) { return std::to_string(bytes / (uint64_t(1) << 30)); }

std::string ramGB() {
    long pages = sysconf(_SC_PHYS_PAGES);
    long pageSize = sysconf(_SC_PAGE_SIZE);
    if (pages <= 0 || pageSize <= 0) return "";
    // Both factors are widened first, so the product does not overflow where long has 32 bits.
    // 4000000 pages of 4096 bytes give "15".
    std::string gib = gibText(static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize));
    return gib == "0" ? "" : gib;
}

// The key must match the whole text before the first equals sign, and the first such line ends the
// search. An unquoted value is trimmed; a quoted one ends at its closing quote, so PRETTY_NAME="A
// \"B\"" gives A "B". Inside single quotes a backslash is an ordinary character.
std::string osReleaseValue(std::string_view text, std::string_view key) {
    std::string value;
    eachLine(text, [&](std::string_view line) {
        size_t equals = line.find('=');
        if (equals == std::string_view::npos || line.substr(0, equals) != key) return false;
        std::string_view raw = line.substr(equals + 1);
        char quote = !raw.empty() && (raw[0] == '"' || raw[0] == '\'') ? raw[0] : 0;
        if (!quote) {
            value = trimSpace(raw);
            return true;
        }
        // Inside double quotes a backslash escapes the next character.
        for (size_t i = 1; i < raw.size() && raw[i] != quote; ++i) {
            if (quote == '"' && raw[i] == '\\' && i + 1 < raw.size()) ++i;
            value += raw[i];
        }
        return true;
    });
    return value;
}

std::string osVersion() {
    std::string text;
    if (!readFileBytes("/etc/os-release", text)) return "";
    return osReleaseValue(text, "PRETTY_NAME");
}

std::string cpuBrand(std::string_view cpuinfo) {
    std::string brand;
    eachLine(cpuinfo, [&](std::string_view line) {
        size_t colon = line.find(':');
        // The name is padded before its colon, hence the trim. The entry repeats for each
        // processor, and the first is enough.
        if (colon == std::string_view::npos || trimSpace(line.substr(0, colon)) != "model name") return false;
        brand = trimSpace(line.substr(colon + 1));
        return true;
    });
    return brand;
}

std::map<std::string, std::string> hostSpecs() {
    std::map<std::string, std::string> facts = {{"os", hostOS}};
    auto addNonEmpty = [&facts](const char *name, const std::string &value) {
        if (!value.empty()) facts[name] = value;
    };
    addNonEmpty("arch", buildArch());
    long cores = sysconf(_SC_NPROCESSORS_ONLN);
    if (cores > 0) facts["cores"] = std::to_string(cores);
    std::string cpuinfo;
    if (readFileBytes("/proc/cpuinfo", cpuinfo)) addNonEmpty("cpu", cpuBrand(cpuinfo));
    addNonEmpty("ram", ramGB());
    addNonEmpty("osver", osVersion());
    std::optional<uint64_t> free = diskFree(settings.gamesDir);
    // Zero is left out like an unreadable value, but a small remainder below 1 GiB is reported as
    // "0".
    if (free && *free != 0) facts["disk"] = gibText(*free);
    return facts;
}
