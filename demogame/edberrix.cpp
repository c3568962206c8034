// The fruit placement editor.
#include "demogame/edberrix.h"
