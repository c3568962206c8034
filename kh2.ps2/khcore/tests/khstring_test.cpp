// String copy, append, length and the two searches.
#include "host/testsupport/consoletest.h"
#include "khcore/khstring.h"

#include <cstring>

// Checks the string helpers against literal results. Copy and append share one buffer, each step
// building on the text left by the last, while the searches run from a table of text, pattern and
// expected offset.
TEST(KhStr, CopyAppendAndLength)
{
    char text[16];
    // Without this fill, a zero already in memory could pass for the terminator KhStrCpy must
    // write.
    memset(text, 'x', sizeof text);
    KhStrCpy(text, "abc");
    EXPECT_EQ(std::string(text, 4), std::string("abc\0", 4));
    KhStrCat(text, "de");
    KhStrCat(text, "");
    EXPECT_STREQ(text, "abcde");
    EXPECT_EQ(KhStrLen(text), 5);
    EXPECT_EQ(KhStrLen(""), 0);
}

TEST(KhStr, SearchesFindTheFirstOccurrence)
{
    const struct {
        const char *text;
        const char *pattern;
        int ignorecase;
        int found; // offset into the text, -1 for none
    } cases[] = {
        {"abcabc", "cab", 0, 2},
        {"abcabc", "abc", 0, 0},
        {"abcabc", "bcd", 0, -1},
        {"ab", "abc", 0, -1},
        {"abc", "", 0, 0},
        {"", "", 0, -1},
        {"", "a", 0, -1},
        {"xabcx", "ABC", 0, -1},
        {"xabcx", "ABC", 1, 1},
        {"xAbCx", "aBc", 1, 1},
        {"", "", 1, -1},
        {"abc", "", 1, 0},
        // Only letters fold: '@' and '`' differ by the case bit alone.
        {"x@", "`", 1, -1},
        {"[", "{", 1, -1},
    };
    for (const auto &test : cases) {
        const char *found = test.ignorecase ? KhStrIStr(test.text, test.pattern)
                                            : KhStrStr(test.text, test.pattern);
        // Compares addresses, not text. An empty pattern is found at offset 0 of "abc" but gives
        // null in an empty text.
        EXPECT_EQ(found, test.found < 0 ? nullptr : test.text + test.found)
            << '"' << test.text << "\" \"" << test.pattern << "\" ignorecase " << test.ignorecase;
    }
}
