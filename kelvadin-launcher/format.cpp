// Printf-style formatting for log lines and messages.
#include "format.h"

#include <cinttypes>
#include <cstdio>

namespace fmtarg {

namespace {

// Integer and fraction of value / unit, the fraction without trailing zeros.
std::string fixedUnits(uint64_t value, uint64_t unit, const char *suffix) {
    std::string out = std::to_string(value / unit);
    uint64_t rest = value % unit;
    if (rest) {
        // Adding the unit keeps the leading zeros of the fraction: 1050 with unit 1000 leaves 50,
        // 1050 as text without its first digit is "050", and the result is "1.05". This needs a
        // unit that is a power of ten.
        std::string frac = std::to_string(rest + unit).substr(1);
        while (!frac.empty() && frac.back() == '0') frac.pop_back();
        out += "." + frac;
    }
    return out + suffix;
}

} // namespace

std::string durationText(std::chrono::nanoseconds d) {
    long long ns = d.count();
    if (ns == 0) return "0s";
    std::string sign = ns < 0 ? "-" : "";
    // Negated as unsigned, because the smallest signed value has no positive counterpart and
    // negating it directly would overflow.
    uint64_t u = ns < 0 ? 0 - static_cast<uint64_t>(ns) : static_cast<uint64_t>(ns);
    if (u < 1000) return sign + std::to_string(u) + "ns";
    if (u < 1000000) return sign + fixedUnits(u, 1000, "µs");
    if (u < 1000000000) return sign + fixedUnits(u, 1000000, "ms");
    uint64_t hours = u / 3600000000000ULL;
    u %= 3600000000000ULL;
    uint64_t minutes = u / 60000000000ULL;
    u %= 60000000000ULL;
    std::string out = sign;
    if (hours) out += std::to_string(hours) + "h";
    // Minutes are written even when 0 once there are hours: 3600 seconds give "1h0m0s", 90 seconds
    // give "1m30s".
    if (hours || minutes) out += std::to_string(minutes) + "m";
    return out + fixedUnits(u, 1000000000, "s");
}

std::string pointerText(const void *p) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "0x%" PRIxPTR, reinterpret_cast<uintptr_t>(p));
    return buf;
}

std::string floatText(double d) {
    char buf[64];
    // %g keeps six significant digits, so 1234567 becomes "1.23457e+06".
    std::snprintf(buf, sizeof buf, "%g", d);
    return buf;
}

std::string apply(std::string_view format, const std::vector<Arg> &args) {
    std::string out;
    size_t next = 0;
    for (size_t i = 0; i < format.size(); ++i) {
        char c = format[i];
        // A "%" that ends the format has no verb and is copied as it stands.
        if (c != '%' || i + 1 == format.size()) {
            out += c;
            continue;
        }
        // Skip flags and widths such as %05d or %ld: the plain form is used.
        size_t j = i + 1;
        std::string flags;
        while (j < format.size() && std::string_view("0123456789-+ #.l").find(format[j]) != std::string_view::npos)
            flags += format[j++];
        if (j == format.size()) {
            out += format.substr(i);
            break;
        }
        char verb = format[j];
        // Moves to the verb, so the loop's own step goes on behind it. This comes before "%%" is
        // handled, which uses up no argument.
        i = j;
        if (verb == '%') {
            out += '%';
            continue;
        }
        // Too few arguments leave a mark in the text, such as "%!d(MISSING)", instead of reading
        // past the list. Surplus arguments are ignored.
        if (next >= args.size()) {
            out += std::string("%!") + verb + "(MISSING)";
            continue;
        }
        const Arg &arg = args[next++];
        switch (verb) {
        case 'q':
            out += arg.isString ? quoteText(arg.text) : arg.text;
            break;
        case 'x':
        case 'X':
            if (arg.isInteger) {
                char buf[32];
                std::snprintf(buf, sizeof buf, verb == 'x' ? "%llx" : "%llX", arg.integer);
                out += buf;
            } else {
                // Anything but an integer is written byte by byte, two digits each: "AZ" gives
                // "415a". The bytes are unsigned so that one above 0x7F is not sign-extended into
                // more digits.
                for (unsigned char b : arg.text) {
                    char buf[4];
                    std::snprintf(buf, sizeof buf, verb == 'x' ? "%02x" : "%02X", b);
                    out += buf;
                }
            }
            break;
        case 'd':
            // Only a plain width, with or without leading zeros, is honoured: "%05d" with 42
            // builds "%05lld" and gives "00042". Other flags fall through to the plain text.
            if (arg.isInteger && !flags.empty() && flags.find_first_not_of("0123456789") == std::string::npos) {
                char buf[64], form[16];
                std::snprintf(form, sizeof form, "%%%slld", flags.c_str());
                std::snprintf(buf, sizeof buf, form, arg.integer);
                out += buf;
                break;
            }
            out += arg.text;
            break;
        default:
            out += arg.text;
        }
    }
    return out;
}

} // namespace fmtarg

std::string quoteText(std::string_view s) {
    std::string out = "\"";
    size_t i = 0;
    while (i < s.size()) {
        unsigned char c = s[i];
        // Length of a valid UTF-8 sequence starting here, 0 when invalid.
        size_t n = 0;
        if (c >= 0x80) {
            // The lead byte gives the length. C0 and C1 could only begin overlong forms, and bytes
            // above F4 would pass U+10FFFF, so they stay invalid.
            if (c >= 0xC2 && c <= 0xDF) n = 2;
            else if (c >= 0xE0 && c <= 0xEF) n = 3;
            else if (c >= 0xF0 && c <= 0xF4) n = 4;
            // A sequence cut off by the end of the text is invalid; this test also keeps the reads
            // of the following bytes in range.
            if (n && i + n > s.size()) n = 0;
            for (size_t k = 1; n && k < n; ++k)
                if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) n = 0;
            // The second byte rules out what the length cannot: after E0 overlong forms, after ED
            // the surrogates U+D800 to U+DFFF.
            if (n == 3 && ((c == 0xE0 && static_cast<unsigned char>(s[i + 1]) < 0xA0) ||
                           (c == 0xED && static_cast<unsigned char>(s[i + 1]) >= 0xA0)))
                n = 0;
            // Likewise for four bytes: after F0 overlong forms, after F4 values beyond U+10FFFF.
            if (n == 4 && ((c == 0xF0 && static_cast<unsigned char>(s[i + 1]) < 0x90) ||
                           (c == 0xF4 && static_cast<unsigned char>(s[i + 1]) >= 0x90)))
                n = 0;
            if (n) {
                out.append(s.substr(i, n));
                i += n;
                continue;
            }
        }
        char buf[8];
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\a': out += "\\a"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\v': out += "\\v"; break;
        default:
            // Reached by control bytes, DEL and bytes of invalid UTF-8. Only one byte is escaped
            // before the scan resumes, so a lone C3 before "a" gives "\xc3a" and the "a" is kept.
            if (c < 0x20 || c >= 0x7F) {
                std::snprintf(buf, sizeof buf, "\\x%02x", c);
                out += buf;
            } else {
                out += static_cast<char>(c);
            }
        }
        ++i;
    }
    return out + "\"";
}
