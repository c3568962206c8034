// The light editor.
#include "demogame/edlight.h"
