// Support of the 32-bit fuzz targets: the engine's files on the host device
// in a folder of the target's own, the console's allocator served by malloc
// (so that AddressSanitizer sees every block), and one input's reading ended
// by a halt as by a return, with what it left open and allocated released.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

// Once per process, before the first input (LLVMFuzzerInitialize's work).
void FuzzStartEngine();

// The input as the host device's file name (slashes make folders).
void FuzzPutFile(const std::string &name, const uint8_t *data, size_t size);

// Runs one input's reading. A halt (a reader's refusal) or an exit ends it;
// afterwards every engine file it left open is closed and every heap block
// it left on the debug heap is freed.
void FuzzRead(const std::function<void()> &read);
