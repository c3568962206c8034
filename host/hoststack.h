// Runs code on the console stack at the top of main memory, where the engine
// expects its locals to be: it builds DMA packets on the stack, and the DMA
// start calls keep only 28 bits of an address.
#pragma once

// Calls body(arg) on the console stack and returns when it returns. An
// exception thrown inside is carried out and rethrown here. Already on the
// console stack, body is called directly.
void HostRunOnConsoleStack(void (*body)(void *arg), void *arg);
