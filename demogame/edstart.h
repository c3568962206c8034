// How the dormant editors are started: from the host's editor settings,
// when a level with a player begins its frame loop.
#pragma once

typedef struct KHFONT KHFONT;

// Registers the modules named in `modules` (ids separated by commas, in
// registration order, or "all") and starts the shell with the font and the
// level editor file (null: none). 1 when the editor runs.
int EditorStartWith(const char *modules, const char *file, KHFONT *font);

// The level loop's one call: on a level with a player and with KH_EDITOR
// set, starts the editor; the result is the new editor_active.
int EditorStart(KHFONT *font);
