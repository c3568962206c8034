// What the ini and card readers' files refer to but no fuzz input reaches:
// the control settings behind the fixed keys written before a start, and the
// routes of the same files.
#include "controls.h"
#include "web.h"

#include <cstdlib>

int mouseSpeed() { abort(); }

void writeError(Response &, int, std::string_view) { abort(); }
