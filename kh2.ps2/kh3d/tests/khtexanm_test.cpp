// The texture-animation assembler, the loaded-program list and program files.
#include "kh3d/khtexanm.h"

#include "host/testsupport/consoletest.h"
#include "kh3d/tests/animtest.h"
#include "kh3d/tests/texanimtest.h"
#include "khcore/tests/firstreport.h"

#include <cstdint>

// Each test begins with an empty program list and no global labels. The reset only forgets
// programs and does not free them, so a test destroys those that the engine allocated for it.
struct KhTexAnimAssemblerTest : testing::Test {
    void SetUp() override { KhTexAnimProgSysInit(); }
};

TEST_F(KhTexAnimAssemblerTest, AScriptOfOnlyANameIsAnEmptyProgram)
{
    KHTEXANIMPROG *prog = Assemble("scriptname blink\n");
    ASSERT_NE(prog, nullptr);
    EXPECT_STREQ(prog->name, "blink");
    EXPECT_EQ(prog->length, 0);
    for (int bit = 0; bit < 32; bit++) {
        // -1 marks a signal bit without an entry, since 0 is a valid code position.
        EXPECT_EQ(prog->on_entry[bit], -1);
        EXPECT_EQ(prog->off_entry[bit], -1);
    }
    EXPECT_EQ(prog->on_mask | prog->off_mask, 0u);
    EXPECT_EQ(prog->xdef_count, 0);
    EXPECT_EQ(sys_progs, prog);
    // Names are found without regard to case.
    EXPECT_EQ(KhTexAnimProgFind("BLINK"), prog);
    EXPECT_EQ(KhTexAnimProgFind("wink"), nullptr);
    // Assembled without a caller's buffer, the program lies in a block of the engine's own, and
    // this flag records that.
    EXPECT_EQ(prog->flags, KHTEXANIMPROG_ENGINE);
    KhTexAnimProgDestroy(prog);
    EXPECT_EQ(sys_progs, nullptr);
}

TEST_F(KhTexAnimAssemblerTest, AssemblesEveryCommandAsWrittenByHand)
{
    // The script mixes line endings, commas, letter case, surplus words and an unknown line, none
    // of which may reach the code.
    const char *script = "; every command\r\n"
                         "scriptname \"all of them\"\r\n"
                         "on 1\r\n"
                         "top:\n"
                         "  TEX 3\n"
                         "  texadj -1, 0, 5\n"
                         "\n"
                         "  wait 4 2\n"
                         "  rate 2, 0 ignored\n"
                         "  xdef shared\n"
                         "  label middle\n"
                         "  btex >= 3 top\n"
                         "  btex != 1 middle\n"
                         "  btex <> 1 Middle\n"
                         "  gosub sub\n"
                         "  repeat 0 3\n"
                         "  repend\n"
                         "  repeat 2\n"
                         "  untiltex = 4\n"
                         "  xref shared\n"
                         "  xref other\n"
                         "off 3\n"
                         "  GoTo top\n"
                         "sub:\n"
                         "  ret\n"
                         "  end\n"
                         "  nonsense words are skipped\n";
    KHTEXANIMPROG *prog = Assemble(script);
    // Labels become word positions: top is 0, middle is 12 and sub is 42, so gosub sub gives 8,
    // 42. A repeat count of 0 is stored as -1, and a missing second operand as 0. The commands
    // xdef, on and off emit nothing and note the current position instead.
    const std::vector<int> expected = {0, 3,  1, -1, 0, 5,  2,  4,  2,  5,  2, 0, 9,  4,  3, 0,  9, 5, 1,  12, 9, 5,
                                       1, 12, 8, 42, 11, -1, 3, 12, 11, 2, 0, 13, 0, 4, 15, 0, 15, 1, 7, 0,  10, 14};
    EXPECT_EQ(Code(prog), expected);
    EXPECT_STREQ(prog->name, "all of them");
    EXPECT_EQ(prog->on_mask, 1u << 1);
    EXPECT_EQ(prog->on_entry[1], 0);
    EXPECT_EQ(prog->off_mask, 1u << 3);
    EXPECT_EQ(prog->off_entry[3], 40);
    EXPECT_EQ(prog->xdef_count, 1);
    EXPECT_EQ(prog->xdef_id[0], 0);
    EXPECT_EQ(prog->xdef_pos[0], 12);
    // The xdef and the xref of shared use one entry; other is the second.
    EXPECT_EQ(xdeflabtabcnt, 2);
    KhTexAnimProgDestroy(prog);
}

