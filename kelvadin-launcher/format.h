// Printf-style formatting for log lines and messages. Verbs: %s and %v (a
// value in its plain form), %d, %x, %q (a double-quoted literal with
// backslash escapes), %p and %%. A duration prints as 1h2m3.5s or 150ms.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace fmtarg {

// One argument, converted to its plain text and, for %d and %x, its integer.
struct Arg {
    std::string text;
    bool isInteger = false;
    long long integer = 0;
    bool isString = false;
};

std::string durationText(std::chrono::nanoseconds d);

// Integers and enums; the overloads below take every other kind.
template <typename T>
Arg make(const T &value);

inline Arg make(const std::string &s) { return {s, false, 0, true}; }
inline Arg make(std::string_view s) { return {std::string(s), false, 0, true}; }
inline Arg make(const char *s) { return {s ? s : "", false, 0, true}; }
inline Arg make(char *s) { return make(static_cast<const char *>(s)); }
template <size_t N>
Arg make(const char (&s)[N]) { return make(static_cast<const char *>(s)); }
inline Arg make(bool b) { return {b ? "true" : "false"}; }

std::string pointerText(const void *p);
std::string floatText(double d);
template <typename T>
Arg make(T *p) { return {pointerText(p)}; }
inline Arg make(double d) { return {floatText(d)}; }
inline Arg make(float f) { return make(static_cast<double>(f)); }

template <typename Rep, typename Period>
Arg make(const std::chrono::duration<Rep, Period> &d) {
    return {durationText(std::chrono::duration_cast<std::chrono::nanoseconds>(d))};
}

template <typename T>
Arg make(const std::vector<T> &list) {
    std::string out = "[";
    for (size_t i = 0; i < list.size(); ++i) {
        if (i) out += ' ';
        out += make(list[i]).text;
    }
    return {out + "]"};
}

template <typename T>
Arg make(const T &value) {
    static_assert(std::is_integral_v<T> || std::is_enum_v<T>, "no plain form for this type");
    long long v = static_cast<long long>(value);
    if constexpr (std::is_unsigned_v<T>)
        return {std::to_string(static_cast<unsigned long long>(value)), true, v};
    return {std::to_string(v), true, v};
}

std::string apply(std::string_view format, const std::vector<Arg> &args);

} // namespace fmtarg

// Quotes text as a double-quoted literal with backslash escapes; invalid
// UTF-8 bytes come out as \x escapes.
std::string quoteText(std::string_view s);

template <typename... Args>
std::string kdformat(std::string_view format, const Args &...args) {
    return fmtarg::apply(format, {fmtarg::make(args)...});
}
