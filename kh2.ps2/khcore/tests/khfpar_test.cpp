// The text-script parser: lines, comments, words, numbers, keyword tables
// and positions.
#include "host/testsupport/consoletest.h"
#include "khcore/khfpar.h"
#include "khcore/khmem.h"
#include "khcore/tests/filetest.h"

#include <cstring>

// A parser over text in memory, which lives as long as the parser.
class Script {
public:
    explicit Script(const std::string &text) : text_(text)
    {
        // The parser is opened in the body because text_ is declared after it: in the initializer
        // list it would be set before text_ holds anything. The file reads the characters of text_
        // in place, not those of the argument, which may be a temporary.
        parser = KhFParOpen(KhMemFileOpen(text_.data(), text_.size(), KHFILE_READ));
    }
    ~Script()
    {
        // KhFParClose leaves the file to whoever opened it, so the file is closed here, and first,
        // while the parser that holds its handle still exists.
        KhFileClose(parser->file);
        KhFParClose(parser);
    }
    // Collects what is left of the script from the current place. The loop can stop at a length of
    // 0 because empty lines are skipped and never returned, so 0 means the end.
    std::vector<std::string> Lines()
    {
        std::vector<std::string> lines;
        while (KhFParGetLine(parser))
            lines.push_back(parser->line);
        return lines;
    }
    // Collects the words left on the current line only. It does not fetch a line, so KhFParGetLine
    // has to come first.
    std::vector<std::string> Words()
    {
        std::vector<std::string> words;
        while (KhFParGetWord(parser))
            words.push_back(parser->word);
        return words;
    }
    KHFPAR *parser;

private:
    std::string text_;
};

using Texts = std::vector<std::string>;

TEST(KhFParGetLine, SkipsCommentAndEmptyLinesWhateverTheLineEnds)
{
    const struct {
        const char *text;
        Texts lines;
    } cases[] = {
        {"one\ntwo\n", {"one", "two"}},
        {"one\r\ntwo\r\n", {"one", "two"}},
        {"; comment\r\n\r\none ;not a comment\n", {"one ;not a comment"}},
        {"\n\n;a\n;b\r\nlast", {"last"}}, // no final line end
        {"   \nx", {"   ", "x"}},          // blanks make a line
        {"a\rb", {"a"}},                   // a carriage return takes the next character
        {";only a comment", {}},
        {"", {}},
    };
    for (const auto &c : cases) {
        Script script(c.text);
        EXPECT_EQ(script.Lines(), c.lines) << c.text;
        EXPECT_EQ(KhFParGetLine(script.parser), 0) << "and 0 again at the end";
    }
}

TEST(KhFParGetLine, CountsEveryLineFromZero)
{
    Script script("first\n; comment\n\nthird\r\n\r\n;\r\nsixth");
    const int numbers[] = {0, 3, 6};
    for (int number : numbers) {
        EXPECT_GT(KhFParGetLine(script.parser), 0);
        EXPECT_EQ(script.parser->line_number, number);
    }
}

TEST(KhFParGetLine, CutsALineAt255Characters)
{
    Script script(std::string(300, 'x') + "\nnext");
    // Of the 300 characters 255 are kept and the other 45 dropped. They do not come back as a line
    // of their own, since the next line read is "next". The word has the same limit, so a line
    // without blanks fits whole.
    EXPECT_EQ(KhFParGetLine(script.parser), 255);
    EXPECT_EQ(std::string(script.parser->line), std::string(255, 'x'));
    EXPECT_EQ(KhFParGetWord(script.parser), 255);
    EXPECT_EQ(script.Lines(), Texts{"next"});
}

