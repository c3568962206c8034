// Support of the 32-bit fuzz targets (see fuzzread.h).
#include "khcore/tests/fuzzread.h"

#include "host/hostconsole.h"
#include "host/hostfile.h"
#include "host/hostmem.h"
#include "khcore/kherror.h"
#include "khcore/khfile.h"
#include "khcore/khmem.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <malloc.h>
#include <sanitizer/asan_interface.h>
#include <unistd.h>

static char host_folder[] = "/tmp/kh-fuzz-XXXXXX";

struct FuzzHalted {};

enum { UNWOUND_STACK = 256 * 1024, MALLOC_LIMIT = 256 << 20 };

static void *FuzzAlloc(unsigned int size)
{
    // libFuzzer's -malloc_limit_mb sees only a sanitizer's allocator; the
    // build without AddressSanitizer has none, so the console's is held here.
    if (size > MALLOC_LIMIT) {
        fprintf(stderr, "fuzz: out-of-memory: the console's allocator was asked for %u bytes\n", size);
        abort();
    }
    void *block = nullptr;
    return posix_memalign(&block, 16, size ? size : 1) == 0 ? block : nullptr;
}

static void *FuzzRealloc(void *block, unsigned int size)
{
    void *moved = FuzzAlloc(size);
    if (moved && block) {
        size_t kept = malloc_usable_size(block);
        memcpy(moved, block, kept < size ? kept : size);
    }
    free(block);
    return moved;
}

static const HOSTALLOCATOR malloc_allocator = {FuzzAlloc, FuzzRealloc, free};

// The host's threads and static records are never torn down (the console
// never exits); the end of a run skips their destructors, which can hang.
static void EndRun(void)
{
    std::filesystem::remove_all(host_folder);
    _exit(0);
}

void FuzzStartEngine()
{
    HostMapConsoleMemory();
    HostMemSetAllocator(&malloc_allocator);
    if (!mkdtemp(host_folder)) {
        perror("host folder");
        exit(1);
    }
    HostFileSetHostRoot(host_folder);
    atexit(EndRun);
    HostSetHaltHook([] { throw FuzzHalted{}; });
    HostSetExitHook([](int) { throw FuzzHalted{}; });
    // The readers' messages would cost more than their reading.
    allow_printf = getenv("FUZZ_VERBOSE") != nullptr;
    KhFileInit(KHFILE_HOST);
}

void FuzzPutFile(const std::string &name, const uint8_t *data, size_t size)
{
    std::filesystem::path path = std::filesystem::path(host_folder) / name;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write((const char *)data, size);
}

// The debug heap only reports a damaged guard; here it is a fault.
static void CheckGuards(KHMEMBLKHDR *block)
{
    if (memcmp(block->guard, "MEMBLKHEADER", sizeof block->guard) != 0 ||
        memcmp((char *)(block + 1) + block->size, "MEMBLKTAIL01", 12) != 0) {
        fprintf(stderr, "fuzz: a heap block's guard was overwritten (serial %d)\n", block->serial);
        abort();
    }
}

void FuzzRead(const std::function<void()> &read)
{
    int first_serial = alloccnt;
    try {
        read();
    } catch (const FuzzHalted &) {
        // AddressSanitizer unpoisons the frames a throw leaves only when it
        // knows the thread's stack, which it does not under qemu; stale
        // poison there would be reported against the next input.
        char here;
        ASAN_UNPOISON_MEMORY_REGION(&here - UNWOUND_STACK, UNWOUND_STACK);
    }
    for (int handle = KHFILE_DEVICE_FIRST; handle < KHFILE_DEVICE_FIRST + KHFILE_DEVICE_FILES; handle++)
        KhFileClose(handle);
    KhFileInitEx(KHFILE_HOST, 0);
    while (alloc_list && alloc_list->serial >= first_serial) {
        CheckGuards(alloc_list);
        KhMemFreeFn(alloc_list + 1, "fuzz", 0);
    }
}
