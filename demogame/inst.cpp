// Instance caches: one KhLst per kind, searched newest first.
#include "demogame/inst.h"

#include "demogame/shadcom.h"
#include "kh3d/khanim.h"
#include "kh3d/khscenefile.h"
#include "khcore/khfile.h"
#include "khcore/khstring.h"

// Shares loaded scenes, animation data and shadow data between users of the same file name. The
// typed functions pass their pool and a matching load or destroy function to Load, Destroy and
// Close, which do the common work. InstInit must come first, since loads return null without a
// pool. A successful load adds a reference that one destroy call gives back.
KHLST *sceneinst_pool, *animdatainst_pool, *shaddatainst_pool;

typedef void *(*INSTLOAD)(const char *name);
typedef void (*INSTDESTROY)(void *data);

static void *LoadScene(const char *name) { return KhSceneLoad((char *)name); } // it reads a copy
static void *LoadAnimData(const char *name) { return KhAnimDataLoad(name); }
static void *LoadShadData(const char *name) { return ShadDataLoad(name, nullptr); }
static void DestroyScene(void *data) { KhSceneDestroy((KHSCENE *)data); }
static void DestroyAnimData(void *data) { KhAnimDataDestroy((KHANIMDATA *)data); }
static void DestroyShadData(void *data) { ShadDataDestroy((SHADHDR *)data); }

void InstInit(void)
{
    sceneinst_pool = KhLstCreate(SCENE_INSTS, sizeof(INSTITEM));
    animdatainst_pool = KhLstCreate(ANIMDATA_INSTS, sizeof(INSTITEM));
    shaddatainst_pool = KhLstCreate(SHADDATA_INSTS, sizeof(INSTITEM));
}

static void *Load(KHLST *pool, const char *name, INSTLOAD load)
{
    // A name of 255 characters still fits the item with its terminator; a longer one would overrun
    // it.
    if (!pool || !name || KhStrLen(name) > INST_NAME_CHARS)
        return nullptr;
    for (INSTITEM *item = (INSTITEM *)KhLstGetNext(pool, nullptr); item;
         item = (INSTITEM *)KhLstGetNext(pool, item))
        if (NameEquals(item->name, name)) {
            // A hit returns the same pointer to another user, so the data is shared, not copied.
            item->refs++;
            return item->data;
        }
    // The item is taken before loading, so a full cache fails without reading the file.
    INSTITEM *item = (INSTITEM *)KhLstAlloc(pool);
    if (!item)
        return nullptr;
    item->data = load(name);
    if (!item->data) {
        // Gives the item back, so a failed load uses up no place and can be tried again.
        KhLstFree(item);
        return nullptr;
    }
    KhStrCpy(item->name, name);
    item->refs = 1;
    return item->data;
}

static void Destroy(KHLST *pool, void *data, INSTDESTROY destroy)
{
    if (!pool || !data)
        return;
    for (INSTITEM *item = (INSTITEM *)KhLstGetNext(pool, nullptr); item;
         item = (INSTITEM *)KhLstGetNext(pool, item))
        if (item->data == data) {
            // After two loads the count is 2: the first destroy leaves the data in place, the
            // second releases it.
            if (--item->refs <= 0) {
                destroy(data);
                KhLstFree(item);
            }
            // The walk must end here, as the item may just have been freed.
            return;
        }
}

static void Close(KHLST **pool, INSTDESTROY destroy)
{
    if (!*pool)
        return;
    // Reference counts are ignored, so pointers still held by users are stale after this.
    for (INSTITEM *item = (INSTITEM *)KhLstGetNext(*pool, nullptr); item;
         item = (INSTITEM *)KhLstGetNext(*pool, item))
        destroy(item->data);
    KhLstDestroy(*pool);
    *pool = nullptr;
}

KHSCENE *InstSceneLoad(const char *name) { return (KHSCENE *)Load(sceneinst_pool, name, LoadScene); }
KHANIMDATA *InstAnimDataLoad(const char *name) { return (KHANIMDATA *)Load(animdatainst_pool, name, LoadAnimData); }

SHADHDR *InstShadDataLoad(const char *name)
{
    // Stops a missing or empty file before it takes an item or reaches the loader.
    if (!name || KhFileSize(name) < 1)
        return nullptr;
    return (SHADHDR *)Load(shaddatainst_pool, name, LoadShadData);
}

void InstSceneDestroy(KHSCENE *scene) { Destroy(sceneinst_pool, scene, DestroyScene); }
void InstAnimDataDestroy(KHANIMDATA *data) { Destroy(animdatainst_pool, data, DestroyAnimData); }
void InstShadDataDestroy(SHADHDR *data) { Destroy(shaddatainst_pool, data, DestroyShadData); }

void InstClose(void)
{
    Close(&shaddatainst_pool, DestroyShadData);
    Close(&animdatainst_pool, DestroyAnimData);
    Close(&sceneinst_pool, DestroyScene);
}
