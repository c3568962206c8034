#include "demogame/crate.h"

int DESTRUCTIBLECRATECOUNT;
