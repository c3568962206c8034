// The emulator's first memory card: check bytes of its raw pages, the
// console's scrambled network records, and the repair of a record that names
// a fixed DNS server.
#include "memcardnet.h"
#include "enginedata.h"
#include "files.h"
#include "logging.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <vector>

namespace {

constexpr size_t pageBytes = 528;
constexpr size_t chunkBytes = 128;
constexpr size_t chunksPerPage = 4;
constexpr size_t eccOffset = 512;
constexpr size_t eccBytes = 3 * chunksPerPage;  // spare bytes 12..15 are never touched

// The console's record asking for DHCP, with a comment saying why.
constexpr std::string_view dhcpRecord =
    "# <Sony Computer Entertainment Inc.>\n"
    "\n"
    "type nic\n"
    "dhcp\n"
    "#  nameserver comes from dhcp\n";
static_assert(dhcpRecord.size() == 82);
// A record's first words, compared before decoding it at all.
constexpr size_t patternBytes = 16;
constexpr std::string_view needle = "nameserver add ";

struct EccTables {
    uint8_t parity[256];
    uint8_t column[256];
    EccTables() {
        const uint8_t masks[7] = {0x55, 0x33, 0x0F, 0x00, 0xAA, 0xCC, 0xF0};
        for (int b = 0; b < 256; ++b) parity[b] = static_cast<uint8_t>(__builtin_popcount(b) & 1);
        for (int b = 0; b < 256; ++b) {
            column[b] = 0;
            for (int k = 0; k < 7; ++k) column[b] |= static_cast<uint8_t>(parity[b & masks[k]] << k);
        }
    }
};
const EccTables ecc;

bool erasedPage(const uint8_t *page) {
    return std::all_of(page + eccOffset, page + eccOffset + eccBytes, [](uint8_t b) { return b == 0xFF; });
}

// n is 0..15.
uint16_t rotateLeft(uint16_t v, unsigned n) { return static_cast<uint16_t>((v << n) | (v >> ((16 - n) & 15))); }
uint16_t rotateRight(uint16_t v, unsigned n) { return rotateLeft(v, (16 - n) & 15); }

template <typename WordMap>
std::string mapWords(std::string_view bytes, const McRotationTable &counts, WordMap map) {
    std::string out(bytes.size() & ~size_t(1), '\0');
    for (size_t k = 0; 2 * k < out.size(); ++k) {
        auto word = static_cast<uint16_t>(static_cast<uint8_t>(bytes[2 * k]) << 8 | static_cast<uint8_t>(bytes[2 * k + 1]));
        word = map(word, static_cast<unsigned>(counts[k % counts.size()] % 16));
        out[2 * k] = static_cast<char>(word >> 8);
        out[2 * k + 1] = static_cast<char>(word);
    }
    return out;
}

// Whether the record at the page starts with the pattern and decodes to hold the needle.
bool holdsNameServer(std::string_view card, size_t page, std::string_view pattern, const McRotationTable &counts) {
    return card.compare(page, patternBytes, pattern) == 0 &&
           mcDecode(card.substr(page, dhcpRecord.size()), counts).find(needle) != std::string::npos;
}

} // namespace

std::array<uint8_t, 3> mcChunkECC(const uint8_t *chunk) {
    // Line parity 0 is the XOR of NOT j over the same bytes as line parity 1,
    // so it is line parity 1 with every bit flipped when an odd number of
    // bytes took part.
    uint8_t x = 0, l1 = 0, odd = 0;
    for (size_t j = 0; j < chunkBytes; ++j) {
        uint8_t b = chunk[j];
        uint8_t p = ecc.parity[b];
        x ^= ecc.column[b];
        l1 ^= static_cast<uint8_t>(j) & static_cast<uint8_t>(-p);
        odd ^= p;
    }
    uint8_t l0 = l1 ^ static_cast<uint8_t>(-odd);
    return {static_cast<uint8_t>(0x77 ^ x), static_cast<uint8_t>(~l0 & 0x7F), static_cast<uint8_t>(~l1 & 0x7F)};
}

McECCCount mcCheckECC(std::string_view image) {
    McECCCount count;
    const auto *bytes = reinterpret_cast<const uint8_t *>(image.data());
    for (size_t o = 0; o + pageBytes <= image.size(); o += pageBytes) {
        const uint8_t *page = bytes + o;
        if (erasedPage(page)) continue;
        for (size_t i = 0; i < chunksPerPage; ++i) {
            std::array<uint8_t, 3> triple = mcChunkECC(page + i * chunkBytes);
            if (std::equal(triple.begin(), triple.end(), page + eccOffset + 3 * i)) ++count.good;
            else ++count.bad;
        }
    }
    return count;
}

std::string mcDecode(std::string_view bytes, const McRotationTable &counts) {
    return mapWords(bytes, counts, [](uint16_t w, unsigned n) { return rotateRight(static_cast<uint16_t>(~w), n); });
}

std::string mcEncode(std::string_view bytes, const McRotationTable &counts) {
    return mapWords(bytes, counts, [](uint16_t w, unsigned n) { return static_cast<uint16_t>(~rotateLeft(w, n)); });
}

std::string mcCardPath() { return (std::filesystem::path(engineDataDir()) / "memcards" / "Mcd001.ps2").string(); }

std::string mcRepairNetConfig() { return mcRepairNetConfig(mcCardPath(), mcRotationTable); }

std::string mcRepairNetConfig(const std::string &cardPath, const McRotationTable &counts) {
    std::string card;
    if (!readFileBytes(cardPath, card)) return "";
    if (card.empty() || card.size() % pageBytes != 0) return "not a raw memory card image";

    const std::string record = mcEncode(dhcpRecord, counts);
    const std::string_view pattern = std::string_view(record).substr(0, patternBytes);
    std::vector<size_t> pages;
    for (size_t o = 0; o + dhcpRecord.size() <= card.size(); o += pageBytes)
        if (holdsNameServer(card, o, pattern, counts)) pages.push_back(o);
    if (pages.empty()) return "";

    const McECCCount before = mcCheckECC(card);
    if (before.good == 0 || before.good < 100 * before.bad)
        return kdformat("cannot reproduce this card's error correction (%d ok, %d bad); leaving it alone", before.good,
                        before.bad);

    std::string copy = card;
    for (size_t o : pages) {
        copy.replace(o, record.size(), record);
        auto *page = reinterpret_cast<uint8_t *>(copy.data() + o);
        for (size_t i = 0; i < chunksPerPage; ++i) {
            std::array<uint8_t, 3> triple = mcChunkECC(page + i * chunkBytes);
            std::copy(triple.begin(), triple.end(), page + eccOffset + 3 * i);
        }
    }
    const McECCCount after = mcCheckECC(copy);
    if (after.bad != before.bad)
        return kdformat("refusing to write: error correction would go from %d to %d bad chunks", before.bad, after.bad);

    if (std::string error = writeFileSynced(cardPath + ".before-dnsfix.bak", card, 0644); !error.empty())
        return "could not save a copy of the card first: " + error;
    if (std::string error = writeThroughTemp(cardPath, copy); !error.empty()) {
        // The writer keeps a temporary file after a failed rename; a stray
        // card image is not worth keeping.
        ::unlink((cardPath + ".tmp").c_str());
        return error;
    }
    logf("[memcard] removed a dead name server from the console's network settings (%d copies, %d pages, check "
         "bytes %d good / %d bad, unchanged)",
         pages.size(), pages.size(), after.good, after.bad);
    return "";
}
