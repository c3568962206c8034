// Block pools over the heap or the high-memory region.
#include "khcore/khmemblk.h"

#include "khcore/kherror.h"
#include "khcore/khmem.h"
#include "khcore/khmemhi.h"

#include <climits>
#include <cstring>

static const char khmemblk_path[] = "..\\kh2.ps2\\khcore\\khmemblk";

static int HeaderSize(int mask) { return (mask + 16) & ~mask; }

static long long Stride(int elemsize, int mask)
{
    // A free element holds the link to the next one.
    return ((long long)(elemsize < 4 ? 4 : elemsize) + mask) & ~(long long)mask;
}

// The bytes a pool needs, or -1 when that is no size an allocator can take.
static int PoolBytes(int elemsize, int count, int mask)
{
    long long stride = Stride(elemsize, mask);
    long long bytes = HeaderSize(mask) + stride * count;
    return count < 0 || stride > INT_MAX || bytes > INT_MAX ? -1 : (int)bytes;
}

static KHMEMBLK *PoolInit(void *memory, int elemsize, int count, int mask)
{
    KHMEMBLK *pool = (KHMEMBLK *)memory;
    char *elements = (char *)memory + HeaderSize(mask);
    pool->stride = (int)Stride(elemsize, mask);
    pool->total = count;
    pool->freecount = count;
    // With no elements, the first free would point past the block.
    pool->firstfree = count > 0 ? elements : nullptr;
    KH_ASSERT(khmemblk_path, ((uintptr_t)pool & mask) == 0);
    for (int i = 0; i < count; i++)
        *(void **)(elements + i * pool->stride) = i + 1 < count ? elements + (i + 1) * pool->stride : nullptr;
    return pool;
}

KHMEMBLK *KhMemBlkCreate(int elemsize, int count, int mask)
{
    void *memory = KhMemAllocFn(PoolBytes(elemsize, count, mask), khmemblk_path, __LINE__);
    return memory ? PoolInit(memory, elemsize, count, mask) : nullptr;
}

KHMEMBLK *KhMemBlkCreateHigh(int elemsize, int count, int mask)
{
    void *memory = KhAllocHigh(PoolBytes(elemsize, count, mask));
    return memory ? PoolInit(memory, elemsize, count, mask) : nullptr;
}

void KhMemBlkDestroy(KHMEMBLK *pool) { KhMemFreeFn(pool, khmemblk_path, __LINE__); }

void *KhMemBlkAlloc(KHMEMBLK *pool)
{
    void *element = pool->firstfree;
    if (!element)
        return nullptr;
    pool->firstfree = *(void **)element;
    pool->freecount--;
    memset(element, 0xFF, pool->stride);
    return element;
}

void KhMemBlkFree(KHMEMBLK *pool, void *element)
{
    pool->freecount++;
    memset(element, 0xFE, pool->stride);
    *(void **)element = pool->firstfree;
    pool->firstfree = element;
}

void KhMemBlkCheckFreeList(KHMEMBLK *pool)
{
    // A chain longer than the pool has a loop; stop there rather than spin.
    int length = 0;
    for (void *element = pool->firstfree; element && length <= pool->total; element = *(void **)element)
        length++;
    KH_ASSERT(khmemblk_path, length == pool->freecount);
}
