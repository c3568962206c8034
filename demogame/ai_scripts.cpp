// The creature types and their command scripts; see ai_scripts.h.
#include "demogame/ai_scripts.h"

// The scripts are filled in with the interpreter's command set.
AICommand CMD_TEST[15], CMD_POLARTEMP[16], CMD_PENGUINP[49], CMD_PENGUINTEMP[50], CMD_CRAB[44], CMD_KNIGHT[76],
    CMD_SEAL[18], CMD_SEALTEMP[18], CMD_PARROT[46], CMD_NARWHAL[18], CMD_WIZARD[53], CMD_MONKEYBANANA[38],
    CMD_KOICARP[23], CMD_TURTLE[33], CMD_NINJASTALK[37], CMD_NINJASWORD[77], CMD_BAT[16], CMD_GONGBONGER[29],
    CMD_FLAMINGO[26], CMD_NROOK[32], CMD_SCALEBRUTE[26], CMD_GORILLA[26], CMD_BRAKKA[32], CMD_STUCKPIG[15],
    CMD_LIZARD[62], CMD_LIZARDAB[70];

// character, path points, script, name, respawn delay
struct AIType AIType[AI_TYPES] = {
    {12, 2, CMD_PENGUINP, "penguin pooof", 0.0f},
    {24, 2, CMD_CRAB, "crab", 0.0f},
    {55, 2, CMD_SEAL, "seal", 3.0f},
    {15, 1, CMD_PARROT, "parrot", 0.0f},
    {56, 1, CMD_NARWHAL, "narwhal", 0.0f},
    {17, 2, CMD_MONKEYBANANA, "monkey banana", 0.0f},
    {17, 1, CMD_TEST, "monkey melon", 0.0f},
    {57, 2, CMD_KNIGHT, "knight", 0.0f},
    {58, 1, CMD_WIZARD, "wizard", 0.0f},
    {60, 1, CMD_KOICARP, "koi carp", 0.0f},
    {22, 2, CMD_TURTLE, "turtle", 0.0f},
    {61, 2, CMD_NINJASTALK, "ninja stalk", 0.0f},
    {61, 2, CMD_NINJASWORD, "ninja sword", 0.0f},
    {62, 1, CMD_BAT, "bat", 0.0f},
    {63, 2, CMD_GONGBONGER, "gong bonger", 0.0f},
    {64, 2, CMD_FLAMINGO, "flamingo", 0.0f},
    {5, 1, CMD_NROOK, "nrook", 0.0f},
    {6, 1, CMD_TEST, "nvexla", 0.0f},
    {80, 1, CMD_SCALEBRUTE, "scalebrute", 0.0f},
    {21, 4, CMD_GORILLA, "gorilla", 0.0f},
    {70, 1, CMD_TEST, "mammoth", 0.0f},
    {84, 1, CMD_BRAKKA, "brakka", 0.0f},
    {91, 1, CMD_TEST, "pig", 0.0f},
    {91, 1, CMD_STUCKPIG, "stuck pig", 0.0f},
    {92, 1, CMD_TEST, "cow", 0.0f},
    {98, 2, CMD_LIZARD, "lizard", 0.0f},
    {98, 5, CMD_LIZARDAB, "lizard a-b", 30.0f},
    {12, 2, CMD_PENGUINTEMP, "penguin temp", 0.0f},
    {55, 2, CMD_SEALTEMP, "seal temp", 0.0f},
    {14, 1, CMD_POLARTEMP, "polar temp", 0.0f},
};
