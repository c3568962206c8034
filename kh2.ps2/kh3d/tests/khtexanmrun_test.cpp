// The texture-animation interpreter: traces of the material's texture id,
// step by step, under programs and signals.
#include "kh3d/khtexanm.h"

#include "host/testsupport/consoletest.h"
#include "kh3d/khmtl.h"
#include "kh3d/tests/animtest.h"
#include "kh3d/tests/texanimtest.h"
#include "khcore/tests/firstreport.h"
#include "khmath/khrand.h"

#include <algorithm>
#include <functional>

// Assembles short scripts, lets the texture-animation interpreter run them and compares the
// texture id left in a material after each update. Constructing a Running puts its animation on
// the global list; Trace then sets a signal word, processes the list once and records the id, for
// as many steps as asked. The list, the signal words and the random state are global, so the
// fixture resets the system and the signals before a test. The fatal cases bypass the list and
// step one environment directly in a fresh process.
static const short frames[] = {100, 101, 102, 103, 104, 105, 106, 107, 108, 109};

// One animation of the ten frames running script, in a list of its own.
struct Running {
    // The animation is created with this member's address and writes the id through it, so a
    // Running must not be copied or moved while its animation is in use.
    KHMTL mtl = {};
    KHTEXANIM *anim;
    explicit Running(const std::string &script, int frame_count = 10)
    {
        // Counts over the whole run, so programs are named run0.ats, run1.ats and so on, and no
        // two share a name.
        static int scripts;
        std::string name = "run" + std::to_string(scripts++) + ".ats";
        anim = KhTexAnimCreate(nullptr, Assemble(script, nullptr, name.c_str()), &mtl, frames, frame_count);
        // No frame has id -1, so a material still at -1 has not been given a frame. It is set
        // after creation, which hides anything creating the animation did to the id.
        mtl.tid = -1;
        KhTexAnimAddList(anim);
    }
    KHTEXANIMENV *Env() const { return anim->env; }
};

struct KhTexAnimRuntimeTest : testing::Test {
    void SetUp() override
    {
        KhTexAnimProgSysInit();
        // Edges come from comparing a new word with the previous one. The first call may still
        // yield falling edges from an earlier test's word; the second compares 0 with 0 and leaves
        // no edge.
        KhTexAnimSetSignals(0);
        KhTexAnimSetSignals(0);
    }
};

// The texture id after each of steps updates, each with its signal word.
static std::vector<int> Trace(const Running &run, int steps, const std::vector<unsigned int> &signals = {})
{
    std::vector<int> tids;
    for (int i = 0; i < steps; i++) {
        // Once the signals run out the last word is repeated, which gives no new edges: {0, 6}
        // over three steps sends 0, 6, 6. With no signals at all each step sends 0.
        KhTexAnimSetSignals(i < (int)signals.size() ? signals[i] : signals.empty() ? 0 : signals.back());
        KhTexAnimProcess();
        tids.push_back(run.mtl.tid);
    }
    return tids;
}