TEST_F(KhTexAnimAssemblerTest, ReadsConditionsFromTheirFirstCharacters)
{
    // A lone exclamation mark already means not equal, so the equals sign after it adds nothing.
    // After < and > the second character does decide.
    const struct {
        const char *word;
        int code;
    } cases[] = {{"=", 0}, {"==", 0}, {"<", 1}, {">", 2}, {"<=", 3}, {">=", 4}, {"<>", 5}, {"!=", 5}, {"!", 5}};
    for (const auto &c : cases) {
        KHTEXANIMPROG *prog = Assemble(std::string("untiltex ") + c.word + " 7\n");
        EXPECT_EQ(Code(prog), (std::vector<int>{13, c.code, 7})) << c.word;
        KhTexAnimProgDestroy(prog);
    }
}

TEST_F(KhTexAnimAssemblerTest, ResolvesLabelsForwardWithoutCaseAndCutToTwentyCharacters)
{
    KHTEXANIMPROG *prog = Assemble("goto later\n"
                                   "tex 1\n"
                                   "Later:\n"
                                   "gosub abcdefghijklmnopqrstXYZ\n"
                                   "abcdefghijklmnopqrstuvwxy:\n"
                                   "end\n");
    // The goto is patched with 4, the position behind its own two words and those of tex. Both
    // long names are cut to the letters a to t, so they are one label at position 6.
    EXPECT_EQ(Code(prog), (std::vector<int>{7, 4, 0, 1, 8, 6, 14}));
    EXPECT_EQ(labtabcnt, 2);
    KhTexAnimProgDestroy(prog);
}

TEST_F(KhTexAnimAssemblerTest, GlobalLabelsAreSharedUntilTheReset)
{
    KHTEXANIMPROG *sender = Assemble("xref wake\nend\n", nullptr, "a.ats");
    // WAKE was numbered 0 when the sender mentioned it, before any program defined it. The name
    // other comes first in this script but is new, so it gets 1.
    KHTEXANIMPROG *receiver = Assemble("end\nxdef other\nxdef WAKE\ntex 2\n", nullptr, "b.ats");
    EXPECT_EQ(Code(sender), (std::vector<int>{15, 0, 14}));
    EXPECT_EQ(receiver->xdef_count, 2);
    EXPECT_EQ(receiver->xdef_id[1], 0) << "the id the sender was given";
    // Both definitions stand behind the single word of end, so a signal would resume at the tex
    // command.
    EXPECT_EQ(receiver->xdef_pos[1], 1);
    EXPECT_EQ(sys_progs, receiver);
    EXPECT_EQ(receiver->next, sender);
    KhTexAnimProgSysInit();
    EXPECT_EQ(sys_progs, nullptr);
    EXPECT_EQ(xdeflabtabcnt, 0);
    // The reset took both programs off the list without freeing them; destroying them must also
    // work when they are no longer linked.
    KhTexAnimProgDestroy(sender);
    KhTexAnimProgDestroy(receiver);
}

