// The creature types and their scripts, read as data: every script starts at
// its spawn point, names only labels it has and points its type carries, and
// cannot run its continuing commands round for ever within one step.
#include "demogame/ai_scripts.h"

#include "demogame/ai.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

struct Script {
    const char *name;
    const AICommand *commands;
};

#define SCRIPT(name) {#name, name}
// This list and the scripts named in AIType must hold the same entries: the first test compares
// the two sets, so a new script has to be added here as well.
const Script scripts[] = {
    SCRIPT(CMD_TEST),        SCRIPT(CMD_POLARTEMP),   SCRIPT(CMD_PENGUINP),    SCRIPT(CMD_PENGUINTEMP),
    SCRIPT(CMD_CRAB),        SCRIPT(CMD_KNIGHT),      SCRIPT(CMD_SEAL),        SCRIPT(CMD_SEALTEMP),
    SCRIPT(CMD_PARROT),      SCRIPT(CMD_NARWHAL),     SCRIPT(CMD_WIZARD),      SCRIPT(CMD_MONKEYBANANA),
    SCRIPT(CMD_KOICARP),     SCRIPT(CMD_TURTLE),      SCRIPT(CMD_NINJASTALK),  SCRIPT(CMD_NINJASWORD),
    SCRIPT(CMD_BAT),         SCRIPT(CMD_GONGBONGER),  SCRIPT(CMD_FLAMINGO),    SCRIPT(CMD_NROOK),
    SCRIPT(CMD_SCALEBRUTE),  SCRIPT(CMD_GORILLA),     SCRIPT(CMD_BRAKKA),      SCRIPT(CMD_STUCKPIG),
    SCRIPT(CMD_LIZARD),      SCRIPT(CMD_LIZARDAB),
};

// Number of commands with the closing AI_END counted in; a script without one would be read past
// its end.
int Length(const AICommand *script)
{
    int n = 0;
    while (script[n].opcode != AI_END)
        n++;
    return n + 1;
}

// Index of the first command carrying the label, or -1; the search stops at AI_END. FindAILabel
// answers 0 for a missing label instead, which a test could not tell from a label on command 0.
int Label(const AICommand *script, int label)
{
    for (int i = 0; script[i].opcode != AI_END; i++)
        if (script[i].opcode == AI_LABEL && script[i].arg == label)
            return i;
    return -1;
}

// True for commands that end the step's run. AI_GOTO counts because its target runs from the next
// step, and the branch commands because they hold the script when no AI_IF leads into them; codes
// 49, 58 and those out of range hold it too.
bool Blocks(int opcode)
{
    switch (opcode) {
    case AI_GO:
    case AI_GOTO:
    case AI_GOTO_LABEL:
    case AI_IF_GOTO:
    case AI_IF_GOTO_LABEL:
    case AI_IFNOT_GOTO:
    case AI_IFNOT_GOTO_LABEL:
    case AI_KILL:
    case AI_END:
        return true;
    default:
        return opcode < 0 || opcode > AI_END || opcode == 49 || opcode == 58;
    }
}

// Where the command loop goes on in the same step after command i.
std::vector<int> NextInStep(const AICommand *script, int i)
{
    // AI_IF takes the following command with it. A branch goes on at the command after its target
    // in the same step, hence the + 1, or falls through to i + 2; something other than a branch is
    // passed over. Example: AI_IF at 1 with a branch naming 5 gives 6 and 3.
    if (script[i].opcode != AI_IF)
        return {i + 1};
    const AICommand &branch = script[i + 1];
    switch (branch.opcode) {
    case AI_IF_GOTO:
    case AI_IFNOT_GOTO:
        return {branch.arg + 1, i + 2};
    case AI_IF_GOTO_LABEL:
    case AI_IFNOT_GOTO_LABEL:
        return {Label(script, branch.arg) + 1, i + 2};
    default:
        return {i + 2};
    }
}

// True when the continuing commands from i reach a blocking one on every path.
bool ReachesABlock(const AICommand *script, int length, int i, std::vector<char> &on_path)
{
    if (i < 0 || i >= length)
        return false;
    if (Blocks(script[i].opcode))
        return true;
    // Coming back to a command that is still on the current path means a loop without a block. The
    // mark is taken off on the way out, so two branches that join again are not mistaken for a
    // loop.
    if (on_path[i])
        return false;
    on_path[i] = 1;
    bool ok = true;
    for (int next : NextInStep(script, i))
        ok = ok && ReachesABlock(script, length, next, on_path);
    on_path[i] = 0;
    return ok;
}

