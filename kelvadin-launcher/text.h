// Small text helpers shared by the launcher's areas.
#pragma once

#include <string>
#include <string_view>

// Without leading and trailing white space (blank, tab, CR, LF, VT, FF).
std::string trimSpace(std::string_view s);
// ASCII letters lower-cased, every other byte unchanged.
std::string lowerASCII(std::string_view s);
// A whole decimal integer with an optional sign, nothing around it; false
// when the text is not one or does not fit.
bool parseInteger(std::string_view s, long long &value);
// Every byte but letters, digits and "-._~" as %XX: fit for one path
// element or one query value of a URL.
std::string percentEncode(std::string_view s);
// The same with blanks as "+": one value of a URL's query.
std::string queryEscape(std::string_view value);