TEST_F(KhTexAnimAssemblerTest, PlacesProgramsOneAfterAnotherInACallersBuffer)
{
    alignas(16) static unsigned char buffer[2048];
    void *cursor = buffer + 1;
    KHTEXANIMPROG *first = Assemble("tex 1\n", &cursor);
    EXPECT_EQ((void *)first, (void *)(buffer + 4));
    // The cursor is first rounded up to a multiple of 4. The program then takes a 440-byte header
    // and two code words of 2 bytes, which ends it at 448.
    EXPECT_EQ(cursor, (void *)(buffer + 4 + 440 + 4));
    KHTEXANIMPROG *second = Assemble("repend\n", &cursor, "second.ats");
    EXPECT_EQ((void *)second, (void *)(buffer + 448));
    // A single word makes 442 bytes. The cursor stops right at the end, and rounding is left to
    // the next program.
    EXPECT_EQ(cursor, (void *)(buffer + 448 + 442));
    EXPECT_EQ(second->flags & KHTEXANIMPROG_ENGINE, 0);
    EXPECT_EQ(KhTexAnimProgReadScript(&cursor, "missing.ats"), nullptr);
    EXPECT_EQ(cursor, (void *)(buffer + 448 + 442)) << "not advanced for a missing script";
    EXPECT_EQ(sys_progs, second);
    KhTexAnimProgRelease();
    EXPECT_EQ(sys_progs, nullptr);
}

TEST_F(KhTexAnimAssemblerTest, CreatedProgramsAreNotLinkedAndEngineOwnedOnesAreFreed)
{
    int before = LiveBlocks();
    KHTEXANIMPROG *prog = KhTexAnimProgCreate(nullptr, 16, "a name longer than thirty-one characters");
    // 31 characters are kept in the name.
    EXPECT_STREQ(prog->name, "a name longer than thirty-one c");
    EXPECT_EQ(prog->on_entry[5], -1);
    // Unlike the assembler, plain creation leaves the list alone.
    EXPECT_EQ(sys_progs, nullptr);
    KhTexAnimProgDestroy(prog);
    EXPECT_EQ(LiveBlocks(), before);
    KhTexAnimProgInit(nullptr);
}

TEST_F(KhTexAnimAssemblerTest, AProgramFileReadsBackAndACutOneIsRefused)
{
    MakeTheFirstReport();
    KHTEXANIMPROG *prog = Assemble("scriptname saved\non 4\ntex 2\nxdef there\nthere:\nwait 3 0\ngoto there\n");
    KhTexAnimProgWrite("saved.tap", prog);
    std::string bytes = HostFileBytes("SAVED.TAP");
    // The header, the code words of 2 bytes and 4 closing bytes. This script gives 7 words, so the
    // file has 440 + 14 + 4 = 458 bytes.
    ASSERT_EQ(bytes.size(), 440u + 2 * prog->length + 4);
    alignas(16) static unsigned char buffer[1024];
    void *cursor = buffer + 2;
    KHTEXANIMPROG *back = KhTexAnimProgRead(&cursor, "saved.tap");
    ASSERT_EQ((void *)back, (void *)(buffer + 4));
    EXPECT_EQ(cursor, (void *)(buffer + 4 + bytes.size()));
    // The first 8 bytes hold the links and the last 2 of the header hold the flags. Both depend on
    // where a program was loaded and not on the file.
    EXPECT_EQ(memcmp((char *)back + 8, (char *)prog + 8, 440 - 8 - 2), 0) << "everything but the links and flags";
    EXPECT_EQ(Code(back), Code(prog));
    EXPECT_EQ(back->flags, 0);
    EXPECT_EQ(sys_progs, back);
    EXPECT_EQ(back->next, prog);

    struct Case {
        const char *name;
        std::string bytes;
    };
    std::string long_code = bytes;
    // Byte 436 belongs to the length. 100 words would need 640 bytes, more than the file has.
    long_code[436] = 100;
    std::string many_xdefs = bytes;
    // Byte 432 belongs to the count of global labels, of which a program can hold 32.
    many_xdefs[432] = 33;
    const Case cases[] = {
        {"shorter than the header", bytes.substr(0, 439)},
        {"code cut short", bytes.substr(0, 440 + 2 * prog->length - 1)},
        {"a length past the end", long_code},
        {"too many global labels", many_xdefs},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PutHostFile("bad.tap", c.bytes);
        ConsoleCapture console;
        EXPECT_EQ(KhTexAnimProgRead(nullptr, "bad.tap"), nullptr);
        EXPECT_EQ(EngineMessages(console),
                  std::vector<std::string>{"KhTexAnimProgRead : damaged program file bad.tap"});
        // A refused file must leave the list as it was, with the last good program at its head.
        EXPECT_EQ(sys_progs, back);
    }
    EXPECT_EQ(KhTexAnimProgRead(nullptr, "missing.tap"), nullptr);
    KHTEXANIMPROG *owned = KhTexAnimProgRead(nullptr, "saved.tap");
    EXPECT_EQ(owned->flags, KHTEXANIMPROG_ENGINE);
    KhTexAnimProgDestroy(owned);
    KhTexAnimProgDestroy(prog);
}

