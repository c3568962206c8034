// Decoders of single JSON values.
#include "jsonfields.h"

// Checks a JSON value's type before writing to the target, so a false return leaves the caller's
// old value intact.
bool decodeText(const nlohmann::json &value, std::string &text) {
    if (value.is_null()) return true;
    if (!value.is_string()) return false;
    text = value.get<std::string>();
    return true;
}

bool decodeWholeNumber(const nlohmann::json &value, int64_t &number) {
    if (value.is_null()) return true;
    if (!value.is_number_integer()) return false;
    // Without this check 9223372036854775808 would wrap to a negative number in the cast below.
    if (value.is_number_unsigned() && value.get<uint64_t>() > static_cast<uint64_t>(INT64_MAX)) return false;
    number = value.get<int64_t>();
    return true;
}

bool decodeTexts(const nlohmann::json &value, std::vector<std::string> &texts) {
    if (value.is_null()) return true;
    if (!value.is_array()) return false;
    // Filled aside so a bad element leaves texts untouched; a null element stays empty text.
    std::vector<std::string> decoded(value.size());
    for (size_t i = 0; i < decoded.size(); ++i)
        if (!decodeText(value[i], decoded[i])) return false;
    texts = std::move(decoded);
    return true;
}
