/*
 * Checks the texts kdformat produces for durations, quoted strings and plain values, which have
 * the form of Go's fmt package. The tests share no state, and each compares complete output.
 */
#include "format.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

// Smaller units stay once a larger one appears, so 3600 s is "1h0m0s". 3723.5 s splits into 3600 +
// 120 + 3.5 and prints as "1h2m3.5s".
TEST(Format, DurationsNameTheirLargestUnitFirst) {
    struct Case {
        std::chrono::nanoseconds in;
        const char *out;
    } cases[] = {
        {0ns, "0s"},           {150ms, "150ms"},      {1500us, "1.5ms"},      {999ms, "999ms"},
        {1s, "1s"},            {1500ms, "1.5s"},      {90s, "1m30s"},         {3600s, "1h0m0s"},
        {3723s + 500ms, "1h2m3.5s"}, {-2s, "-2s"},   {800ns, "800ns"},       {2500ns, "2.5µs"},
    };
    for (const Case &c : cases) EXPECT_EQ(kdformat("%s", c.in), c.out) << c.out;
}

// Valid UTF-8 passes unchanged, while bytes that form no complete character are escaped singly: E2
// 82 lacks its third byte and becomes "\xe2\x82".
TEST(Format, QuotesTextWithBackslashEscapes) {
    struct Case {
        std::string in;
        const char *out;
    } cases[] = {
        {"plain", "\"plain\""},
        {"a\"b\\c", "\"a\\\"b\\\\c\""},
        {"line\nfeed\ttab\r", "\"line\\nfeed\\ttab\\r\""},
        {std::string("nul\0x", 5), "\"nul\\x00x\""},
        {"caf\xC3\xA9", "\"caf\xC3\xA9\""},
        {"bad\xFF", "\"bad\\xff\""},
        {"cut\xE2\x82", "\"cut\\xe2\\x82\""},
    };
    for (const Case &c : cases) EXPECT_EQ(kdformat("%q", c.in), c.out);
}

TEST(Format, PrintsValuesInTheirPlainForm) {
    EXPECT_EQ(kdformat("%v %v %d %s", true, 42, -7, std::string("x")), "true 42 -7 x");
    EXPECT_EQ(kdformat("%v", std::vector<std::string>{"a", "b c"}), "[a b c]");
    EXPECT_EQ(kdformat("%v", std::vector<int>{}), "[]");
    EXPECT_EQ(kdformat("%05d|%x|%%", 42, 255), "00042|ff|%");
    EXPECT_EQ(kdformat("after %dms", 3 * 150), "after 450ms");
    // A verb without an argument leaves a visible marker in the text.
    EXPECT_EQ(kdformat("%s and %s", "one"), "one and %!s(MISSING)");
}