TEST_F(KhTexAnimRuntimeTest, TracesOfTheTextureId)
{
    // A tex or texadj ends its step, and a rate or wait of n adds to that: rate 2 holds a frame
    // for 1 + 2 steps, and wait 2 takes three steps of its own after the tex. A repeat count is
    // likewise one less than the passes made. For texadj 0 2 1 from frame 3, the low bound leaves
    // 3 and the high bound then cuts it to 1, giving 101; the other order would give 102.
    const struct {
        const char *name;
        const char *script;
        std::vector<int> trace;
    } cases[] = {
        {"tex under rate 2 holds three steps", "rate 2 0\ntex 1\ntex 2\nend\n", {101, 101, 101, 102, 102}},
        {"wait 0 only ends the step", "tex 1\nwait 0\ntex 2\nend\n", {101, 101, 102, 102}},
        {"wait 2 holds two more steps", "tex 1\nwait 2\ntex 2\nend\n", {101, 101, 101, 101, 102}},
        {"repeat 2 runs its body three times", "tex 0\nrepeat 2\ntexadj 1 0 9\nrepend\nend\n",
         {100, 101, 102, 103, 103, 103}},
        {"untiltex leaves early", "tex 0\nrepeat 9\ntexadj 1 0 9\nuntiltex >= 2\ntex 7\nend\n",
         {100, 101, 102, 107, 107}},
        {"end parks", "tex 4\nend\ntex 5\n", {104, 104, 104}},
        {"texadj stays at the low end", "tex 0\ntexadj -1 0 5\nend\n", {100, 100, 100}},
        {"texadj takes low, then high", "tex 3\ntexadj 0 2 1\nend\n", {103, 101, 101}},
        {"btex branches on the frame", "tex 2\nbtex = 2 two\ntex 9\ntwo:\ntex 5\nend\n", {102, 105, 105}},
        {"btex falls through", "tex 3\nbtex < 2 two\ntex 9\ntwo:\ntex 5\nend\n", {103, 109, 105}},
        {"gosub returns after itself", "gosub sub\ntex 6\nend\nsub:\ntex 1\nret\n", {101, 106, 106}},
        {"goto loops", "top:\ntex 1\ntex 2\ngoto top\n", {101, 102, 101, 102}},
        {"code run past its end stays there", "tex 1\n", {101, 101, 101}},
        {"an index past the frame count leaves the id", "tex 3\ntex 12\ntex -1\ntex 4\nend\n", {103, 103, 103, 104}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The previous case's Running has gone out of scope without taking its animation off the
        // list, so the system is started anew before another is added.
        KhTexAnimProgSysInit();
        Running run(c.script);
        EXPECT_EQ(Trace(run, (int)c.trace.size()), c.trace);
    }
}

TEST_F(KhTexAnimRuntimeTest, AnIndexPastTheFrameListStillMovesTheCurrentFrame)
{
    // Frame 12 has no entry among ten, so the id stays -1, yet it is remembered: 12 - 3 = 9
    // selects the last entry, 109. Had the frame been dropped or clamped, texadj would start
    // elsewhere.
    Running run("tex 12\ntexadj -3 0 20\nend\n", 10);
    Trace(run, 1);
    EXPECT_EQ(run.Env()->cur_frame, 12);
    EXPECT_EQ(run.mtl.tid, -1);
    Trace(run, 1);
    EXPECT_EQ(run.mtl.tid, 109) << "texadj goes on from the current frame";
}

TEST_F(KhTexAnimRuntimeTest, SignalEdgesEnterTheirEntries)
{
    // The main program parks at its first word without touching the id, so any change from -1
    // comes from a signal entry.
    const char *script = "end\n"
                         "on 1\ntex 1\nend\n"
                         "on 2\ntex 2\nend\n"
                         "off 3\ntex 3\nend\n";
    // Bits are numbered from 0, so 0b110 raises bits 1 and 2 and enters at "on 1". Going from
    // 0b1000 to 0b0100 drops bit 3 and raises bit 2, and "on 2" is taken. Bit 3 rising in the
    // first step does nothing, since it has only an "off" entry.
    const struct {
        const char *name;
        std::vector<unsigned int> signals;
        std::vector<int> trace;
    } cases[] = {
        {"two bits rising: the lower one's entry", {0, 0b110}, {-1, 101}},
        {"a fall and a rise: the rise wins", {0b1000, 0b0100}, {-1, 102}},
        {"a fall alone", {0b1000, 0}, {-1, 103}},
        {"a bit held set triggers once", {0b10, 0b10, 0b10}, {101, 101, 101}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        KhTexAnimProgSysInit();
        // One call is enough here: it makes 0 the previous word, and Trace sets the signals again
        // before processing, which replaces this call's edges.
        KhTexAnimSetSignals(0);
        Running run(script);
        EXPECT_EQ(Trace(run, (int)c.signals.size(), c.signals), c.trace);
    }
}

TEST_F(KhTexAnimRuntimeTest, ASignalEntryClearsTheWaitAndBothStacks)
{
    Running run("on 5\ntex 7\nend\nstart:\ngosub sub\nsub:\nrepeat 3\nwait 100\n", 10);
    // Starts at the label start: tex 7 takes two words and end takes one. From there the program
    // makes a call, opens a loop and begins a long wait, so all three kinds of state are in use
    // when the signal comes.
    run.Env()->pc = 3;
    Trace(run, 2);
    EXPECT_EQ(run.Env()->call_depth, 1);
    EXPECT_EQ(run.Env()->repeat_depth, 1);
    EXPECT_GT(run.Env()->wait, 90);
    KhTexAnimSetSignals(1 << 5);
    KhTexAnimProcess();
    // The id changes in the very update that sees the edge, although most of the wait of 100 was
    // still to run.
    EXPECT_EQ(run.mtl.tid, 107);
    EXPECT_EQ(run.Env()->call_depth, 0);
    EXPECT_EQ(run.Env()->repeat_depth, 0);
}

TEST_F(KhTexAnimRuntimeTest, SetSignalsGivesEdgesOnlyOnChange)
{
    // From 0110 to 1100, bit 3 is newly set and bit 1 newly cleared, while bit 2 is set in both
    // words and so appears in neither edge word.
    KhTexAnimSetSignals(0b0110);
    KhTexAnimSetSignals(0b1100);
    EXPECT_EQ(kta_sig_on, 0b1000u);
    EXPECT_EQ(kta_sig_off, 0b0010u);
    KhTexAnimSetSignals(0b1100);
    EXPECT_EQ(kta_sig_on | kta_sig_off, 0u);
}

TEST_F(KhTexAnimRuntimeTest, RandomRangesDrawFromTheGlobalGenerator)
{
    KhRandSetSeed(nullptr, 12345);
    // Draws from a copy of the seeded state, which predicts the interpreter's draw without using
    // it up.
    int64_t state = global_rand;
    int extra = (int)(KhRand(&state) % 4);
    Running run("wait 1 4\ntex 1\nend\n");
    std::vector<int> trace = Trace(run, 8);
    int first = (int)(std::find(trace.begin(), trace.end(), 101) - trace.begin());
    // The wait is 1 + extra, and a wait of n fills n + 1 steps, so 101 first appears at index 2 +
    // extra. That is at most 5, well inside the eight steps traced.
    EXPECT_EQ(first, 1 + 1 + extra);
    // Equal states mean the program drew exactly one number, and tex with a single frame drew
    // none.
    EXPECT_EQ(global_rand, state);
}

TEST_F(KhTexAnimRuntimeTest, XrefJumpsEveryOtherAnimationThatDefinesTheLabel)
{
    Running sender("xref go\ntex 1\nend\n");
    Running same_scene("end\nxdef go\ntex 5\nend\n");
    Running other_scene("end\nxdef elsewhere\nxdef go\ntex 6\nend\n");
    Running bystander("end\nxdef stay\ntex 7\nend\n");
    // The sender's scene chains same_scene after it; other_scene's list runs first.
    KhTexAnimRemoveList(same_scene.anim);
    // Taken off its own list first, same_scene is reached only through the sender and is stepped
    // once per update, after the jump has been made.
    sender.anim->next = same_scene.anim;
    KhTexAnimProcess();
    EXPECT_EQ(sender.mtl.tid, 101) << "not sent anywhere itself";
    EXPECT_EQ(same_scene.mtl.tid, 105) << "jumped, then stepped later in the same update";
    EXPECT_EQ(other_scene.mtl.tid, -1) << "jumped after its step of this update";
    KhTexAnimProcess();
    EXPECT_EQ(other_scene.mtl.tid, 106);
    EXPECT_EQ(bystander.mtl.tid, -1);
}

TEST_F(KhTexAnimRuntimeTest, ARemovedChainStopsAndKeepsItsLastFrame)
{
    Running run("top:\ntex 1\ntex 2\ngoto top\n");
    Trace(run, 1);
    KhTexAnimRemoveList(run.anim);
    Trace(run, 3);
    EXPECT_EQ(run.mtl.tid, 101);
    // Removing a chain that is no longer listed is accepted and leaves the list empty.
    KhTexAnimRemoveList(run.anim);
    EXPECT_EQ(ktal_first, nullptr);
}

TEST_F(KhTexAnimRuntimeTest, ASixtyFifthListIsNotAdded)
{
    // Pointers are kept because the animations hold the addresses of the materials, which a
    // growing vector of Running objects would move.
    std::vector<Running *> runs;
    for (int i = 0; i < 65; i++)
        runs.push_back(new Running("tex 1\nend\n"));
    KhTexAnimProcess();
    // Index 63 is the sixty-fourth list and the last that fits; the next one is left out and its
    // material is not touched.
    EXPECT_EQ(runs[63]->mtl.tid, 101);
    EXPECT_EQ(runs[64]->mtl.tid, -1);
    for (Running *run : runs) {
        KhTexAnimDestroy(run->anim);
        delete run;
    }
}

TEST_F(KhTexAnimRuntimeTest, ResetsAndIdleEnvironments)
{
    Running run("tex 1\nrate 4 0\ntex 2\nend\n");
    Trace(run, 2);
    KhTexAnimRestart();
    EXPECT_EQ(run.Env()->pc, 0);
    EXPECT_EQ(run.Env()->rate, 0);
    EXPECT_EQ(run.Env()->cur_frame, 0);
    // The second step left frame 2 held for four more steps by the rate, so getting 101 at once
    // shows that the hold was cleared along with the program counter.
    Trace(run, 1);
    EXPECT_EQ(run.mtl.tid, 101);
    run.anim->name = (char *)"Eyes";
    // Names are compared without regard to case.
    EXPECT_EQ(KhTexAnimFind(run.anim, "EYES"), run.anim);
    EXPECT_EQ(KhTexAnimFind(run.anim, "mouth"), nullptr);
    run.Env()->prog = nullptr;
    Trace(run, 3);
    EXPECT_EQ(run.mtl.tid, 101) << "no program: nothing happens";
}

TEST_F(KhTexAnimRuntimeTest, AnimationsInACallersBufferAreNotFreed)
{
    alignas(16) static unsigned char buffer[512];
    void *cursor = buffer + 1;
    KHMTL mtl = {};
    KHTEXANIM *anim = KhTexAnimCreate(&cursor, nullptr, &mtl, frames, 3);
    // The cursor starts at an odd address and is rounded up to a multiple of 4. The environment
    // follows 40 bytes later, the 8 being the three two-byte frames, 6 bytes, rounded up in the
    // same way.
    EXPECT_EQ((void *)anim, (void *)(buffer + 4));
    EXPECT_EQ((void *)anim->env, (void *)(buffer + 4 + 32 + 8));
    EXPECT_EQ(anim->frames[2], 102);
    EXPECT_EQ(anim->env->frame_count, 3);
    EXPECT_EQ(anim->flags | anim->env->flags, 0);
    KhTexAnimDestroy(anim);
}

// Programs built word by word for what the assembler never writes.
static KHTEXANIMPROG *Program(const std::vector<short> &code)
{
    // The size is given in bytes, two for each code word.
    KHTEXANIMPROG *prog = KhTexAnimProgCreate(nullptr, 2 * (int)code.size(), "raw");
    for (short word : code)
        prog->code[prog->length++] = word;
    return prog;
}

TEST(KhTexAnimProcess, FatalAlerts)
{
    std::string deep_calls, deep_loops;
    // Each gosub targets the label right behind it, so calls pile up without returning. Sixteen
    // fit; the seventeenth stands at word 16 * 2 = 32. A repeat takes three words, so the
    // seventeenth loop is at 16 * 3 = 48.
    for (int i = 0; i < 17; i++) {
        deep_calls += "gosub s" + std::to_string(i) + "\ns" + std::to_string(i) + ":\n";
        deep_loops += "repeat 1\n";
    }
    const struct {
        // Held as a function so that the program is built inside the fresh process, after the
        // system has been initialised for its case.
        std::function<KHTEXANIMPROG *()> program;
        std::string message;
    } cases[] = {
        {[&] { return Assemble(deep_calls); }, "TexAnim Processor Alert: Call Stack Overflow at (32)"},
        {[] { return Assemble("rate 1 0\nret\n"); }, "TexAnim Processor Alert: Call Stack Underflow at (3)"},
        {[&] { return Assemble(deep_loops); }, "TexAnim Processor Alert: Too Many Nested Repeat Loops at (48)"},
        {[] { return Assemble("repend\n"); }, "TexAnim Processor Alert: REPEND without REPEAT at (0)"},
        {[] { return Assemble("rate 1 0\nuntiltex = 1\n"); },
         "TexAnim Processor Alert: UNTILTEX without REPEAT at (3)"},
        {[] { return Program({KTA_BTEX, 6, 0, 0}); }, "unknown condition code 6"},
        {[] { return Program({KTA_RATE, 0, 0, 3}); }, "TexAnim Processor Alert: Unknown opcode 3 at (3)"},
        {[] { return Program({6}); }, "TexAnim Processor Alert: Unknown opcode 6 at (0)"},
        {[] { return Program({16}); }, "TexAnim Processor Alert: Unknown opcode 16 at (0)"},
    };
    InFreshProcess([&cases] {
        // Done before any capture starts, so nothing it prints can be among the messages compared.
        MakeTheFirstReport();
        for (const auto &c : cases) {
            SCOPED_TRACE(c.message);
            KhTexAnimProgSysInit();
            KHMTL mtl = {};
            KHTEXANIMENV *env = KhTexAnimEnvCreate(nullptr, &mtl, (short *)frames, c.program());
            ConsoleCapture console;
            EXPECT_THROW(KhTexAnimEnvProc(env), HostHalted);
            EXPECT_EQ(EngineMessages(console), std::vector<std::string>{c.message});
        }
    });
}
