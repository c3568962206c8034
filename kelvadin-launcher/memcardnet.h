// The emulator's first memory card: its raw pages' error correction, the
// console's scrambled network-settings records, and the repair that swaps a
// record naming a fixed DNS server for a plain DHCP one.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

// The console's rotation counts for its network records, one per word index
// modulo 24; only each value modulo 16 counts.
using McRotationTable = std::array<uint64_t, 24>;
// The shipped table, in memcardrotation.cpp alone so a deployment can replace it.
extern const McRotationTable mcRotationTable;

// Chunks over all whole, non-erased pages whose stored check bytes match
// the computed ones (good) and those that do not (bad).
struct McECCCount {
    long long good = 0;
    long long bad = 0;
};
McECCCount mcCheckECC(std::string_view image);
// The three check bytes of one 128-byte chunk.
std::array<uint8_t, 3> mcChunkECC(const uint8_t *chunk);

// Big-endian 16-bit words through the rotation table; an odd last byte is dropped.
std::string mcDecode(std::string_view bytes, const McRotationTable &counts);
std::string mcEncode(std::string_view bytes, const McRotationTable &counts);

// engineDataDir()/memcards/Mcd001.ps2
std::string mcCardPath();
// Repairs the card at mcCardPath() with the shipped table. Returns the
// error text, empty when repaired, when there was nothing to repair and when
// there is no card.
std::string mcRepairNetConfig();
std::string mcRepairNetConfig(const std::string &cardPath, const McRotationTable &counts);