TEST(KhTexAnimAssembler, FatalErrors)
{
    // Each script goes one over its limit: 64 labels, 256 global labels, 32 definitions and 292
    // words.
    std::string labels, global_labels, definitions, too_long;
    for (int i = 0; i < 65; i++)
        labels += "l" + std::to_string(i) + ":\n";
    for (int i = 0; i < 257; i++)
        global_labels += "xref g" + std::to_string(i) + "\n";
    for (int i = 0; i < 33; i++)
        definitions += "xdef d" + std::to_string(i) + "\n";
    for (int i = 0; i < 293; i++)
        too_long += "ret\n";
    // The word limit applies to a block allocated by the engine, so only that case asks for one.
    // The 257 xrefs emit 514 words and would hit it before their own limit, so they go into the
    // caller's buffer.
    const struct {
        std::string script;
        bool engine_block;
        std::string message;
    } cases[] = {
        {labels, false, "Tex Anim Assembler Fatal Error: too many labels"},
        {global_labels, false, "Tex Anim Assembler Fatal Error: too many global labels"},
        {"tex 1\n\nbtex ~ 3 top\n", false, "unknown condition '~' at line 3"},
        {too_long, true, "Tex Anim Assembler Fatal Error: program too long"},
        {definitions, false, "Tex Anim Assembler Fatal Error: too many global label definitions"},
        {"; bits\non 32\n", false, "Tex Anim Assembler Fatal Error: signal bit 32 out of range at line 2"},
        {"off -1\n", false, "Tex Anim Assembler Fatal Error: signal bit -1 out of range at line 1"},
        {"goto nowhere\n", false, "Tex Anim Assembler Fatal Error: undefined label 'nowhere'"},
    };
    InFreshProcess([&cases] {
        MakeTheFirstReport();
        alignas(16) static unsigned char buffer[8192];
        for (const auto &c : cases) {
            SCOPED_TRACE(c.message);
            // The halted case before has left labels behind, which would count towards the limits
            // of the next one.
            KhTexAnimProgSysInit();
            void *cursor = buffer;
            ConsoleCapture console;
            EXPECT_THROW(Assemble(c.script, c.engine_block ? nullptr : &cursor), HostHalted);
            EXPECT_EQ(EngineMessages(console), std::vector<std::string>{c.message});
        }
    });
}

TEST_F(KhTexAnimAssemblerTest, AnEngineBlockHoldsTwoHundredAndNinetyTwoWords)
{
    // 292 words of 2 bytes and the 440-byte header make exactly 1024 bytes. One word more is the
    // fatal case above.
    std::string script;
    for (int i = 0; i < 292; i++)
        script += "ret\n";
    KHTEXANIMPROG *prog = Assemble(script);
    EXPECT_EQ(prog->length, 292);
    KhTexAnimProgDestroy(prog);
}