TEST(KhFParGetWord, SplitsAtBlanksCommasAndTabsOutsideQuotes)
{
    const struct {
        const char *line;
        Texts words;
    } cases[] = {
        {"tex 3,\"a b\"", {"tex", "3", "a b"}},
        {"a\"b\"c", {"abc"}},
        {"\tx,,y  z,", {"x", "y", "z"}},
        {"\"\"", {}}, // quotes alone make no word
        {"\"open quote, to the end", {"open quote, to the end"}},
        {"   ", {}},
    };
    for (const auto &c : cases) {
        Script script(c.line);
        // The result is not checked, because the row of blanks is also a line, just one without
        // words.
        KhFParGetLine(script.parser);
        EXPECT_EQ(script.Words(), c.words) << c.line;
    }
}

TEST(KhFParGetWord, TakesTheSameWordAgainAfterUnGet)
{
    Script script("first second");
    KhFParGetLine(script.parser);
    KhFParGetWord(script.parser);
    KhFParGetWord(script.parser);
    // Steps back over one word only, so the line yields "second" once more and then ends. "first"
    // does not return.
    KhFParUnGetWord(script.parser);
    EXPECT_EQ(script.Words(), Texts{"second"});
}

TEST(KhFParGetInt, ConvertsTheNextWordUpToTheFirstOtherCharacter)
{
    Script script("12x -7 +3 x 2.9");
    KhFParGetLine(script.parser);
    // "12x" gives 12 and the "x" is used up with its word, so the next call reads "-7". "x" gives
    // 0 and "2.9" gives 2. The last 0 comes from the end of the line, so a 0 alone does not tell a
    // missing number from a real one.
    const int values[] = {12, -7, 3, 0, 2, 0};
    for (int value : values)
        EXPECT_EQ(KhFParGetInt(script.parser), value);

    Script floats("1.5e2 -0.25 7x");
    KhFParGetLine(floats.parser);
    // These values have exact binary forms, so they can be compared for equality. The final 0 is
    // again the end of the line.
    const float expected[] = {150.0f, -0.25f, 7.0f, 0.0f};
    for (float value : expected)
        EXPECT_EQ(KhFParGetFloat(floats.parser), value);
}

// A handler is given nothing but the parser, so it leaves its results in these statics. The test
// clears the call count before use.
static int texture_calls, texture_argument;
// Stands for a typical handler: the keyword is already taken when it is called, and it reads its
// arguments from the rest of the same line.
static void Texture(KHFPAR *parser)
{
    texture_calls++;
    texture_argument = KhFParGetInt(parser);
}
static void Ignore(KHFPAR *) {}
// A row of nulls ends a table, so an empty table is that row alone.
static const KHFPARCOM commands[] = {{"tex", Texture}, {"frame", Ignore}, {nullptr, nullptr}};
static const KHFPARCOM empty_table[] = {{nullptr, nullptr}};

TEST(KhFParInterpretWord, CallsTheHandlerOfTheTopTableIgnoringCase)
{
    // "TEX" must match "tex" whatever its case, while "texture" must not match merely because it
    // begins with "tex".
    Script script("TEX 42\nunknown 1\ntexture 2");
    texture_calls = 0;
    KhFParGetLine(script.parser);
    KhFParGetWord(script.parser);
    // A failed interpretation leaves the current word in place, so the same "TEX" is found below,
    // once a table has been pushed.
    EXPECT_EQ(KhFParInterpretWord(script.parser), 0) << "no table yet";
    EXPECT_EQ(KhFParPushCom(script.parser, commands), 0);
    EXPECT_EQ(KhFParInterpretWord(script.parser), 1);
    EXPECT_EQ(texture_argument, 42);
    for (int line = 0; line < 2; line++) {
        KhFParGetLine(script.parser);
        KhFParGetWord(script.parser);
        EXPECT_EQ(KhFParInterpretWord(script.parser), 0);
    }
    EXPECT_EQ(texture_calls, 1);
    KhFParPushCom(script.parser, empty_table);
    EXPECT_EQ(KhFParInterpretWord(script.parser), 0);
}

