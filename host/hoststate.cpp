// The state log's file; see hoststate.h.
#include "host/hoststate.h"

#include <cstdio>

static FILE *state;

void HostStateOpen(const char *path)
{
    if (state)
        fclose(state);
    state = path ? fopen(path, "w") : nullptr;
    if (path && !state)
        fprintf(stderr, "host: cannot write the state log to %s\n", path);
}

bool HostStateOn(void) { return state != nullptr; }

void HostStateWrite(const char *line)
{
    if (!state)
        return;
    fputs(line, state);
    fputc('\n', state);
    // A run ended by its blank limit or a signal keeps every line.
    fflush(state);
}
