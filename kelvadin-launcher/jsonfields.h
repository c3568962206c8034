// Decoders of single JSON values into the launcher's records: false when the
// value has the wrong form. A null value leaves the target as it is.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <vector>

bool decodeText(const nlohmann::json &value, std::string &text);
// An integer that fits 64 signed bits; 2.0 and 1e3 are not whole numbers.
bool decodeWholeNumber(const nlohmann::json &value, int64_t &number);
bool decodeTexts(const nlohmann::json &value, std::vector<std::string> &texts);
// An object member by member: take answers whether the member, by its key,
// has the right form; members it does not know it takes as they are.
template <typename Take>
bool decodeObject(const nlohmann::json &value, Take take) {
    if (value.is_null()) return true;
    if (!value.is_object()) return false;
    for (const auto &[key, member] : value.items())
        if (!take(key, member)) return false;
    return true;
}
