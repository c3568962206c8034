// The console's memory on the host: main memory at the console's own
// addresses with its uncached views, the scratchpad, and the platform
// allocator that the engine heap sits on.
#pragma once

enum {
    HOST_MAIN_MEM_START = 0x00100000,
    HOST_MAIN_MEM_END = 0x02000000,
    HOST_UNCACHED_VIEW = 0x20000000,       // added to a main-memory address
    HOST_UNCACHED_ACCEL_VIEW = 0x30000000, // likewise
    HOST_SCRATCHPAD = 0x70000000,
    HOST_SCRATCHPAD_SIZE = 0x4000,
    HOST_CONSOLE_STACK_SIZE = 0x100000,    // the top of main memory
    HOST_CONSOLE_STACK = HOST_MAIN_MEM_END - HOST_CONSOLE_STACK_SIZE,
};

// Maps main memory three times over one shared object, and the scratchpad.
// Safe to call again; the process ends if the addresses are taken.
void HostMapConsoleMemory(void);

// The run-time's malloc, realloc and free. Blocks are 16-byte aligned and
// come from main memory below the console stack.
void *HostMemAlloc(unsigned int size);
void *HostMemRealloc(void *block, unsigned int size);
void HostMemFree(void *block);

// Lets a test serve the platform allocator from memory of its choosing.
typedef struct HOSTALLOCATOR {
    void *(*alloc)(unsigned int size);
    void *(*realloc)(void *block, unsigned int size);
    void (*free)(void *block);
} HOSTALLOCATOR;

// Null restores main memory's allocator.
void HostMemSetAllocator(const HOSTALLOCATOR *allocator);
