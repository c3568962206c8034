// Stand-ins, see pending.h.
#include "demogame/pending.h"

