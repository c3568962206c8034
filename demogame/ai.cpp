// The creatures' command interpreter.
#include "demogame/ai.h"

unsigned char LevelAIType[AI_TYPES];
int LEVELAITYPES;
