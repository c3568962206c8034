// Starting the editors from the host's editor settings.
#include "demogame/edstart.h"

#include "demogame/edai.h"
#include "demogame/edberrix.h"
#include "demogame/edcrate.h"
#include "demogame/edlight.h"
#include "demogame/level.h"
#include "edtools/edmain/edmain.h"
#include "gamelib/edanim/edanimedit.h"
#include "gamelib/edobj/edobjedit.h"
#include "gamelib/edptl/edptl.h"
#include "host/hostsettings.h"
#include "khcore/kherror.h"

#include <algorithm>
#include <cstring>

static const char edstart_path[] = "edstart";

enum { ID_BYTES = 64 }; // longer than any id, so a longer name finds none

// Every module the editors can hold, in the order "all" registers them.
static struct {
    const char *id;
    EDDESC *desc;
} editor_modules[] = {
    {"ptlp", &edptldesc}, {"objt", &edobjdesc}, {"anim", &edanimdesc}, {"crat", &edcrtdesc},
    {"edai", &edaidesc}, {"brrx", &edbrxdesc}, {"lght", &edlightdesc},
};

// Null when no module has that id.
static EDDESC *EditorModule(const char *id)
{
    for (const auto &module : editor_modules)
        if (strcmp(module.id, id) == 0)
            return module.desc;
    return nullptr;
}

static void RegisterModule(const char *id)
{
    if (EDDESC *desc = EditorModule(id))
        edmainRegister(desc);
    else
        KhWarningProlog(edstart_path, __LINE__)("no editor module \"%s\"", id);
}

int EditorStartWith(const char *modules, const char *file, KHFONT *font)
{
    if (!modules)
        return 0;
    if (strcmp(modules, "all") == 0) {
        for (const auto &module : editor_modules)
            edmainRegister(module.desc);
    } else {
        for (const char *at = modules; *at;) {
            size_t length = strcspn(at, ",");
            char id[ID_BYTES] = {};
            memcpy(id, at, std::min(length, sizeof id - 1));
            if (length > 0)
                RegisterModule(id);
            at += length + (at[length] == ',');
        }
    }
    return edmainInit(font, file);
}

int EditorStart(KHFONT *font)
{
    if (!(LDATA->flags & LEVEL_PLAYER))
        return 0;
    return EditorStartWith(HostEditorModules(), HostEditorFile(), font);
}