std::set<const AICommand *> TypeScripts(void)
{
    std::set<const AICommand *> used;
    // The struct keyword is needed because the table has the type's name and hides it.
    for (const struct AIType &type : AIType)
        used.insert(type.script);
    return used;
}

TEST(Scripts, EveryTypeNamesOneOfTheScriptsAndEveryScriptIsUsed)
{
    std::set<const AICommand *> all;
    for (const Script &s : scripts)
        all.insert(s.commands);
    EXPECT_EQ(TypeScripts(), all);
    for (const struct AIType &type : AIType) {
        EXPECT_GE(type.points, 1) << type.name;
        EXPECT_LE(type.points, 8) << type.name;
        EXPECT_EQ(type.name[sizeof type.name - 1], 0) << type.name;
    }
}

TEST(Scripts, StartWithInitAtPointZeroAndEndOnce)
{
    for (const Script &s : scripts) {
        EXPECT_EQ(s.commands[0].opcode, AI_INIT) << s.name;
        EXPECT_EQ(s.commands[0].arg, 0) << s.name << ": the spawn point";
        int length = Length(s.commands);
        EXPECT_EQ(s.commands[length - 1].arg, 0) << s.name;
    }
}

TEST(Scripts, JumpsAndWatchersNameLabelsAndCommandsThatExist)
{
    for (const Script &s : scripts) {
        int length = Length(s.commands);
        for (int i = 0; i < length; i++) {
            const AICommand &c = s.commands[i];
            switch (c.opcode) {
            case AI_GOTO_LABEL:
            case AI_IF_GOTO_LABEL:
            case AI_IFNOT_GOTO_LABEL:
            case AI_EVENT0_LABEL:
            case AI_EVENT1_LABEL:
                EXPECT_NE(Label(s.commands, c.arg), -1) << s.name << " command " << i << " label " << c.arg;
                break;
            case AI_GOTO:
            case AI_IF_GOTO:
            case AI_IFNOT_GOTO:
                EXPECT_LT(c.arg, length) << s.name << " command " << i;
                break;
            case AI_IF:
                // The comparison counts on the four branch codes being numbered in a row.
                EXPECT_TRUE(s.commands[i + 1].opcode >= AI_IF_GOTO && s.commands[i + 1].opcode <= AI_IFNOT_GOTO_LABEL)
                    << s.name << " command " << i << ": a test decides nothing without its branch";
                break;
            }
        }
    }
}

// Path points each command names: its argument, or both bytes of a between.
std::vector<int> PointsNamed(const AICommand &c)
{
    switch (c.opcode) {
    case AI_POS_POINT:
    case AI_TARGET_POINT:
    case AI_FACE_POINT:
    case AI_LINE_FROM:
    case AI_LINE_TO:
    case AI_EVENT0_POINT:
    case AI_EVENT1_POINT:
        return {c.arg & 0xFF};
    case AI_TARGET_BETWEEN:
        // 0x0103 names points 1 and 3. The high byte is read as signed, so one above 0x7F comes
        // out negative and fails the check for at least 0.
        return {(signed char)(c.arg >> 8), c.arg & 0xFF};
    default:
        return {};
    }
}

TEST(Scripts, NamePointsOnlyWithinTheirTypesCount)
{
    for (const struct AIType &type : AIType) {
        int length = Length(type.script);
        for (int i = 0; i < length; i++)
            for (int point : PointsNamed(type.script[i])) {
                EXPECT_GE(point, 0) << type.name << " command " << i;
                EXPECT_LT(point, type.points) << type.name << " command " << i;
            }
    }
}

TEST(Scripts, EveryStepReachesABlockingCommand)
{
    for (const Script &s : scripts) {
        int length = Length(s.commands);
        std::vector<char> on_path(length, 0);
        // Each command is tried as a start, since a jump or a watcher may land on a command the
        // straight run from 0 does not pass.
        for (int i = 0; i < length; i++)
            EXPECT_TRUE(ReachesABlock(s.commands, length, i, on_path)) << s.name << " from command " << i;
    }
}

TEST(Types, AreFoundByNameAndPointCount)
{
    // The .ai file names a type by both; each pair must pick one row.
    std::set<std::pair<std::string, int>> seen;
    for (const struct AIType &type : AIType)
        EXPECT_TRUE(seen.insert({type.name, type.points}).second) << type.name;
}

} // namespace
