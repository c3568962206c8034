// Small text helpers shared by the launcher's areas.
#include "text.h"

#include <charconv>

std::string trimSpace(std::string_view s) {
    const char *space = " \t\r\n\v\f";
    size_t first = s.find_first_not_of(space);
    // Empty or all-blank text ends here, so the second search always finds a character. For " a b
    // " first is 1 and last is 3, which keeps "a b".
    if (first == std::string_view::npos) return "";
    size_t last = s.find_last_not_of(space);
    return std::string(s.substr(first, last - first + 1));
}

std::string lowerASCII(std::string_view s) {
    // Works on bytes and ignores the locale, so UTF-8 sequences pass through intact.
    std::string out(s);
    for (char &c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string percentEncode(std::string_view s) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
        // A plain char may be negative, and shifting it would index outside hex. Byte 0xC3 gives
        // "%C3".
        auto byte = static_cast<unsigned char>(c);
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (plain || c == '-' || c == '.' || c == '_' || c == '~') {
            out += c;
        } else {
            out += '%';
            out += hex[byte >> 4];
            out += hex[byte & 15];
        }
    }
    return out;
}

bool parseInteger(std::string_view s, long long &value) {
    // from_chars takes a minus sign but not a plus sign.
    if (s.starts_with('+') && !s.starts_with("+-")) s.remove_prefix(1);
    auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value);
    // "12x" fails because end stops before the x, yet value is already 12 by then: use it only on
    // true.
    return !s.empty() && error == std::errc() && end == s.data() + s.size();
}

std::string queryEscape(std::string_view value) {
    std::string out;
    for (size_t start = 0;;) {
        size_t blank = value.find(' ', start);
        // For the last piece the count is huge and substr clips it. "a b+c" becomes "a+b%2Bc", so
        // a real plus stays distinct.
        out += percentEncode(value.substr(start, blank - start));
        if (blank == std::string_view::npos) return out;
        out += '+';
        start = blank + 1;
    }
}