TEST(KhFParPushCom, HoldsEightTables)
{
    Script script("");
    // A push returns the new table's index, 0 to 7. The ninth returns -1 and changes neither the
    // tables nor the depth.
    for (int depth = 0; depth < KHFPAR_TABLES; depth++)
        EXPECT_EQ(KhFParPushCom(script.parser, commands), depth);
    EXPECT_EQ(KhFParPushCom(script.parser, empty_table), -1);
    EXPECT_EQ(script.parser->tables[7], commands) << "the stack unchanged";
    EXPECT_EQ(script.parser->depth, 7);
    // A pop returns the depth left after it, so removing the last table gives -1. A pop from an
    // empty stack gives -2, which keeps the two cases apart.
    for (int depth = 7; depth >= 0; depth--)
        EXPECT_EQ(KhFParPopCom(script.parser), depth - 1);
    EXPECT_EQ(KhFParPopCom(script.parser), -2) << "nothing left to remove";
    EXPECT_EQ(script.parser->depth, -1);
}

TEST(KhFParSetPos, ReturnsReadingToTheRecordedPlaceInAnyChunk)
{
    std::string text;
    for (int i = 0; i < 1000; i++)
        text += "line " + std::to_string(i) + "\n"; // about 9 KB: three chunks
    Script script(text);
    KhFParGetLine(script.parser);
    KHFPARPOS early;
    KhFParGetPos(script.parser, &early);
    EXPECT_EQ(early.line_number, 0);
    KhFParGetWord(script.parser);
    for (int i = 1; i < 900; i++)
        KhFParGetLine(script.parser);
    EXPECT_STREQ(script.parser->line, "line 899");
    KHFPARPOS late;
    KhFParGetPos(script.parser, &late);
    KhFParGetLine(script.parser);

    KhFParSetPos(script.parser, &early); // outside the buffer: read again from the file
    KhFParGetLine(script.parser);
    EXPECT_STREQ(script.parser->line, "line 1");
    KhFParSetPos(script.parser, &late);
    KhFParGetLine(script.parser);
    EXPECT_STREQ(script.parser->line, "line 900");
    // Reading on from the restored place must cross into the remaining text without losing or
    // repeating a line, and still find the end of the file.
    for (int i = 901; i < 1000; i++)
        KhFParGetLine(script.parser);
    EXPECT_STREQ(script.parser->line, "line 999");
    EXPECT_EQ(KhFParGetLine(script.parser), 0);
}

TEST(KhGetChar, GivesTheFileCharacterByCharacterThenZero)
{
    Script script("a\xFF");
    EXPECT_EQ(KhGetChar(script.parser), 'a');
    // The byte 0xFF comes back as -1, an ordinary character here. Only 0 means the end, so a
    // caller must not test for a negative value.
    EXPECT_EQ(KhGetChar(script.parser), -1);
    EXPECT_EQ(KhGetChar(script.parser), 0);
}

TEST(KhFParCreate, OwnsItsFileAndFailsWithoutOne)
{
    PutHostFile("SCRIPT.ATS", "tex 1\n");
    // Measured before the failed open as well, so the final comparison covers both calls: neither
    // the missing script nor the destroyed parser may leave memory allocated.
    int before = totalloc;
    EXPECT_EQ(KhFParCreate("missing.ats"), nullptr);
    KHFPAR *parser = KhFParCreate("script.ats");
    ASSERT_NE(parser, nullptr);
    EXPECT_EQ(parser->file_size, 6);
    // The length returned leaves out the line end: five characters from a file of six bytes.
    EXPECT_EQ(KhFParGetLine(parser), 5);
    EXPECT_STREQ(parser->line, "tex 1");
    KhFParDestroy(parser);
    EXPECT_EQ(totalloc, before);
    KHFILE file = KhFileOpen("script.ats", KHFILE_READ);
    EXPECT_EQ(file, 1) << "the file was closed";
    KhFileClose(file);
}
