// What the model and cut-scene readers share with the source-scene block
// readers: the one damage note of the file being read, and counts checked
// against what is left of the open block.
#pragma once

#include "kh3d/khscenefile.h"
#include "khcore/khmem.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

// Notes the first damage; false, so that a reader can return it.
inline bool KhReadDamaged(const char *what)
{
    if (!khscene_damage)
        khscene_damage = what;
    return false;
}

// What is left of the open block; a block may claim more than its file
// holds, so no more than is left of the file.
inline int64_t KhReadBytesLeft(KHFILE file)
{
    const KHBLKINFO *block = &blkinfo[blkcnt - 1];
    int64_t end = std::min((int64_t)block->start + block->size, (int64_t)KhFileOpenSize(file));
    return end - KhFilePos(file);
}

// count items of item_bytes each still in the block, else damage.
inline bool KhReadFits(KHFILE file, int64_t count, int64_t item_bytes, const char *what)
{
    return (count >= 0 && count * item_bytes <= KhReadBytesLeft(file)) || KhReadDamaged(what);
}

inline int KhReadByte(KHFILE file) { return (unsigned char)KhFileReadChar(file); }

enum { KHREAD_NAME_CHARS = 255 };

// Messages name the file in lower case; the caller's name may be a constant.
inline void KhReadLowerCopy(char (&lower)[KHREAD_NAME_CHARS + 1], const char *name)
{
    strncpy(lower, name, KHREAD_NAME_CHARS);
    lower[KHREAD_NAME_CHARS] = 0;
    for (char *c = lower; *c; c++)
        if (*c >= 'A' && *c <= 'Z')
            *c += 'a' - 'A';
}

// A zeroed block of at least one byte for a reader's records, charged to the
// reader's file and line; null when memory ran out.
inline void *KhReadAlloc(int64_t size, const char *path, int line)
{
    size_t bytes = (size_t)(size > 0 ? size : 1);
    void *data = KhMemAllocFn((int)bytes, path, line);
    if (data)
        memset(data, 0, bytes);
    return data;
}

inline void KhReadFree(void *data, const char *path, int line)
{
    if (data)
        KhMemFreeFn(data, path, line);
}
